#include "app/HeadlessFront.h"

#include "app/HeadlessView.h"
#include "cycle/MainController.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"
#include "shell/cCmdLine.h"

#include <QTimer>

#include <clocale>
#include <cstdio>

namespace {
// The exit status of --once when the start succeeded and a download failed.
constexpr int kSomeDownloadsFailed = 3;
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
    UpdateCycle::Downloads downloads;
    const int status = RunMainView(view, session, options, [&](MainController& controller) {
        StatusMsg(cApplication::AppNameVersion() + " started.");
        // as the window's first activation: one tick at once
        QTimer::singleShot(0, [&controller, &downloads, once] {
            controller.OnTaskTick();
            downloads = controller.Cycle().LastCycleDownloads();
            // characters another instance has, or did within the pause, are not missing
            if (downloads.walked && downloads.characters == 0 && downloads.elsewhere == 0)
                std::fprintf(stderr, "tarnfetch: %s\n", kNoCharactersToUpdate);
            if (once) controller.FileExit();
        });
    });
    // One cycle for cron or systemd: a failed download shows in the exit
    // status and in one line on standard error.
    if (!once || status != 0 || downloads.failed == 0) return status;
    std::fprintf(stderr, "%ld of %ld downloads failed; first: %s; see %s\n", downloads.failed,
                 downloads.total, downloads.firstFailure.c_str(),
                 (Log().LogPath() + Log().LogFileName()).c_str());
    return kSomeDownloadsFailed;
}
