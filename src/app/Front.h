// A front runs the program once start-up has succeeded, until it shuts down:
// the windowed front, or the headless one for servers and tests. A front is
// made before start-up, so that start-up's message boxes already use it.
#pragma once

#include <functional>
#include <memory>

class AppSession;
class MainController;
class MainView;
class cCmdLine;

class Front {
public:
    virtual ~Front() = default;
    // Runs until the program is to end; the exit status. The session is
    // released by the caller afterwards (database closed, settings written).
    virtual int Run(AppSession& session, const cCmdLine& options) = 0;

protected:
    // What both fronts do with their view: the start module's Init on it, the
    // stop signals (a File > Exit), then the event loop until the shut-down.
    // `started` runs after Init, before the loop (showing the window, the
    // first tick).
    static int RunMainView(MainView& view, AppSession& session, const cCmdLine& options,
                           const std::function<void(MainController&)>& started);
};

// The windowed front; null when this build has none.
std::unique_ptr<Front> MakeGuiFront();
// The program file, beside this one, that runs --headless without the window
// libraries; null when this program has no windowed front itself.
const char* HeadlessProgramName();
// Whether a display is there to show windows on.
bool HasDisplay();
