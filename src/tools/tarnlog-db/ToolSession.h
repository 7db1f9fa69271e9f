// The program's own configuration, log and database for one tarnlog-db
// command: the application object read from the INI file in force and
// installed in the command's context, with status messages kept for the
// command's outcome line. Nothing is written back to the INI file.
#pragma once

#include "ToolCommand.h"
#include "shell/StatusSink.h"

#include <memory>
#include <string>
#include <vector>

class cApplication;
class cEVEAPIKeys;
namespace db {
class Connection;
}

class ToolSession {
public:
    explicit ToolSession(const ToolEnv& env);
    ~ToolSession();
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;

    // Empty when the configuration was read and the database is open, else why not.
    const std::string& Problem() const { return problem_; }
    cApplication& App() { return *app_; }
    db::Connection& Con();
    // The database file as the INI file names it, for messages.
    std::string DatabaseName() const;

    // Every stored API key into keys; empty when they loaded, else why not
    // (the table cannot be read, or it holds no key).
    std::string LoadEveryKey(cEVEAPIKeys& keys);

    // The last status message since ClearStatus (the game API's error text,
    // for example), empty when none came.
    const std::string& LastStatus() const { return status_.last; }
    void ClearStatus() { status_.last.clear(); }

private:
    struct StatusRecorder : StatusSink {
        void ShowMainStatus(const std::string& text) override { last = text; }
        void Beep() override {}
        void StartStatusClearTimer() override {}
        std::string last;
    };

    StatusRecorder status_;
    std::unique_ptr<cApplication> app_;
    std::string problem_;
};

// False, with a message on standard error, when a command that takes no
// arguments got some.
bool TakesNoArguments(const std::string& command, const std::vector<std::string>& args);
// Text for the terminal: control characters (C0, DEL and C1, as the game API
// may send them in a name) written as \xNN or \u00NN, so that no text from
// outside can move the cursor, retitle the window or hide a line.
std::string PrintableText(const std::string& text);

// Prints "tarnlog-db COMMAND: why" to standard error, logs it as event 9001
// and gives the failure exit status 1.
int CommandFailed(const std::string& command, const std::string& why);
// Prints the outcome line to standard output and logs it as event 9001.
void CommandOutcome(const std::string& line);
