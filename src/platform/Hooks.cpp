#include "platform/Hooks.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sched.h>

namespace {
std::function<void()>& PumpHook() {
    static std::function<void()> hook;
    return hook;
}
std::function<DateTime()>& ClockSource() {
    static std::function<DateTime()> source;
    return source;
}
msgbox::Sink& MessageSink() {
    static msgbox::Sink sink;
    return sink;
}
} // namespace

namespace platform {

void Pump() {
    if (auto& h = PumpHook()) h();
}

void SetPumpHook(std::function<void()> hook) {
    PumpHook() = std::move(hook);
}

bool YieldTimeSlice() {
    // the coarse clock moves once a tick; read where the thread got the processor back
    thread_local timespec lastYield{-1, 0};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (now.tv_sec == lastYield.tv_sec && now.tv_nsec == lastYield.tv_nsec) return false;
    sched_yield();
    clock_gettime(CLOCK_MONOTONIC_COARSE, &lastYield);
    return true;
}

DateTime SystemNow() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    // Loops ask many times a second: the local time of a second is worked
    // out once, while the zone the C library last read stays the same.
    struct Zone {
        long offset;
        int daylight;
        const char* names[2];
        bool operator==(const Zone&) const = default;
    };
    const Zone zone{::timezone, ::daylight, {::tzname[0], ::tzname[1]}};
    thread_local std::time_t lastSecond = -1;
    thread_local Zone lastZone{};
    thread_local DateTime lastLocal;
    if (t != lastSecond || !(zone == lastZone)) {
        lastLocal = DateTime::FromTimeT(t);
        // the zone as the conversion left it (it may read the zone first)
        lastZone = Zone{::timezone, ::daylight, {::tzname[0], ::tzname[1]}};
        lastSecond = zone == lastZone ? t : -1;
    }
    return lastLocal;
}

DateTime Now() {
    if (auto& s = ClockSource()) return s();
    return SystemNow();
}

void SetClock(std::function<DateTime()> source) {
    ClockSource() = std::move(source);
}

} // namespace platform

namespace msgbox {

int StderrSink(const std::string& title, const std::string& text, Icon, Buttons buttons) {
    std::string one = text;
    for (auto& c : one)
        if (c == '\r' || c == '\n') c = ' ';
    // collapse the blank pair a CR LF leaves
    std::string out;
    for (char c : one)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
    // a box without a caption is its text alone
    if (title.empty())
        std::fprintf(stderr, "%s\n", out.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", title.c_str(), out.c_str());
    std::fflush(stderr);
    return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Yes : OK;
}

int Show(const std::string& title, const std::string& text, Icon icon, Buttons buttons) {
    if (auto& s = MessageSink()) return s(title, text, icon, buttons);
    return StderrSink(title, text, icon, buttons);
}

void SetSink(Sink sink) {
    MessageSink() = std::move(sink);
}

} // namespace msgbox
