// One journal reference type of the table tRefType: the game's number of an
// entry kind and its name, which the journal import shows beside each entry.
#pragma once

#include "platform/Database.h"

#include <cstdint>
#include <string>

class cEVERefType {
public:
    // con: the application's connection (App().DBCon).
    explicit cEVERefType(db::Connection& con) : con_(con) {}

    // Reads the type by its number (-1: the number held); true only when both
    // the number and the name were read.
    bool Load(int32_t id = -1);
    // One column of the held number's row: 0 the number, 1 the name (trimmed,
    // Null as empty). False when the row is missing (nothing logged) or on an
    // error (logged).
    bool LoadDetail(int column);
    // Whether a row with this number exists. Errors pass to the caller.
    bool RefTypeIDExists(int32_t id);
    // Replaces the name of the stored number, or inserts the number with its
    // name when it is new; false on an error (logged).
    bool Save();

    // "qbnav_tRefType"
    static std::string Table();

    int32_t refTypeID = 0;
    std::string refTypeName;

private:
    db::Connection& con_;
};
