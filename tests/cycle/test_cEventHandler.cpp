// The event relay's status texts and the cycle's count of clock-hour changes.
#include "cycle/UpdateCycle.h"
#include "cycle/cEventHandler.h"

#include "shell/Context.h"
#include "support/RecordingStatusSink.h"

#include <gtest/gtest.h>

namespace {

// Feeds wallet, order and asset events to a cEventHandler and compares the texts that reach a
// recording sink, then checks UpdateCycle::HourChanges without the relay. The fixture installs its
// own context before a relay test and puts the previous one back afterwards, so the texts land in
// status_ and later tests find the context as it was. The wallet test also reads the relay's
// running counters, which carry over from call to call.
class RelayTest : public testing::Test {
protected:
    RelayTest() {
        ctx_.status = &status_;
        previous_ = InstallContext(&ctx_);
    }
    ~RelayTest() override { InstallContext(previous_); }

    Context ctx_;
    Context* previous_ = nullptr;
    RecordingStatusSink status_;
    cEventHandler relay_;
};

} // namespace

TEST_F(RelayTest, WalletCountsShowTheRowsProcessedPerWallet) {
    // Type 3 sets the wallet, 1 counts a row seen and 2 a row processed. Only type 2 shows a text
    // here, so one transaction and 1,234 journal rows make 1,235 texts.
    relay_.WTCount(3, 1001);
    relay_.WTCount(1, 0);
    relay_.WTCount(1, 0);
    relay_.WTCount(2, 0);
    relay_.WJCount(3, 1000);
    for (int i = 0; i < 1234; ++i)
        relay_.WJCount(2, 0);
    EXPECT_EQ(relay_.WTCounters().seen, 2);
    EXPECT_EQ(relay_.WTCounters().processed, 1);
    ASSERT_EQ(status_.texts.size(), 1235u);
    EXPECT_EQ(status_.texts[0], "Processed wallet transaction #1 for wallet 1001");
    EXPECT_EQ(status_.texts.back(), "Processed wallet journal #1,234 for wallet 1000");

    // Type 0 clears the transaction counters, wallet included; the journal's are separate and keep
    // their 1,234.
    relay_.WTCount(0, 0);
    EXPECT_EQ(relay_.WTCounters().seen, 0);
    EXPECT_EQ(relay_.WTCounters().processed, 0);
    EXPECT_EQ(relay_.WTCounters().wallet, 0);
    EXPECT_EQ(relay_.WJCounters().processed, 1234);
}

TEST_F(RelayTest, OrderAndAssetCountsShowTheirValueAndOtherEventsNothing) {
    const struct {
        void (cEventHandler::*event)(int32_t, int32_t);
        int32_t eType, lValue;
        const char* shown;
    } cases[] = {
        {&cEventHandler::MOCount, 1, 7, "Processed market order #7"},
        {&cEventHandler::ALCount, 1, 25000, "Processed asset #25,000"},
        {&cEventHandler::MOCount, 2, 7, nullptr},
        {&cEventHandler::ALCount, 0, 3, nullptr},
        {&cEventHandler::WTCount, 4, 3, nullptr},
        {&cEventHandler::WJCount, 1, 3, nullptr},
    };
    for (const auto& [event, eType, lValue, shown] : cases) {
        // One relay and one sink serve all rows, so the previous row's text has to go first.
        status_.texts.clear();
        (relay_.*event)(eType, lValue);
        if (shown)
            EXPECT_EQ(status_.texts, std::vector<std::string>{shown}) << shown;
        else
            EXPECT_TRUE(status_.texts.empty()) << eType;
    }
}

TEST(HourChanges, CountsTheClockHoursPassed) {
    // One second before the hour: a single second more gives 11:00:00 and counts 1, while 3,601
    // seconds reach 12:00:00 and count 2. Going back an hour gives -1. What counts is the hour
    // boundaries crossed, not the time elapsed.
    const DateTime t = DateTime::FromParts(2011, 3, 15, 10, 59, 59);
    const struct {
        DateTime from, to;
        long long changes;
    } cases[] = {
        {t, t.AddSeconds(1), 1},
        {t.AddSeconds(1), t.AddSeconds(3600), 0},
        {t.AddSeconds(1), t.AddSeconds(3601), 1},
        {t, t.AddSeconds(3601), 2},
        {DateTime(), t, 40617LL * 24 + 10},
        {t, t.AddSeconds(-3600), -1},
    };
    for (const auto& [from, to, changes] : cases)
        EXPECT_EQ(UpdateCycle::HourChanges(from, to), changes)
            << from.Format() << " " << to.Format();
}
