// A front runs the program once start-up has succeeded, until it shuts down:
// the windowed front, or the headless one for servers and tests.
#pragma once

class AppSession;
class cCmdLine;

class Front {
public:
    virtual ~Front() = default;
    // Runs until the program is to end; the exit status. The session is
    // released by the caller afterwards (database closed, settings written).
    virtual int Run(AppSession& session, const cCmdLine& options) = 0;
};
