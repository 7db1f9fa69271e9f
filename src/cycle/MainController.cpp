/*
 * Joins the window, the update cycle and the event loop for as long as the window lives.
 * Construction installs the status sink and the listener, Start loads the characters and leaves
 * the cycle running or paused, and unloading undoes it in ShutDown. Closing takes one of two
 * paths. With no cycle running, the close query agrees at once. During a cycle it refuses, and the
 * cycle's end calls FileExit, which asks again with the state back at Idle.
 */
#include "cycle/MainController.h"

#include "accounts/cEVEChars.h"
#include "accounts/modAccounts.h"
#include "platform/Hooks.h"
#include "platform/InstanceLock.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"
#include "cycle/ProgramLoop.h"

namespace {
constexpr int kWatchdogIntervalMs = 6000;
}

MainController::MainController(MainView& view, ProgramLoop& loop, std::vector<UpdateKind> kinds,
                               std::vector<ReferenceStep> referenceSteps)
    : view_(view), loop_(loop), cycle_(view, std::move(kinds), std::move(referenceSteps)),
      status_(view) {
    cycle_.SetCloseProgram([this] { FileExit(); });
    previousStatus_ = Ctx().status;
    Ctx().status = &status_;
    view_.SetListener(this);
}

MainController::~MainController() {
    view_.SetListener(nullptr);
    // Restored only while this sink is still the installed one, so a sink set later by other code
    // stays in place.
    if (Ctx().status == &status_) Ctx().status = previousStatus_;
    if (Ctx().chars == chars_.get()) Ctx().chars = nullptr;
}

void MainController::Start(std::unique_ptr<InstanceLock> instanceLock, bool notActive) {
    view_.InitBalanceList();
    Init(std::move(instanceLock), notActive);
}

void MainController::Init(std::unique_ptr<InstanceLock> instanceLock, bool notActive) {
    Log().Trace("modApp:Init->");
    instanceLock_ = std::move(instanceLock);

    chars_ = std::make_unique<cEVEChars>(App().DBCon, App().EVEApiBaseURL());
    Ctx().chars = chars_.get();
    // A failed load is not fatal: the list is emptied and start-up goes on with no characters.
    if (chars_->GetEVEChars("", "")) {
        LogCharInfo(*chars_);
    } else {
        Log().WriteLog(logevent::ApplicationError, "Error loading characters from database");
        chars_->EVECharsClear();
    }

    view_.SetMinimizeBox(false);
    Run().State = RunState::Idle;
    Run().Command = RunCommand::Run;
    view_.SetTaskInterval(App().QueryInterval());
    if (notActive) {
        cycle_.SetActive(false);
        Run().Command = RunCommand::Pause;
    } else {
        cycle_.SetActive(true);
    }

    platform::Pump();
    // If the events just pumped already unloaded the window, the first tick finds it gone and ends
    // the loop.
    if (!loop_.WatchdogRunning())
        loop_.StartWatchdog(kWatchdogIntervalMs, [this] { WatchdogTick(); });
}

void MainController::FileExit() {
    if (!windowLoaded_) return;
    Run().Command = RunCommand::Exit;
    platform::Pump();
    view_.Close();
}

bool MainController::OnCloseQuery() {
    RunControl& run = Run();
    view_.SetTimerEnabled(ViewTimer::Task, false);
    platform::Pump();
    run.Command = RunCommand::Exit;
    platform::Pump();
    // with Exit pending the tick only switches the timers off
    cycle_.TaskTick();
    platform::Pump();
    if (view_.IsMinimized()) view_.Restore();
    // A running cycle stops at its next check and then closes the program itself.
    if (run.State == RunState::Busy) return false;
    return true;
}

void MainController::ShutDown() {
    Log().Trace("modApp:ShutDown->");
    // Cleared before events are pumped below, so that a late FileExit returns without touching the
    // closed window.
    windowLoaded_ = false;
    loop_.StopWatchdog();
    view_.SetTimerEnabled(ViewTimer::Main, false);
    view_.SetTimerEnabled(ViewTimer::Task, false);
    view_.SetTimerEnabled(ViewTimer::LED, false);
    platform::Pump();
    instanceLock_.reset();
    if (Ctx().chars == chars_.get()) Ctx().chars = nullptr;
    chars_.reset();
    // the window may have been hidden in the tray: nothing else ends the loop
    loop_.Quit();
}

void MainController::WatchdogTick() {
    if (windowLoaded_) return;
    loop_.StopWatchdog();
    loop_.Quit();
}
