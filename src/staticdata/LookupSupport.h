// Small shared pieces of the static lookups: the database error-collection
// rule of the record classes and the blank trimming of names.
#pragma once

#include "platform/Database.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

#include <string>

namespace lookup {

// When the connection collected errors: event 104 with the trace name, one
// event 105 per error, the collection cleared, and true.
bool ReportCollectedErrors(db::Connection& con, const std::string& traceName);

// Runs body under a run-time error handler: an error is logged as event 1001
// with the trace name. True when body ran to its end.
template <class Body> bool RunLogged(const char* traceName, Body&& body) {
    try {
        body();
        return true;
    } catch (const RuntimeError& e) {
        Log().LogError(traceName, e);
    } catch (const std::exception& e) {
        Log().LogError(traceName, e);
    }
    return false;
}

// Blanks (spaces) removed at both ends, as names are read.
std::string TrimBlanks(const std::string& s);

} // namespace lookup
