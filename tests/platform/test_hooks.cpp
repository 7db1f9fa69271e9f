// Giving up the time slice: once a scheduler tick at most, whatever the caller's loop does.
#include "platform/Hooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <set>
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
