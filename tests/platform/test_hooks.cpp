// Giving up the time slice: once a scheduler tick at most, whatever the caller's loop does.
#include "platform/Hooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <thread>

namespace {

long long CoarseNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

} // namespace

TEST(YieldTimeSlice, GivesUpTheSliceAtMostOnceAClockTick) {
    // a thread's first call yields
    std::thread([] { EXPECT_TRUE(platform::YieldTimeSlice()); }).join();

    // a tight loop yields no more often than the coarse clock moves
    std::set<long long> ticks{CoarseNow()};
    int yields = 0;
    for (int i = 0; i < 100000; ++i) {
        yields += platform::YieldTimeSlice();
        ticks.insert(CoarseNow());
    }
    EXPECT_GE(yields, 1);
    EXPECT_LE(static_cast<size_t>(yields), ticks.size() + 1);

    // and yields again once a tick has passed
    timespec resolution{};
    clock_getres(CLOCK_MONOTONIC_COARSE, &resolution);
    std::this_thread::sleep_for(std::chrono::nanoseconds(3 * resolution.tv_nsec + 1000000));
    EXPECT_TRUE(platform::YieldTimeSlice());
}

// The clock gives the local time of the zone in force, also when the zone
// changes within a second.
TEST(SystemNow, FollowsAChangeOfTheTimeZone) {
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    const DateTime utc = platform::SystemNow();
    ::setenv("TZ", "XYZ-5", 1); // five hours ahead
    ::tzset();
    const DateTime ahead = platform::SystemNow();
    if (before)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    const double hours = (ahead.Value() - utc.Value()) * 24.0;
    EXPECT_NEAR(hours, 5.0, 0.01);
}
