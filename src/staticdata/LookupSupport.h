// The run-time error handler that the static lookups share.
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

} // namespace lookup
