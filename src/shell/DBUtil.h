// The shared SQL routines of the record classes: Access date literals, quoted
// texts, the median of a column, and the blank trimming that texts get.
#pragma once

#include "platform/DateTime.h"
#include "platform/Variant.h"

#include <string>

namespace db {
class Connection;
}

// "yyyy-mm-dd hh:nn:ss"; with hashes "#yyyy-mm-dd hh:nn:ss#", an Access date literal.
std::string SQLDateTime(const DateTime& date, bool withHashes);

// The text with the blanks (spaces) at both ends removed, as SQLText trims it
// and as the record classes read names.
std::string TrimBlanks(const std::string& text);

// The text trimmed of blanks with every apostrophe doubled, enclosed in
// apostrophes when asked; empty text when the value has no text form (Null).
std::string SQLText(const std::string& text, bool enclose);
std::string SQLText(const Variant& text, bool enclose);

// The median of the column's non-null values over the rows that meet the
// extra condition (SQL built by the caller, may be empty); 0 when there are
// none. Database errors pass to the caller.
double GetMedian(const std::string& table, const std::string& column, db::Connection& connection,
                 const std::string& condition);
