// A main window for tests of the cycle and the start module: it keeps what is
// written into it (texts, history, balances, status line, timers, caption) and
// runs the close query and the unload as the real window does. A program loop
// that only records the watchdog and the end of the loop goes with it.
#pragma once

#include "cycle/MainView.h"
#include "cycle/MainWindowTexts.h"
#include "cycle/ProgramLoop.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class RecordingView : public MainView {
public:
    struct Balance {
        std::string charText;
        std::string personal, corporation; // "#,##0.00 ISK", empty until written
    };

    void SetListener(MainViewListener* l) override { listener = l; }
    void SetCharText(const std::string& text) override { charText = text; }
    void SetAPIText(const std::string& text) override {
        apiText = text;
        steps.push_back(charText + " | " + text);
    }
    void SetActionCaption(const std::string& c) override { caption = c; }
    std::string ActionCaption() const override { return caption; }
    void SetExtrasEnabled(bool on) override { extrasEnabled = on; }
    void AddHistory(const std::string& text) override {
        history.push_back(text);
        if (onHistory) onHistory(text);
    }
    void InitBalanceList() override {
        ++balanceListInits;
        balances.clear();
    }
    void UpdateBalanceRow(int32_t position, const std::string& text, std::optional<Money> amount,
                          int which) override {
        Balance& b = balances[position];
        b.charText = text;
        (which == 1 ? b.personal : b.corporation) =
            amount ? mainwindow::FormatIsk(*amount, ",", ".") : mainwindow::kNoBalance;
    }
    void StepLights() override { ++lightSteps; }
    int32_t DownloadCount() const override { return downloadCount; }
    void SetDownloadCount(int32_t count) override { downloadCount = count; }
    void SetStatusText(int panel, const std::string& text) override {
        if (panel == 1 && !text.empty()) status.push_back(text);
    }
    void Beep() override {}
    void SetTimerEnabled(ViewTimer timer, bool on) override { timers[timer] = on; }
    bool TimerEnabled(ViewTimer timer) const override {
        auto it = timers.find(timer);
        return it != timers.end() && it->second;
    }
    void SetTaskInterval(int ms) override { taskInterval = ms; }
    bool IsMinimized() const override { return minimized; }
    void Refresh() override {}
    void Restore() override { minimized = false; }
    bool SetMinimizeBox(bool remove) override {
        minimizeBox = !remove;
        return true;
    }
    void Close() override {
        ++closeRequests;
        if (unloaded || (listener && !listener->OnCloseQuery())) return;
        unloaded = true;
        if (listener) listener->OnUnload();
    }

    MainViewListener* listener = nullptr;
    std::string charText = mainwindow::kIdle, apiText = mainwindow::kIdle;
    std::string caption = mainwindow::kPause;
    bool extrasEnabled = false, minimized = false, minimizeBox = false, unloaded = false;
    // "character text | API text" each time the API text is written
    std::vector<std::string> steps;
    std::vector<std::string> history;                  // the entries without their date
    std::function<void(const std::string&)> onHistory; // runs after each entry
    std::vector<std::string> status;                   // panel 1, in order
    std::map<int32_t, Balance> balances;
    std::map<ViewTimer, bool> timers;
    int32_t downloadCount = 0;
    int taskInterval = 0, lightSteps = 0, closeRequests = 0, balanceListInits = 0;
};

class RecordingLoop : public ProgramLoop {
public:
    void StartWatchdog(int intervalMs, std::function<void()> t) override {
        ++watchdogStarts;
        watchdogInterval = intervalMs;
        tick = std::move(t);
        running = true;
    }
    void StopWatchdog() override { running = false; }
    bool WatchdogRunning() const override { return running; }
    void Quit() override { ++quits; }

    std::function<void()> tick;
    bool running = false;
    int watchdogStarts = 0, watchdogInterval = 0, quits = 0;
};
