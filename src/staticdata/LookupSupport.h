// Small shared pieces of the static lookups: their run-time error handler and
// the blank trimming of names.
#pragma once

#include "platform/Database.h"
#include "shell/RecordPattern.h"
#include "shell/cAppLog.h"

#include <string>

namespace lookup {

// Runs body under the handler of a read: a run-time error is logged as event
// 1001 with the trace name, then the provider's errors (104, one 105 each).
// True when body ran to its end.
template <class Body> bool RunLogged(db::Connection& con, const char* traceName, Body&& body) {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        record::LogFailure(con, traceName, e, logevent::DBGetError);
    }
    return false;
}

// Blanks (spaces) removed at both ends, as names are read.
std::string TrimBlanks(const std::string& s);

} // namespace lookup
