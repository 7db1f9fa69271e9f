// The main window without a window: the same timers, with the character and
// data kind being worked on, status messages, history entries and balances
// written as lines on standard output.
#pragma once

#include "cycle/MainView.h"

#include <QTimer>

#include <chrono>
#include <cstdio>
#include <string>

class HeadlessView : public MainView {
public:
    explicit HeadlessView(std::FILE* out = stdout);
    ~HeadlessView() override { FlushHeldLine(); }

    void SetListener(MainViewListener* listener) override { listener_ = listener; }
    void SetCharText(const std::string& text) override;
    void SetAPIText(const std::string& text) override;
    void SetActionCaption(const std::string& caption) override { caption_ = caption; }
    std::string ActionCaption() const override { return caption_; }
    void SetExtrasEnabled(bool) override {}
    void AddHistory(const std::string& text) override;
    void InitBalanceList() override {}
    void UpdateBalanceRow(int32_t position, const std::string& charText,
                          std::optional<Money> amount, int which) override;
    void StepLights() override {}
    int32_t DownloadCount() const override { return downloadCount_; }
    void SetDownloadCount(int32_t count) override { downloadCount_ = count; }
    void SetStatusText(int panel, const std::string& text) override;
    void Beep() override {}
    void SetTimerEnabled(ViewTimer timer, bool on) override;
    bool TimerEnabled(ViewTimer timer) const override;
    void SetTaskInterval(int milliseconds) override {
        Timer(ViewTimer::Task).setInterval(milliseconds);
    }
    bool IsMinimized() const override { return false; }
    void Refresh() override {}
    void Restore() override {}
    bool SetMinimizeBox(bool) override { return true; }
    void Close() override;

    // A count line ("Processed wallet transaction #1,234 for wallet 1000")
    // of the same walk as the one before is written only every this many lines;
    // other status lines (the item names of a valuation) at most once in this
    // many milliseconds. The last line held back is written when any other line
    // follows, or at the end.
    static constexpr int kCountLineEvery = 25;
    static constexpr int kStatusLineMilliseconds = 1000;

private:
    void Line(const std::string& text);
    void StatusLine(const std::string& text);
    void FlushHeldLine();
    QTimer& Timer(ViewTimer timer) { return timers_[static_cast<int>(timer)]; }
    void timMain_Timer();

    std::FILE* out_;
    MainViewListener* listener_ = nullptr;
    std::string caption_, charText_, apiText_, attemptsText_;
    // the status line held back; the text around the number of the count
    // lines being written, and when the last other status line was written
    std::string held_, countSeries_;
    int countsSinceShown_ = 0;
    std::chrono::steady_clock::time_point lastStatusShown_{};
    int32_t downloadCount_ = 0;
    bool unloaded_ = false;
    // timTask, timLED and timMain, in the order of ViewTimer
    QTimer timers_[3];
};
