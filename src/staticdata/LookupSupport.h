// Small shared pieces of the static lookups: the database error-collection
// rule of the record classes and the blank trimming of names.
#pragma once

#include "platform/Database.h"

#include <string>

namespace lookup {

// When the connection collected errors: event 104 with the trace name, one
// event 105 per error, the collection cleared, and true.
bool ReportCollectedErrors(db::Connection& con, const std::string& traceName);

// Blanks (spaces) removed at both ends, as names are read.
std::string TrimBlanks(const std::string& s);

} // namespace lookup
