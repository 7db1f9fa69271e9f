// The start-up sequence of the program and the objects of one run.
#pragma once

#include "platform/InstanceLock.h"
#include "shell/Context.h"
#include "shell/RunControl.h"

#include <memory>
#include <string>

class cAppLog;
class cApplication;
class cCmdLine;
class cObjectDescription;
class CurrentAccount;

// The process-wide objects of one run, created by Main in the order start-up
// needs and installed as the context in force. Releasing them closes the
// database, writes the settings back and closes the log.
class AppSession {
public:
    AppSession();
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    cAppLog* Log() const { return log_.get(); }
    cCmdLine* CmdLine() const { return cmdLine_.get(); }
    cApplication* App() const { return app_.get(); }
    RunControl& Run() { return run_; }
    // The single-instance lock taken by Main, handed to the start module that
    // holds it until the shut-down.
    std::unique_ptr<InstanceLock> TakeInstanceLock() { return std::move(lock_); }

private:
    friend bool Main(AppSession& session, const std::string& commandLine,
                     const std::string& paramDelimiter);
    void ReleaseApp();

    Context context_;
    Context* previous_ = nullptr;
    RunControl run_;
    std::unique_ptr<cAppLog> log_;
    std::unique_ptr<cCmdLine> cmdLine_;
    std::unique_ptr<cApplication> app_;
    std::unique_ptr<InstanceLock> lock_;
    std::shared_ptr<cObjectDescription> descriptions_;
    std::unique_ptr<CurrentAccount> account_;
};

// Brings the program up to the point where a front shows its window: single
// instance, log, command line (options split at paramDelimiter), configuration
// and database, old logs, defaults. Shows one message box and returns false at
// the first step that fails.
bool Main(AppSession& session, const std::string& commandLine,
          const std::string& paramDelimiter = "/");
