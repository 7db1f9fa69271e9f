/*
 * Looks in the environment for a display, and drives a view from the start of its controller
 * through the Qt event loop to the exit status.
 */
#include "app/Front.h"

#include "app/QtProgramLoop.h"
#include "app/StopSignals.h"
#include "cycle/AppSession.h"
#include "cycle/MainController.h"
#include "shell/cAppLog.h"
#include "shell/cCmdLine.h"

#include <QCoreApplication>

#include <cstdlib>

bool HasDisplay() {
    // A variable that is set but empty counts as absent.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

int Front::RunMainView(MainView& view, AppSession& session, const cCmdLine& options,
                       const std::function<void(MainController&)>& started) {
    QtProgramLoop loop;
    MainController controller(view, loop);
    controller.Start(session.TakeInstanceLock(), options.IsFlagSet("notactive"));
    // Declared after the controller it captures, so it is destroyed first and no signal can call a
    // controller that is gone.
    StopSignals stopSignals([&controller] {
        Log().WriteLog(logevent::InfoMsg, "Stop signal received, shutting down.");
        controller.FileExit();
    });
    started(controller);
    // a shut-down asked before the loop runs has queued its quit already
    return QCoreApplication::exec();
}
