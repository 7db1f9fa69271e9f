/*
 * Turns events and procedure traces into text records and appends them to the log file. Trace
 * calls and both LogError forms end in WriteLog, which drops unwanted events, notes error messages
 * for a later summary, opens the file when none is open and writes the record. A failed open
 * blocks further tries until CloseLog, while the notice on standard error comes once in the
 * object's life. To move to another file, a caller sets the new name and calls CloseLog.
 */
#include "shell/cAppLog.h"

#include "platform/Hooks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
const std::string kCrLf = "\r\n";

// Picks out the texts that TraceCall writes without a VarType line: a name such as
// "cApplication:Init->", or exactly "Let" or "Get". The size test comes first because s.size() - 2
// would wrap round on a shorter text.
bool IsTraceMarker(const Variant& v) {
    if (!v.IsText()) return false;
    const std::string& s = std::get<std::string>(v.Raw());
    return (s.size() >= 2 && s.compare(s.size() - 2, 2, "->") == 0) || s == "Let" || s == "Get";
}
} // namespace

cAppLog::cAppLog() = default;

cAppLog::~cAppLog() {
    CloseLog();
}

const char* cAppLog::EventName(long event) {
    switch (event) {
    case 1:
        return "TraceMsg";
    case 101:
        return "DBNewRecord";
    case 102:
        return "DBUpdateRecord";
    case 103:
        return "DBDeleteRecord";
    case 104:
        return "DBGetError";
    case 105:
        return "DBError";
    case 201:
        return "XMLError";
    case 301:
        return "ChartError";
    case 401:
        return "UpdateDatabaseError";
    case 402:
        return "UpdateDatabaseCommand";
    case 1001:
        return "ApplicationError";
    case 9001:
        return "InfoMsg";
    case 10001:
        return "ApplicationEnd";
    default:
        return "<Unknown/Other>";
    }
}

std::string cAppLog::LogPath() const {
    std::string p = logPath_.empty() ? "." : logPath_;
    if (p.back() != '/') p += '/';
    return p;
}

void cAppLog::SetLogPath(const std::string& path) {
    logPath_ = path.empty() ? "." : path;
}

void cAppLog::SetLogFileName(const std::string& name) {
    logFileName_ = name;
}

// Keeps logFileName_, so the next record reopens the same file unless a new name was set.
void cAppLog::CloseLog() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    openFailed_ = false;
}

void cAppLog::ReportFailure(int error) {
    if (failureReported_) return;
    failureReported_ = true;
    std::fprintf(stderr, "%s: the log %s cannot be written (%s); records are lost\n",
                 program_invocation_short_name, filePath_.c_str(), std::strerror(error));
}

void cAppLog::WriteLog(long event, const std::string& message) {
    if (!Writes(event)) return;
    // Runs before the file is opened, so an error whose record is lost still counts. The range
    // also takes in 402, UpdateDatabaseCommand.
    if (event >= logevent::DBGetError && event <= logevent::ApplicationError) {
        lastError_ = message;
        ++errorsWritten_;
    }
    try {
        if (fd_ < 0) {
            // A file that could not be opened stays "taken": its records are
            // lost until the daily change closes it.
            if (openFailed_) return;
            if (logFileName_.empty()) logFileName_ = "TRNFD" + platform::Now().TimeStamp() + ".txt";
            filePath_ = LogPath() + logFileName_;
            // O_CLOEXEC keeps the descriptor out of programs started by exec, and 0600 gives only
            // the owner access to a newly created file.
            fd_ = ::open(filePath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd_ < 0) {
                openFailed_ = true;
                ReportFailure(errno);
                return;
            }
        }
        logEvent_ = event;
        std::string rec;
        rec.reserve(message.size() + 200);
        rec += "Date/Time: " + platform::Now().FormatGeneral() + kCrLf;
        rec += "EventID  : " + std::to_string(event) + kCrLf;
        rec += std::string("Event    : ") + EventName(event) + kCrLf;
        rec += "-----" + kCrLf;
        rec += message + kCrLf;
        rec += std::string(100, '=') + kCrLf;
        // one write per record, unbuffered: a crash keeps every record written
        ssize_t written;
        do {
            written = ::write(fd_, rec.data(), rec.size());
        } while (written < 0 && errno == EINTR);
        // A short write sets no errno, so it is reported as ENOSPC. The rest is not sent in a
        // second write, which could land behind another process's record.
        if (written < 0)
            ReportFailure(errno);
        else if (static_cast<size_t>(written) < rec.size())
            ReportFailure(ENOSPC);
    } catch (...) {
        // a record that cannot be written is lost
    }
}

void cAppLog::TraceCall(const std::vector<Variant>& items) {
    if (traceLevel_ <= 0 || items.empty()) return;
    std::string msg;
    // Level 1 writes the trace name alone; a higher level adds the arguments with their VarType
    // numbers.
    if (traceLevel_ == 1) {
        msg = items[0].IsNull() ? std::string() : items[0].ToString();
    } else {
        bool first = true;
        for (const Variant& v : items) {
            if (!first) msg += kCrLf;
            first = false;
            int vtype = v.VarType();
            // Objects and arrays are written by type name only; std::get throws if such a Variant
            // holds no TypeTag.
            if (vtype == vt::Dispatch || (vtype & vt::Array)) {
                msg += std::get<TypeTag>(v.Raw()).typeName + kCrLf +
                       "VarType: " + std::to_string(vtype);
            } else if (IsTraceMarker(v)) {
                msg += std::get<std::string>(v.Raw());
            } else {
                // a database null has no text form: written as "Null"
                std::string text = v.IsNull() ? "Null" : v.ToString();
                msg += text + kCrLf + "VarType: " + std::to_string(vtype);
            }
        }
    }
    WriteLog(logevent::Trace, msg);
}

void cAppLog::LogError(const std::string& traceName, const RuntimeError& e) {
    WriteLog(logevent::ApplicationError,
             traceName + std::to_string(e.Number()) + ", " + e.Source() + ", " + e.Description());
}

void cAppLog::LogError(const std::string& traceName, const std::exception& e) {
    LogError(traceName, RuntimeError::From(e));
}
