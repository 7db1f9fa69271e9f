// A test's own run context: a temporary folder, an application log writing
// into it, and a Context with that log installed until the object goes (the
// one it replaced comes back). Tests add further objects to Get() themselves.
#pragma once

#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "support/TempDir.h"

#include <string>
#include <vector>

struct LoggedEvent {
    long id = 0;
    std::string message;
};

class TestContext {
public:
    // traceLevel 0 keeps only events from 105 on, as a run without tracing does.
    explicit TestContext(int traceLevel = 1);
    ~TestContext();
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    const TempDir& Dir() const { return dir_; }
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    const std::string& LogFolder() const { return logFolder_; }
    cAppLog& AppLog() { return log_; }
    Context& Get() { return ctx_; }

    // Every record written to the log files so far, in order.
    std::vector<LoggedEvent> Events() const;
    // Only the records of one event number.
    std::vector<LoggedEvent> Events(long id) const;
    // Records other than procedure traces (event 1).
    std::vector<LoggedEvent> EventsBesidesTraces() const;

private:
    TempDir dir_;
    std::string logFolder_;
    cAppLog log_;
    Context ctx_;
    Context* previous_ = nullptr;
};
