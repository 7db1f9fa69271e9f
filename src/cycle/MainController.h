// The start module's part that runs with the main window: the second
// initialisation (Init), the routing of the window's events to the update
// cycle, File > Exit, the close query, the watchdog and the shut-down.
#pragma once

#include "platform/InstanceLock.h"
#include "shell/StatusSink.h"
#include "cycle/MainView.h"
#include "cycle/UpdateCycle.h"

#include <memory>

class ProgramLoop;
class cEVEChars;

class MainController : public MainViewListener {
public:
    // Listens to the view and sends status messages into it until destroyed.
    MainController(MainView& view, ProgramLoop& loop, std::vector<UpdateKind> kinds = UpdateKinds(),
                   std::vector<ReferenceStep> referenceSteps = ReferenceSteps());
    ~MainController() override;
    MainController(const MainController&) = delete;
    MainController& operator=(const MainController&) = delete;

    // Start-up with the window loaded but not yet shown: sets up the balance
    // list and runs Init. The lock is the single-instance lock taken at
    // start-up, held from here until the shut-down.
    void Start(std::unique_ptr<InstanceLock> instanceLock, bool notActive);

    // Init of the start module: holds the lock, loads and logs the characters,
    // adds the minimise button, sets the run control to Idle/Run, sets the task
    // interval, activates the cycle (or pauses it with notActive), starts the watchdog.
    void Init(std::unique_ptr<InstanceLock> instanceLock, bool notActive);

    // File > Exit: sets Exit, lets events run and asks the window to close.
    void FileExit();
    // The watchdog's tick: with the window gone it stops itself and ends the loop.
    void WatchdogTick();

    // MainViewListener
    void OnTaskTick() override { cycle_.TaskTick(); }
    void OnLedTick() override { cycle_.LedTick(); }
    void OnActionClick() override { cycle_.ActionClick(); }
    void OnExitRequest() override { FileExit(); }
    bool OnCloseQuery() override;
    void OnUnload() override { ShutDown(); }

    UpdateCycle& Cycle() { return cycle_; }

private:
    // StatusMsg into the view's status bar.
    class ViewStatus : public StatusSink {
    public:
        explicit ViewStatus(MainView& view) : view_(view) {}
        void ShowMainStatus(const std::string& text) override { view_.SetStatusText(1, text); }
        void Beep() override { view_.Beep(); }
        void StartStatusClearTimer() override { view_.SetTimerEnabled(ViewTimer::Main, true); }

    private:
        MainView& view_;
    };

    void ShutDown();

    MainView& view_;
    ProgramLoop& loop_;
    UpdateCycle cycle_;
    ViewStatus status_;
    StatusSink* previousStatus_ = nullptr;
    std::unique_ptr<InstanceLock> instanceLock_;
    std::unique_ptr<cEVEChars> chars_;
    bool windowLoaded_ = true; // false once the window has unloaded
};
