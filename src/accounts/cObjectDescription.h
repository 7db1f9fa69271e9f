// The display texts of coded values (kinds of wallet transaction, kinds of
// cached document, ...) from the table tValueLookup, grouped by category.
// Start-up creates one instance for the whole run; it holds no data.
#pragma once

#include "platform/Database.h"

#include <cstdint>
#include <string>
#include <vector>

class cObjectDescription {
public:
    // con: the application's connection (App().DBCon).
    explicit cObjectDescription(db::Connection& con) : con_(con) {}

    // The text of one coded value, through the saved query "spTextFromValue";
    // empty when the value has no text. Database errors are logged (104, 105)
    // and give empty; a failure of the command itself passes to the caller.
    std::string GetDescFromID(int32_t IDValue, int32_t IDCategory);
    // The number of texts in a category; 0 when there are none or on a
    // database error (logged).
    int32_t GetDescCountForCategoryID(int32_t ValueGroup);
    // Puts each text of the category at the index of its value number and
    // returns the count. Texts is grown when a value number lies beyond it and
    // left alone when the category has no texts.
    int32_t GetDescArrayFromID(int32_t ValueGroup, std::vector<std::string>& Texts);

    // "qbnav_tValueLookup"
    static std::string Table();

private:
    db::Connection& con_;
};
