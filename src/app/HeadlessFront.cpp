#include "app/HeadlessFront.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"
#include "shell/cCmdLine.h"
#include "shell/modApp.h"

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int) {
    gStopSignal = 1;
}

// Blocks until SIGINT or SIGTERM arrives.
void WaitForStopSignal() {
    sigset_t stopSignals, previous;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // blocked first, so a signal between the test and the wait is not lost
    sigprocmask(SIG_BLOCK, &stopSignals, &previous);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigset_t waitMask = previous;
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    while (!gStopSignal)
        sigsuspend(&waitMask);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

void HeadlessFront::ShowMainStatus(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

int HeadlessFront::Run(AppSession& session, const cCmdLine& options) {
    Ctx().status = this;
    RunControl& run = session.Run();
    run.State = RunState::Idle;
    run.Command = options.IsFlagSet("notactive") ? RunCommand::Pause : RunCommand::Run;
    StatusMsg(cApplication::AppNameVersion() + " started.");

    if (!options.IsFlagSet("once")) {
        WaitForStopSignal();
        run.Command = RunCommand::Exit;
        Log().WriteLog(logevent::InfoMsg, "Stop signal received, shutting down.");
    }
    Ctx().status = nullptr;
    return 0;
}
