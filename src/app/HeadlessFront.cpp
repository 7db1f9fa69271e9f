#include "app/HeadlessFront.h"

#include "app/HeadlessView.h"
#include "platform/Hooks.h"
#include "shell/RunControl.h"
#include "shell/cApplication.h"
#include "shell/cCmdLine.h"
#include "ui/MainController.h"

#include <QTimer>

#include <clocale>

namespace {
// Qt's own options are not ours: the application object sees the program name only.
int gArgc = 1;
char gProgramName[] = "tarnfetch";
char* gArgv[] = {gProgramName, nullptr};
} // namespace

HeadlessFront::HeadlessFront() : app_(std::make_unique<QCoreApplication>(gArgc, gArgv)) {
    // Qt takes the environment's locale; numbers are read and written with "."
    std::setlocale(LC_NUMERIC, "C");
    platform::SetPumpHook([] { QCoreApplication::processEvents(); });
    msgbox::SetSink({}); // standard error
}

HeadlessFront::~HeadlessFront() {
    platform::SetPumpHook({});
}

int HeadlessFront::Run(AppSession& session, const cCmdLine& options) {
    HeadlessView view;
    const bool once = options.IsFlagSet("once");
    return RunMainView(view, session, options, [once](MainController& controller) {
        StatusMsg(cApplication::AppNameVersion() + " started.");
        // as the window's first activation: one tick at once
        QTimer::singleShot(0, [&controller, once] {
            controller.OnTaskTick();
            if (once) controller.FileExit();
        });
    });
}
