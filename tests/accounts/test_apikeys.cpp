/*
 * Checks how API key rows are loaded, collected and saved, using rows written with plain SQL by
 * the shared fixture. Much of it concerns the default flag: loading or saving a default account
 * can rewrite the flag of other rows, so tests compare the stored column as well as the objects.
 * The rest covers null columns, missing rows and what reaches the event log.
 */
#include "AccountsFixture.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEAPIKeys.h"

#include <chrono>
#include <thread>

namespace {

using ApiKeys = AccountsTest;

const char* const kKeys = "qbnav_tEVEAPIKeys";

TEST_F(ApiKeys, LoadReadsEveryColumnAndMissingRowsLogNothing) {
    int32_t id = AddKey(7001, 1234567, 0);
    cEVEAPIKey key(Con());
    ASSERT_TRUE(key.Load(id));
    // The collection finds its items by this same text, as the default account test below does
    // with Item.
    EXPECT_EQ(key.Key(), "APIK" + std::to_string(id));
    EXPECT_EQ(key.EVEuserID(), 7001);
    EXPECT_EQ(key.EVEapiKeyFull(), ""); // null column
    EXPECT_FALSE(key.DefaultAccount());
    EXPECT_EQ(key.AccountName(), "Account 7001");
    EXPECT_EQ(key.keyIDChar(), 1234567);
    EXPECT_EQ(key.keyIDCorp(), 1234568);
    EXPECT_EQ(key.CharKeyParams(), "keyID=1234567&vCode=charcode");
    EXPECT_EQ(key.CorpKeyParams(), "keyID=1234568&vCode=corpcode");

    cEVEAPIKey missing(Con());
    EXPECT_FALSE(missing.Load(id + 10));
    // A failed load still leaves the requested ID in the object, and the next check shows that a
    // missing row is not logged as an error.
    EXPECT_EQ(missing.ID(), id + 10);
    EXPECT_TRUE(ctx.EventsBesidesTraces().empty());

    cEVEAPIKey byUser(Con());
    ASSERT_TRUE(byUser.LoadByEVEUserID(7001));
    EXPECT_EQ(byUser.ID(), id);
    EXPECT_FALSE(byUser.LoadByEVEUserID(9999));
}

TEST_F(ApiKeys, EmptyCorporationCodeLoadsAndIsSentEmpty) {
    int32_t id = AddKey(7001, 1234567, 0, "NULL");
    cEVEAPIKey key(Con());
    ASSERT_TRUE(key.Load(id));
    // The parameter name stays in the request even though the stored code is null.
    EXPECT_EQ(key.CorpKeyParams(), "keyID=1234568&vCode=");
}

TEST_F(ApiKeys, NullInNumericColumnFailsWithRunTimeError) {
    int32_t id = AddKey(7001, 1234567, 0);
    Con().Execute("UPDATE qbnav_tEVEAPIKeys SET keyIDChar = NULL;");
    cEVEAPIKey key(Con());
    EXPECT_FALSE(key.Load(id));
    auto errors = Messages(1001);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 matches only at the start, so the error text after the prefix may
    // vary.
    EXPECT_EQ(errors[0].rfind("cEVEAPIKey:Load->94, ", 0), 0u) << errors[0];
}

TEST_F(ApiKeys, LoadingTwoDefaultAccountsLeavesTheFirstAsOnlyDefault) {
    int32_t a = AddKey(7001, 1000, 1);
    int32_t b = AddKey(7002, 2000, 1);
    cEVEAPIKeys keys(Con());
    ASSERT_TRUE(keys.GetEVEAPIKeys("WHERE DefaultAccount = 1", ""));
    ASSERT_EQ(keys.Collection().Count(), 2u);
    EXPECT_TRUE(keys.Collection().Item("APIK" + std::to_string(a)).DefaultAccount());
    EXPECT_FALSE(keys.Collection().Item("APIK" + std::to_string(b)).DefaultAccount());
    // The correction reaches the table too: both rows were stored with 1, and the second now holds
    // 0.
    EXPECT_EQ(Column(kKeys, "DefaultAccount"), (std::vector<int32_t>{1, 0}));
}

// Clearing a second default account writes while another program holds the
// write lock for a moment: the write waits for it instead of failing at once.
TEST_F(ApiKeys, ClearingADefaultWaitsForAnotherProgramsWriteLock) {
    AddKey(7001, 1000, 1);
    AddKey(7002, 2000, 1);
    db::Connection other;
    other.Open(tdb.ConnectionString());
    other.BeginTrans();
    // This open transaction holds the write lock until the thread commits it. It touches another
    // table, so the wait comes from the lock and not from a changed key row.
    other.Execute("UPDATE qbnav_tEVEChar SET DefaultChar = 0;");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.CommitTrans();
    });
    cEVEAPIKeys keys(Con());
    const bool loaded = keys.GetEVEAPIKeys("", "");
    // Joined before the first ASSERT, since a failing ASSERT leaves the test at once and
    // destroying a joinable std::thread ends the program.
    release.join();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Column(kKeys, "DefaultAccount"), (std::vector<int32_t>{1, 0}));
    EXPECT_TRUE(ctx.EventsBesidesTraces().empty());
}

TEST_F(ApiKeys, LoadingANonDefaultRowWritesNothing) {
    AddKey(7001, 1000, 1);
    AddKey(7002, 2000, 1);
    int32_t plain = AddKey(7003, 3000, 0);
    cEVEAPIKey key(Con());
    ASSERT_TRUE(key.Load(plain));
    // Two defaults remain, because only loading a row that is itself a default clears the others.
    EXPECT_EQ(Column(kKeys, "DefaultAccount"), (std::vector<int32_t>{1, 1, 0}));
}

TEST_F(ApiKeys, CollectionLoadsEveryRowInOrderAndStopsAtABadRow) {
    AddKey(7001, 1000, 0);
    AddKey(7002, 2000, 0);
    int32_t bad = AddKey(7003, 3000, 0);
    AddKey(7004, 4000, 0);
    cEVEAPIKeys keys(Con());
    ASSERT_TRUE(keys.GetEVEAPIKeys("", "ORDER BY EVEuserID DESC"));
    std::vector<int32_t> users;
    for (const cEVEAPIKey& k : keys.Collection())
        users.push_back(k.EVEuserID());
    EXPECT_EQ(users, (std::vector<int32_t>{7004, 7003, 7002, 7001}));

    // The third of four rows becomes unreadable. The second load starts from an empty collection,
    // so the count falls from 4 to the 2 rows read before the failure.
    Con().Execute(
        "UPDATE qbnav_tEVEAPIKeys SET keyIDCorp = NULL WHERE ID = " + std::to_string(bad) + ";");
    EXPECT_FALSE(keys.GetEVEAPIKeys("", ""));
    EXPECT_EQ(keys.Collection().Count(), 2u); // the rows before the bad one stay
}

TEST_F(ApiKeys, SaveInsertsWithNewIDAndDefaultFlagClearsTheOthersOnceAssigned) {
    AddKey(7001, 1000, 1);
    cEVEAPIKey key(Con());
    key.SetEVEuserID(7002);
    key.SetAccountName("Second");
    key.SetkeyIDChar(2000);
    key.SetvCodeChar("secret-char-code");
    key.SetkeyIDCorp(2001);
    key.SetvCodeCorp("secret-corp-code");
    ASSERT_TRUE(key.Save(true));
    // The fixture's row took the first ID, so a greater one shows that Save(true) wrote the new ID
    // back into the object. Save(false) below relies on it to update that row instead of adding
    // another.
    EXPECT_GT(key.ID(), 1);
    key.SetDefaultAccount(1);
    ASSERT_TRUE(key.Save(false));
    EXPECT_EQ(Column(kKeys, "DefaultAccount"), (std::vector<int32_t>{0, 1}));

    cEVEAPIKey again(Con());
    ASSERT_TRUE(again.Load(key.ID()));
    EXPECT_EQ(again.vCodeCorp(), "secret-corp-code");
    // Both codes begin with "secret", so one search over the messages of every event shows that
    // neither was logged.
    for (const LoggedEvent& e : ctx.Events())
        EXPECT_EQ(e.message.find("secret"), std::string::npos) << e.message;
}

} // namespace
