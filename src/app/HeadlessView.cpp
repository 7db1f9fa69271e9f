/*
 * Writes the view's texts to a stream as lines and thins out frequent status messages. Texts go
 * through Line, which first writes the status line still held back, so output keeps the order of
 * the calls. StatusLine either prints a status text or keeps it as the one held line, replacing
 * the one before. Timer ticks go to the listener, except the main timer's, which resets the status
 * texts.
 */
#include "app/HeadlessView.h"

#include "platform/Hooks.h"
#include "cycle/MainWindowTexts.h"

#include <cctype>

namespace {
// The text around the number after "#", or empty when text is no count line.
std::string CountSeries(const std::string& text) {
    // "Processed wallet transaction #1,234 for wallet 1000" gives "Processed wallet transaction
    // #", a newline and " for wallet 1000"; #1,235 gives the same key, another wallet a different
    // one.
    const size_t hash = text.rfind('#');
    if (hash == std::string::npos || hash + 1 >= text.size() ||
        !std::isdigit(static_cast<unsigned char>(text[hash + 1])))
        return std::string();
    size_t end = hash + 1;
    // digits and the grouping marks of any locale
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ',' ||
            text[end] == '.' || text[end] == '\'' || text[end] == ' '))
        ++end;
    // The scan also took marks that follow the number, such as the blank before "for"; they belong
    // to the text after it.
    while (end > hash + 1 && !std::isdigit(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(0, hash + 1) + '\n' + text.substr(end);
}
} // namespace

HeadlessView::HeadlessView(std::FILE* out) : out_(out), caption_(mainwindow::kPause) {
    Timer(ViewTimer::Main).setInterval(5000);
    Timer(ViewTimer::LED).setInterval(1000);
    Timer(ViewTimer::Task).setInterval(10000);
    QObject::connect(&Timer(ViewTimer::Main), &QTimer::timeout, [this] { timMain_Timer(); });
    QObject::connect(&Timer(ViewTimer::LED), &QTimer::timeout, [this] {
        if (listener_) listener_->OnLedTick();
    });
    QObject::connect(&Timer(ViewTimer::Task), &QTimer::timeout, [this] {
        if (listener_) listener_->OnTaskTick();
    });
}

void HeadlessView::Line(const std::string& text) {
    FlushHeldLine();
    // the first status line after any other line is always written
    lastStatusShown_ = {};
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

// Also ends the current count series, so the next count line is written at once.
void HeadlessView::FlushHeldLine() {
    countSeries_.clear();
    countsSinceShown_ = 0;
    if (held_.empty()) return;
    std::fprintf(out_, "%s\n", held_.c_str());
    std::fflush(out_);
    held_.clear();
}

void HeadlessView::StatusLine(const std::string& text) {
    std::string series = CountSeries(text);
    if (series.empty()) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastStatusShown_ < std::chrono::milliseconds(kStatusLineMilliseconds)) {
            held_ = text;
            return;
        }
        Line(text);
        // Set after Line, which resets it.
        lastStatusShown_ = now;
        return;
    }
    if (series != countSeries_) {
        Line(text);
        // Line clears the series through FlushHeldLine, so the new key is stored only afterwards.
        countSeries_ = std::move(series);
        return;
    }
    // With 25, the first line of a series is written, the next 24 are held in turn, and the 26th
    // is written.
    if (++countsSinceShown_ < kCountLineEvery) {
        held_ = text;
        return;
    }
    // The newer count replaces the held one, which is dropped unwritten; going through Line would
    // end the series.
    held_.clear();
    countsSinceShown_ = 0;
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void HeadlessView::SetCharText(const std::string& text) {
    if (text == charText_) return;
    charText_ = text;
    Line("Current Character: " + text);
}

void HeadlessView::SetAPIText(const std::string& text) {
    if (text == apiText_) return;
    apiText_ = text;
    // the idle text fills both boxes; once is enough
    if (text != charText_) Line("Current API: " + text);
}

void HeadlessView::AddHistory(const std::string& text) {
    Line("History: " + mainwindow::HistoryEntry(platform::Now(), text));
    platform::Pump();
}

void HeadlessView::UpdateBalanceRow(int32_t position, const std::string& charText,
                                    std::optional<Money> amount, int which) {
    const char* column = which == 1 ? "personal" : "corporation";
    Line(std::string("Wallet balance ") + column + ": " + std::to_string(position) + " " +
         charText + ": " + (amount ? mainwindow::FormatIsk(*amount) : mainwindow::kNoBalance));
}

void HeadlessView::SetStatusText(int panel, const std::string& text) {
    if (panel == 1) {
        if (!text.empty()) StatusLine(text);
    } else if (panel == 2 && text != attemptsText_) {
        attemptsText_ = text;
        Line(text);
    }
}

void HeadlessView::timMain_Timer() {
    SetStatusText(1, "");
    SetStatusText(2, mainwindow::UpdateAttemptsText(downloadCount_));
    // Fires once for each start; SetTimerEnabled arms it again.
    Timer(ViewTimer::Main).stop();
}

void HeadlessView::SetTimerEnabled(ViewTimer timer, bool on) {
    QTimer& t = Timer(timer);
    if (!on)
        t.stop();
    else if (!t.isActive())
        t.start();
}

bool HeadlessView::TimerEnabled(ViewTimer timer) const {
    return timers_[static_cast<int>(timer)].isActive();
}

void HeadlessView::Close() {
    FlushHeldLine();
    if (unloaded_) return;
    // A refusal leaves the timers running and unloaded_ false, so a later Close asks again.
    if (listener_ && !listener_->OnCloseQuery()) return;
    // Set before OnUnload, so a Close called from there returns early.
    unloaded_ = true;
    for (QTimer& t : timers_)
        t.stop();
    if (listener_) listener_->OnUnload();
}
