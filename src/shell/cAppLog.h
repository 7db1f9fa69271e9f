// The application log: numbered events and procedure-entry traces written as
// records into a daily text file in the log folder.
#pragma once

#include "platform/RuntimeError.h"
#include "platform/Variant.h"

#include <string>
#include <vector>

namespace logevent {
constexpr long Trace = 1, DBNewRecord = 101, DBUpdateRecord = 102, DBDeleteRecord = 103,
               DBGetError = 104, DBError = 105, XMLError = 201, ChartError = 301,
               UpdateDatabaseError = 401, UpdateDatabaseCommand = 402, ApplicationError = 1001,
               InfoMsg = 9001, ApplicationEnd = 10001;
}

class cAppLog {
public:
    cAppLog();
    ~cAppLog();
    cAppLog(const cAppLog&) = delete;
    cAppLog& operator=(const cAppLog&) = delete;

    // Writes one event as one write on a file opened for appending, so that
    // processes sharing the file never mix inside a record. Never reports
    // failure to the caller; the first record that cannot be written (disk
    // full, folder gone) writes one line to standard error.
    void WriteLog(long event, const std::string& message);
    // Whether WriteLog keeps events of this number (without tracing, only
    // errors and messages from 105 on), so that a caller can skip building one.
    bool Writes(long event) const { return traceLevel_ > 0 || event >= 105; }

    // A procedure-entry trace: items[0] is the trace name ("cEVEChar:Load->"),
    // the rest the procedure's arguments.
    void TraceCall(const std::vector<Variant>& items);
    template <class... Args> void Trace(const char* name, const Args&... args) {
        if (traceLevel_ <= 0) return; // cheap when tracing is off
        TraceCall(std::vector<Variant>{Variant(name), Variant(args)...});
    }

    // Event 1001 as the system's error handlers write it:
    // trace name + number + ", " + source + ", " + description.
    void LogError(const std::string& traceName, const RuntimeError& e);
    void LogError(const std::string& traceName, const std::exception& e);

    void CloseLog();

    // The message of the last error event written (numbers 104 to 1001) and
    // how many were written, so that a summary can name why a step failed.
    const std::string& LastError() const { return lastError_; }
    long ErrorsWritten() const { return errorsWritten_; }

    std::string LogPath() const; // with a trailing separator
    void SetLogPath(const std::string& path);
    const std::string& LogFileName() const { return logFileName_; }
    void SetLogFileName(const std::string& name);
    long LogType() const { return logType_; }
    long LogEvent() const { return logEvent_; }

    int TraceLevel() const { return traceLevel_; }
    void SetTraceLevel(int level) { traceLevel_ = level; }

    static const char* EventName(long event);

private:
    std::string logPath_ = ".";
    std::string logFileName_;
    // The first failure of a run, with the file it concerns, to standard error.
    void ReportFailure(int error);

    int fd_ = -1;
    std::string filePath_; // of the file opened last
    bool openFailed_ = false;
    bool failureReported_ = false;
    long logType_ = 1;
    long logEvent_ = 0;
    int traceLevel_ = 0;
    std::string lastError_;
    long errorsWritten_ = 0;
};
