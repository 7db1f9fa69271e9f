/*
 * Checks how characters are loaded from qbnav_tEVEChar together with their key rows, and what the
 * functions built on them return. Tests that need rows seed keys, then characters, then the links
 * from a group to its real characters, because a character loads only when its account has a key
 * row. From there they follow a single cEVEChar, the cEVEChars collection, and the selection,
 * default account, log and balance functions. Loading the collection can also write: it clears
 * surplus default flags, so two tests read that column back.
 */
#include "AccountsFixture.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "accounts/modAccounts.h"

#include <chrono>
#include <thread>

namespace {

using Characters = AccountsTest;

const char* const kChars = "qbnav_tEVEChar";

// Each id is converted on its own and the digits are joined: 255 and 16 give FF and 10, while 7001
// and 91830001 give 1B59 and 57936F1. A negative id appears as its 32-bit two's complement, so -1
// gives FFFFFFFF.
TEST(HexID, IsTheUpperCaseHexOfUserAndCharacterIdWithoutLeadingZeros) {
    struct Case {
        int32_t user, chr;
        const char* hex;
    };
    for (auto [user, chr, hex] : {Case{255, 16, "FF10"}, Case{1, 1, "11"},
                                  Case{7001, 91830001, "1B5957936F1"}, Case{-1, 10, "FFFFFFFFA"}}) {
        // This test does not use the fixture and builds its own database. The database lives in
        // the context's directory, so the context is created first and destroyed last.
        TestContext ctx;
        TestDatabase tdb(ctx.Dir());
        cEVEChar c(tdb.Con());
        c.SetEVEuserID(user);
        c.SetEVEcharID(chr);
        EXPECT_EQ(c.HexID(), hex) << user << "/" << chr;
    }
}

TEST_F(Characters, LoadReadsTheRowItsKeyRowAndItsOwnIdLists) {
    int32_t keyRow = AddKey(7001, 1234567, 1);
    int32_t row = AddChar(7001, 91830001, "Ilsa Tarn", 0);
    cEVEChar c(Con());
    ASSERT_TRUE(c.Load(row));
    EXPECT_EQ(c.Key(), "CHAR91830001");
    EXPECT_EQ(c.EVECharName(), "Ilsa Tarn");
    EXPECT_EQ(c.EVECorpID(), 98123456);
    EXPECT_EQ(c.APIKeyID(), keyRow);
    EXPECT_FALSE(c.IsVirtual());
    EXPECT_EQ(c.SLAccounting(), 0); // null skill level
    EXPECT_EQ(c.CharIDList(), "91830001");
    EXPECT_EQ(c.UserIDListEnclosed(), "(7001)");
    EXPECT_TRUE(c.HasAPIKey());

    auto key = GetAPIKeyForChar(c);
    ASSERT_TRUE(key);
    // The key number shows that the lookup through the character reached the row added above.
    EXPECT_EQ(key->keyIDChar(), 1234567);
}

TEST_F(Characters, CharacterWithoutKeyRowDoesNotLoadAndStopsTheCollection) {
    AddKey(7001, 1234567, 0);
    AddChar(7001, 91830001, "Ilsa Tarn", 0);
    // Account 8000 has no key row. The orphan stands between two loadable characters, so a walk
    // that merely skipped it would collect 2 instead of 1.
    int32_t orphan = AddChar(8000, 91830009, "No Key", 0);
    AddChar(7001, 91830002, "Beren Coldwater", 0);

    cEVEChar c(Con());
    EXPECT_FALSE(c.Load(orphan));
    EXPECT_FALSE(c.HasAPIKey());
    EXPECT_FALSE(GetAPIKeyForChar(c));

    cEVEChars chars(Con());
    EXPECT_FALSE(chars.GetEVEChars("", ""));
    EXPECT_EQ(chars.Collection().Count(), 1u);
    // A missing key row ends the load with a plain false, and nothing is logged under 1001.
    EXPECT_TRUE(ctx.Events(1001).empty());
}

TEST_F(Characters, SecondCharacterWithTheSameGameIdFailsTheCollection) {
    AddKey(7001, 1234567, 0);
    AddChar(7001, 91830001, "Ilsa Tarn", 0);
    // Both rows would enter the collection as CHAR91830001, and its keys must be unique. Adding
    // the second raises error 457, which is logged and ends the walk with one character held.
    AddChar(7001, 91830001, "Ilsa Again", 0);
    cEVEChars chars(Con());
    EXPECT_FALSE(chars.GetEVEChars("", ""));
    EXPECT_EQ(chars.Collection().Count(), 1u);
    auto errors = Messages(1001);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("cEVEChars:GetEVEChars->457, ", 0), 0u) << errors[0];
}

TEST_F(Characters, LoadingTheFirstOfTwoDefaultCharactersClearsTheSecond) {
    AddKey(7001, 1234567, 0);
    AddKey(7002, 2234567, 0);
    AddChar(7001, 91830001, "Ilsa Tarn", 1);
    AddChar(7001, 91830002, "Beren Coldwater", 1);
    AddChar(7002, 91830003, "Other Account", 1);
    cEVEChars chars(Con());
    ASSERT_TRUE(chars.GetEVEChars("", ""));
    // Row order decides which default survives: 91830001 is loaded first and keeps its flag,
    // 91830002 loses it both in the object and in the table.
    EXPECT_TRUE(chars.Collection().Item("CHAR91830001").DefaultChar());
    EXPECT_FALSE(chars.Collection().Item("CHAR91830002").DefaultChar());
    // the other account keeps its own default
    EXPECT_EQ(Column(kChars, "DefaultChar"), (std::vector<int32_t>{1, 0, 1}));
}

// Clearing a second default character writes while another program holds the
// write lock for a moment: the write waits for it instead of failing at once.
TEST_F(Characters, ClearingADefaultWaitsForAnotherProgramsWriteLock) {
    AddKey(7001, 1234567, 0);
    AddChar(7001, 91830001, "Ilsa Tarn", 1);
    AddChar(7001, 91830002, "Beren Coldwater", 1);
    db::Connection other;
    other.Open(tdb.ConnectionString());
    other.BeginTrans();
    // The write inside the open transaction is what holds the lock until CommitTrans.
    other.Execute("UPDATE qbnav_tEVEAPIKeys SET DefaultAccount = 1;");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.CommitTrans();
    });
    cEVEChars chars(Con());
    const bool loaded = chars.GetEVEChars("", "");
    // Join before asserting: a failed ASSERT_TRUE returns from the test, and destroying a thread
    // that is still joinable calls std::terminate. The thread also uses other by reference, so it
    // must end before that connection goes away.
    release.join();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Column(kChars, "DefaultChar"), (std::vector<int32_t>{1, 0}));
}

TEST_F(Characters, VirtualCharacterCarriesItsRealCharactersInRowOrder) {
    AddKey(7001, 1234567, 0);
    AddKey(7002, 2234567, 0);
    AddChar(7001, 91830001, "Ilsa Tarn", 0);
    AddChar(7002, 91830003, "Other Account", 0);
    AddChar(7001, 91830002, "Beren Coldwater", 0);
    int32_t group = AddChar(7001, 1, "All traders", 0, "1");
    // The links are added in an order that matches neither the game ids nor the character rows, so
    // the expected lists show that the link order counts.
    LinkReal(group, 91830003, 7002);
    LinkReal(group, 91830001, 7001);
    LinkReal(group, 91830002, 7001);
    int32_t empty = AddChar(7001, 2, "Nobody", 0, "1");

    cEVEChar v(Con());
    ASSERT_TRUE(v.Load(group));
    EXPECT_TRUE(v.IsVirtual());
    EXPECT_EQ(v.CharIDList(), "91830003,91830001,91830002");
    // Positions correspond to those in the character id list, and accounts are not made unique, so
    // 7001 appears twice.
    EXPECT_EQ(v.UserIDList(), "7002,7001,7001");
    EXPECT_EQ(v.CharIDListEnclosed(), "(91830003,91830001,91830002)");
    ASSERT_EQ(v.RealChars().Count(), 3u);
    // Positions in the collection start at 1, so this is the first link.
    EXPECT_EQ(v.RealChars().Item(1).EVECharName(), "Other Account");
    // loading again builds the same lists, not longer ones
    ASSERT_TRUE(v.Load(-1));
    // Load with -1 reads the row the object already holds.
    EXPECT_EQ(v.UserIDList(), "7002,7001,7001");
    EXPECT_EQ(v.RealChars().Count(), 3u);

    cEVEChar none(Con());
    // A group without links is a valid character: the load succeeds and the lists are empty.
    ASSERT_TRUE(none.Load(empty));
    EXPECT_EQ(none.CharIDList(), "");
    EXPECT_EQ(none.UserIDList(), "");
    EXPECT_EQ(none.RealChars().Count(), 0u);
}

TEST_F(Characters, DefaultSelectionListsRealCharactersWithAKey) {
    AddKey(7001, 1234567, 0);
    int32_t a = AddChar(7001, 91830001, "Ilsa Tarn", 1);
    AddChar(7001, 5, "Group", 0, "1");
    // This row stores IsVirtual as 0 while the first takes the helper's default, and both count as
    // real.
    int32_t b = AddChar(7001, 91830002, "Beren Coldwater", 0, "0");
    // Each entry is a row ID followed by a comma and 3, and a bar joins the entries. Rows 1 and 3
    // give 1,3|3,3, with the group in row 2 left out.
    EXPECT_EQ(DefaultUpdateCharsText(Con()), std::to_string(a) + ",3|" + std::to_string(b) + ",3");

    // a character that cannot be loaded leaves no selection at all
    int32_t orphan = AddChar(8000, 91830009, "No Key", 0);
    EXPECT_EQ(DefaultUpdateCharsText(Con()), "");
    Con().Execute("DELETE FROM qbnav_tEVEChar WHERE ID = " + std::to_string(orphan) + ";");
    // The orphan is already deleted, so this time the missing keys are the reason for the empty
    // text.
    Con().Execute("DELETE FROM qbnav_tEVEAPIKeys;");
    EXPECT_EQ(DefaultUpdateCharsText(Con()), "");
}

TEST_F(Characters, DefaultAccountAndItsDefaultCharacterBecomeCurrent) {
    AddKey(7001, 1234567, 0);
    AddChar(7001, 91830001, "Ilsa Tarn", 1);
    int32_t keyRow = AddKey(7002, 2234567, 1);
    AddChar(7002, 91830002, "Beren Coldwater", 0);
    int32_t defaultRow = AddChar(7002, 91830003, "Cora Vale", 1);

    cEVEAPIKey key(Con());
    cEVEChar chr(Con());
    // Ilsa Tarn and Cora Vale both carry a default flag, but only Cora belongs to the default
    // account 7002. The account therefore has to be settled before the character.
    LoadDefaultAccount(Con(), key, chr);
    EXPECT_EQ(key.ID(), keyRow);
    EXPECT_EQ(chr.ID(), defaultRow);
    EXPECT_EQ(chr.EVECharName(), "Cora Vale");

    // no default account: nothing becomes current
    Con().Execute("UPDATE qbnav_tEVEAPIKeys SET DefaultAccount = 0;");
    cEVEAPIKey noKey(Con());
    cEVEChar noChar(Con());
    LoadDefaultAccount(Con(), noKey, noChar);
    // ID 0 marks an object that has loaded no row.
    EXPECT_EQ(noKey.ID(), 0);
    EXPECT_EQ(noChar.ID(), 0);
}

TEST_F(Characters, CharInfoNamesTheCharacterItsAccountsAndCorporation) {
    AddKey(7001, 1234567, 0);
    AddKey(7002, 2234567, 0);
    AddChar(7001, 91830001, "Ilsa Tarn", 0);
    AddChar(7002, 91830003, "Other Account", 0);
    int32_t group = AddChar(7001, 1, "All traders", 0, "1");
    LinkReal(group, 91830001, 7001);
    LinkReal(group, 91830003, 7002);
    cEVEChars chars(Con());
    ASSERT_TRUE(chars.GetEVEChars("", ""));
    LogCharInfo(chars);
    auto info = Messages(9001);
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0], "Char Info\r\nCharName: Ilsa Tarn\r\nCharacterID: 91830001\r\n"
                       "EVEUserID: 7001, (7001)\r\nCorpID: 98123456\r\n"
                       "CorpName: Tarn Mercantile Exchange");
    // The third message is the group's: its own account 7001 comes first, then the accounts of its
    // linked characters in brackets.
    EXPECT_NE(info[2].find("EVEUserID: 7001, (7001,7002)\r\n"), std::string::npos) << info[2];
}

TEST_F(Characters, BalanceIsReadFromTheRowOfTheRequestedAccountKey) {
    cEVEChars chars(Con(), "http://127.0.0.1:1");
    // The account ids 1, 2 and 6 differ from the account keys 1000, 1001 and 1005, so a lookup by
    // the wrong attribute would find no row.
    const std::string corp =
        "<?xml version='1.0'?><eveapi version='2'><currentTime>2012-10-05 15:00:00</currentTime>"
        "<result><rowset name='accounts' key='accountID' columns='accountID,accountKey,balance'>"
        "<row accountID='1' accountKey='1000' balance='1250000000.00'/>"
        "<row accountID='2' accountKey='1001' balance='345678901.23'/>"
        "<row accountID='6' accountKey='1005' balance='2500000.50'/>"
        "</rowset></result><cachedUntil>2012-10-05 16:00:00</cachedUntil></eveapi>";
    struct Case {
        const char* what;
        std::string xml;
        int32_t accountKey;
        const char* balance;
    };
    for (const auto& [what, xml, accountKey, balance] : {
             Case{"first division", corp, 1000, "1250000000"},
             Case{"later division", corp, 1005, "2500000.5"},
             Case{"division not in the document", corp, 1006, "0"},
             Case{"not XML", "<eveapi><result>", 1000, "0"},
             Case{"no rowset", "<eveapi><result/></eveapi>", 1000, "0"},
             Case{"empty rowset", "<eveapi><result><rowset/></result></eveapi>", 1000, "0"},
             Case{"error document",
                  "<eveapi><error code='203'>Authentication failure.</error>"
                  "</eveapi>",
                  1000, "0"},
         }) {
        // The text of an amount drops trailing zeros, so 2500000.50 reads 2500000.5. A result of 0
        // can mean an empty wallet as well as a document without the requested row.
        EXPECT_EQ(chars.ParseXML(xml, accountKey).ToString(), balance) << what;
    }
}

TEST_F(Characters, VirtualCharacterNeverAsksForABalance) {
    AddKey(7001, 1234567, 0);
    int32_t group = AddChar(7001, 1, "All traders", 0, "1");
    cEVEChar v(Con());
    ASSERT_TRUE(v.Load(group));
    cEVEAPIKey key(Con());
    ASSERT_TRUE(key.LoadByEVEUserID(7001));
    cEVEChars chars(Con(), "http://127.0.0.1:1");
    EXPECT_EQ(chars.GetWalletBalance(&key, &v, 1, 1000), Money());
    EXPECT_EQ(chars.GetWalletBalance(&key, &v, 2, 1000), Money());
    EXPECT_EQ(chars.GetWalletBalance(&key, nullptr, 1, 1000), Money());
    // The empty cache table shows that no answer was stored, neither for the group nor for the
    // null character.
    EXPECT_EQ(Count("qbnav_tXMLCache"), 0);
}

} // namespace
