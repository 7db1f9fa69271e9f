// The leases of instances that share a server database: one holder at a
// time, a lease that ran out taken over (and the old holder told), a row that
// another instance is claiming skipped rather than waited for, many instances
// racing for the same units, and a database file where one instance works alone.
#include "cycle/Leases.h"

#include "platform/Database.h"
#include "shell/Schema.h"

#include "support/PgCluster.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

using leases::Claim;
using leases::Leases;

namespace {

// Due whatever its last run: the tests decide who may take a unit by its holder alone.
const leases::DueRule kAlwaysDue = [](DateTime now) { return now.AddDays(1); };

class ServerLeases : public ::testing::Test {
protected:
    ServerLeases() {
        Open(con_);
        schema::CreateSchema(con_);
    }
    void Open(db::Connection& con) const { con.Open(database_.ConnectionString()); }
    long Count(const std::string& where) {
        return con_.OpenRecordset("SELECT COUNT(*) AS N FROM qbnav_tLease WHERE " + where + ";")
            ->Field("N")
            .ToLong();
    }

    TestContext context_;
    PgTestDatabase database_;
    db::Connection con_;
};

} // namespace

TEST_F(ServerLeases, OneHolderAtATimeUntilDoneAndThenNotBeforeItIsDueAgain) {
    db::Connection other;
    Open(other);
    Leases a(con_, 600, "host-a pid 1"), b(other, 600, "host-b pid 2");
    ASSERT_TRUE(a.Shared());
    const std::string key = leases::CharacterKey(7);

    EXPECT_EQ(a.Take(key, kAlwaysDue), Claim::Claimed);
    EXPECT_EQ(b.Take(key, kAlwaysDue), Claim::Elsewhere);
    EXPECT_EQ(a.Take(key, kAlwaysDue), Claim::Elsewhere) << "a held lease is not taken twice";
    EXPECT_TRUE(a.Renew(key));
    EXPECT_FALSE(b.Renew(key));
    EXPECT_EQ(Count("Holder = 'host-a pid 1' AND Since IS NOT NULL AND Expires > Since"), 1);

    EXPECT_TRUE(a.Done(key));
    EXPECT_EQ(Count("Holder IS NULL AND LastHolder = 'host-a pid 1' AND LastDone IS NOT NULL"), 1);
    // done a moment ago: not due for a unit done within the last five minutes
    EXPECT_EQ(b.Take(key, leases::DoneWithin(300)), Claim::Elsewhere);
    EXPECT_EQ(b.Take(key, kAlwaysDue), Claim::Claimed);

    // given back without being done: due at once for another
    b.Release(key);
    EXPECT_EQ(a.Take(key, kAlwaysDue), Claim::Claimed);
}

TEST_F(ServerLeases, ALeaseThatRanOutIsTakenOverAndItsOldHolderLearnsItLostIt) {
    db::Connection other;
    Open(other);
    Leases a(con_, 600, "host-a pid 1"), b(other, 600, "host-b pid 2");
    const std::string key = leases::HourlyKey("EVE Central");
    ASSERT_EQ(a.Take(key, kAlwaysDue), Claim::Claimed);
    // a stalled or killed holder: its lease runs out
    con_.Execute("UPDATE qbnav_tLease SET Expires = #2000-01-01 00:00:00#;");

    EXPECT_EQ(b.Take(key, kAlwaysDue), Claim::Claimed);
    EXPECT_FALSE(a.Renew(key));
    EXPECT_FALSE(a.Done(key));
    a.Release(key); // gives back nothing of b's
    EXPECT_EQ(Count("Holder = 'host-b pid 2'"), 1);
    EXPECT_TRUE(b.Done(key));
    EXPECT_EQ(Count("LastHolder = 'host-b pid 2'"), 1);
}

TEST_F(ServerLeases, ARowAnotherInstanceIsClaimingIsSkippedNotWaitedFor) {
    Leases a(con_, 600, "host-a pid 1");
    const std::string key = leases::CharacterKey(1);
    ASSERT_EQ(a.Take(key, kAlwaysDue), Claim::Claimed);
    a.Release(key);

    db::Connection claiming;
    Open(claiming);
    claiming.BeginTrans();
    claiming.OpenRecordset("SELECT LeaseKey FROM qbnav_tLease FOR UPDATE;")->Close();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(a.Take(key, kAlwaysDue), Claim::Elsewhere);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    claiming.RollbackTrans();
    EXPECT_EQ(a.Take(key, kAlwaysDue), Claim::Claimed);
}

TEST_F(ServerLeases, InstancesRacingForTheSameUnitsGetEachExactlyOnce) {
    constexpr int kInstances = 6, kUnits = 150;
    std::mutex m;
    std::map<std::string, std::vector<int>> holders;
    std::atomic<int> failed{0};
    std::latch ready(kInstances), finished(kInstances);
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i)
        threads.emplace_back([&, i] {
            db::Connection con;
            Open(con);
            Leases mine(con, 600, "host pid " + std::to_string(i));
            ready.arrive_and_wait();
            for (int u = 0; u < kUnits; ++u) {
                const std::string key = leases::CharacterKey(u);
                const Claim c = mine.Take(key, kAlwaysDue);
                if (c == Claim::Failed) ++failed;
                if (c != Claim::Claimed) continue;
                std::lock_guard<std::mutex> lock(m);
                holders[key].push_back(i);
            }
            // a normal end gives every lease back: not before every instance is through
            finished.arrive_and_wait();
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    ASSERT_EQ(holders.size(), static_cast<size_t>(kUnits));
    for (const auto& [key, who] : holders)
        EXPECT_EQ(who.size(), 1u) << key;
    EXPECT_EQ(Count("Holder IS NOT NULL"), 0) << "each instance gave its leases back at its end";
}

// One download longer than the lease: the timer keeps the lease while the work
// goes on and stops with it; a renewal that finds the lease another's says so.
TEST_F(ServerLeases, ATimerRenewsALeaseWhileItsWorkGoesOnAndStopsWhenItEnds) {
    using namespace std::chrono_literals;
    db::Connection other;
    Open(other);
    Leases a(con_, 2, "host-a pid 1"), b(other, 2, "host-b pid 2");
    const std::string key = leases::CharacterKey(7);
    auto expires = [&] {
        return con_
            .OpenRecordset("SELECT Expires FROM qbnav_tLease WHERE LeaseKey = '" + key + "';")
            ->Field("Expires")
            .ToDate();
    };
    ASSERT_EQ(a.Take(key, kAlwaysDue), Claim::Claimed);
    {
        leases::Renewal renewal = a.RenewWhileWorking({key, ""});
        std::this_thread::sleep_for(5s); // two and a half lease times without a step
        EXPECT_EQ(b.Take(key, kAlwaysDue), Claim::Elsewhere);
        EXPECT_FALSE(renewal.Lost());
        EXPECT_TRUE(renewal.TakeErrors().empty());
    }
    // the work ended: nothing renews the lease any more, and it runs out
    const DateTime last = expires();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(expires(), last);
    EXPECT_EQ(b.Take(key, kAlwaysDue), Claim::Claimed);

    leases::Renewal late = a.RenewWhileWorking({key});
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(late.Lost());
    EXPECT_EQ(Count("Holder = 'host-b pid 2'"), 1) << "a renewal takes nothing from the holder";
}

TEST(LeaseDueRules, TheHourlyStepsAreDueOnceMoreThanOneClockHourChangeLiesBehind) {
    const DateTime now = DateTime::FromParts(2026, 5, 1, 10, 20, 30);
    EXPECT_EQ(leases::DoneSincePreviousHour()(now), DateTime::FromParts(2026, 5, 1, 9, 0, 0));
    EXPECT_EQ(leases::DoneSincePreviousHour()(DateTime::FromParts(2026, 5, 1, 0, 5, 0)),
              DateTime::FromParts(2026, 4, 30, 23, 0, 0));
    EXPECT_EQ(leases::DoneWithin(300)(now), DateTime::FromParts(2026, 5, 1, 10, 15, 30));
}

TEST(LeasesOnAFile, OneInstanceWorksAloneAndTheTableStaysEmpty) {
    TestContext context;
    if (TestsUsePostgres()) GTEST_SKIP() << "a test of the SQLite file";
    TestDatabase database(context.Dir());
    Leases solo(database.Con(), 600, "host pid 1");
    EXPECT_FALSE(solo.Shared());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(solo.Take(leases::CharacterKey(1), kAlwaysDue), Claim::Claimed);
    EXPECT_TRUE(solo.Renew(leases::CharacterKey(1)));
    EXPECT_TRUE(solo.Done(leases::CharacterKey(1)));
    EXPECT_EQ(database.Con()
                  .OpenRecordset("SELECT COUNT(*) AS N FROM qbnav_tLease;")
                  ->Field("N")
                  .ToLong(),
              0);
}
