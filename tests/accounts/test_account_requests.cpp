// The account requests against the sandbox, through the real XML cache and
// transport: balances, the account status, the character list refresh and the
// member tracking import.
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "accounts/cEVEMembers.h"
#include "shell/cApplication.h"

#include "support/SandboxProcess.h"
#include "support/TestApplication.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class AccountRequests : public ::testing::Test {
protected:
    // The order of the members matters: the sandbox needs the log path from ctx_, the application
    // needs the address of the running sandbox, and key_ needs the application's connection. The
    // key is filled in memory and not saved, and the tests pass it to the requests directly.
    AccountRequests()
        : sandbox_(fs::path(TARNFETCH_FIXTURES) / "sandbox",
                   {"--request-log", ctx_.PathOf("requests.log")}),
          app_(ctx_, {{"EVEApi", "EVEApiBaseURL", sandbox_.BaseUrl()},
                      {"EVEApi", "XMLConnectTO", "5"},
                      {"EVEApi", "XMLReceiveTO", "5"}}),
          key_(app_.Con()) {
        key_.SetEVEuserID(7001);
        key_.SetkeyIDChar(1234567);
        key_.SetvCodeChar("vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA");
        key_.SetkeyIDCorp(2345678);
        key_.SetvCodeCorp("Hq4Lw8Nc2Vx6Rb0Tz3Mk7Pf1Jd5Gs9YaEu4Io8Ct2Wn6Xh0Qm3Lv7Bp1Kr5Fz9Sj");
    }

    // Builds a character in memory without storing a row, so the character table holds only what a
    // request inserts.
    cEVEChar Character(int32_t charID, bool isVirtual = false) {
        cEVEChar c(app_.Con());
        c.SetEVEuserID(7001);
        c.SetEVEcharID(charID);
        c.SetEVECorpID(98123456);
        c.SetEVECorpName("Tarn Mercantile Exchange");
        c.SetIsVirtual(isVirtual ? 1 : 0);
        return c;
    }

    // Counts what reached the sandbox according to its log; an answer taken from the stored copy
    // adds nothing, which is how the tests tell a download from a cache hit.
    int Requests(const std::string& path) const {
        return CountSandboxRequests(ctx_.PathOf("requests.log"), path);
    }

    TestContext ctx_;
    SandboxProcess sandbox_;
    TestApplication app_;
    cEVEAPIKey key_;
};

TEST_F(AccountRequests, BalancesOfTheCharacterAndTheSevenCorporationDivisions) {
    cEVEChars chars(app_.Con()); // the configured base URL
    cEVEChar ilsa = Character(91830001), beren = Character(91830002);
    EXPECT_EQ(chars.GetWalletBalance(&key_, &ilsa, 1, 1000).ToString(), "184236512.47");
    EXPECT_EQ(chars.GetWalletBalance(&key_, &beren, 1, 1000).ToString(), "27450000");
    // a personal wallet has only division 1000
    EXPECT_EQ(chars.GetWalletBalance(&key_, &ilsa, 1, 1001), Money());

    // Adding up the divisions checks seven answers with one figure; a division read twice or left
    // out would change the sum.
    Money corp;
    for (int32_t division = 1000; division <= 1006; ++division)
        corp += chars.GetWalletBalance(&key_, &ilsa, 2, division);
    EXPECT_EQ(corp.ToString(), "1613178901.73");
    // One request for each of the two characters: asking for division 1001 above sent no third
    // one.
    EXPECT_EQ(Requests("/char/AccountBalance.xml.aspx"), 2);
    EXPECT_EQ(Requests("/corp/AccountBalance.xml.aspx"), 1); // six answers from the stored copy

    // A virtual character gets a zero balance without a request, so the count below is still 1.
    cEVEChar group = Character(1, true);
    EXPECT_EQ(chars.GetWalletBalance(&key_, &group, 2, 1000), Money());
    EXPECT_EQ(Requests("/corp/AccountBalance.xml.aspx"), 1);
}

TEST_F(AccountRequests, RefusedKeyReadsAsZeroBalanceAndRefreshChangesNothing) {
    // Must come before the first request, because the code is part of what the key sends.
    key_.SetvCodeChar("WrongCode");
    cEVEChars chars(app_.Con());
    cEVEChar ilsa = Character(91830001);
    EXPECT_EQ(chars.GetWalletBalance(&key_, &ilsa, 1, 1000), Money());
    CharacterListResult r = chars.RefreshCharacters(key_);
    EXPECT_FALSE(r.ok);
    // The problem text names the character key ID, not the user ID 7001.
    EXPECT_EQ(r.problem, "no character list from the game API for key 1234567");
    auto rs = app_.Con().OpenRecordset("SELECT COUNT(*) AS n FROM qbnav_tEVEChar;");
    EXPECT_EQ(rs->Field("n").ToLong(), 0);
}

TEST_F(AccountRequests, CharacterListAccountStatusAndMemberTracking) {
    cEVEChars chars(app_.Con());
    CharacterListResult list = chars.RefreshCharacters(key_);
    ASSERT_TRUE(list.ok) << list.problem;
    // Both characters count as inserted because the fixture stored none beforehand.
    EXPECT_EQ(list.inserted, 2);

    AccountStatus status;
    cEVEChar ilsa = Character(91830001);
    ASSERT_TRUE(chars.GetAccountStatus(key_, ilsa, status));
    EXPECT_EQ(status.createDateText, "2009-04-18 15:19:00");
    EXPECT_EQ(status.logonCount, 1834);
    EXPECT_EQ(status.logonMinutes, 160527);
    EXPECT_GT(status.paidUntil, status.createDate);
    // The same key that just succeeded fails for a virtual character, so the refusal depends on
    // the character alone.
    EXPECT_FALSE(chars.GetAccountStatus(key_, Character(1, true), status));

    cEVEMembers members(app_.Con());
    MemberListResult r = members.ImportMemberTracking(key_, ilsa);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.inserted, 2);
    // The name is found by character ID after the import, and the count below shows that the
    // lookup sent no second request.
    EXPECT_EQ(members.GetCharacterNameByID(91830002), "Beren Coldwater");
    EXPECT_EQ(Requests("/corp/MemberTracking.xml.aspx"), 1);
}

} // namespace
