#include "staticdata/LookupSupport.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"

namespace lookup {

bool ReportCollectedErrors(db::Connection& con, const std::string& traceName) {
    db::Errors& errors = con.GetErrors();
    if (errors.Count() == 0) return false;
    Log().WriteLog(logevent::DBGetError, traceName);
    for (const db::Error& e : errors)
        Log().WriteLog(logevent::DBError, e.description);
    errors.Clear();
    return true;
}

std::string TrimBlanks(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

} // namespace lookup
