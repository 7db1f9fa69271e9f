// The update cycle against the sandbox: the steps per character and selection,
// Pause, the pause between cycles, the price and reference section, the cache
// between cycles, and what the cycle does when keys, server or database fail.
#include "cycle/CycleFixture.h"

#include "cycle/Leases.h"
#include "platform/Ini.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "support/PgCluster.h"
#include "support/TestApi.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace {

const std::vector<std::string> kSection = {
    "All characters - EVE Central",          "All characters - EVE Marketdata",
    "All characters - Market aggregates",    "All characters - ESI market prices",
    "All characters - EVE API descriptions", "All characters - (Player build) Outposts"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The kind steps of one character in cycle order for personal and corporation data.
std::vector<std::string> KindSteps(const std::string& charText, bool personal, bool corporation) {
    std::vector<std::string> out;
    for (const char* kind : {"Wallet transactions", "Wallet journal", "Market orders", "Assets"}) {
        if (personal) out.push_back(charText + " - " + kind + " - Personal");
        if (corporation) out.push_back(charText + " - " + kind + " - Corporation");
    }
    return out;
}

size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

} // namespace

class SelectionTest : public CycleTest, public testing::WithParamInterface<int> {};

TEST_P(SelectionTest, TheSelectionDecidesThePersonalAndCorporationSteps) {
    const int flags = GetParam();
    const bool personal = flags == 1 || flags == 3, corporation = flags == 2 || flags == 3;
    // Beren is not in the selection: balances only
    Start("1," + std::to_string(flags));
    TickAt(now_);

    const std::vector<std::string> kinds = KindSteps(kIlsa, personal, corporation);
    EXPECT_EQ(view_.history, Joined(kinds, kSection));
    EXPECT_EQ(view_.downloadCount, static_cast<int32_t>(kinds.size()));

    // on a server database the corporation's downloads are one member's: once
    // Ilsa has them all, Beren reads no corporation balance; and the instance
    // names itself and its share of the characters
    const bool server = TestsUsePostgres();
    const bool corporationByIlsa = server && corporation;
    std::vector<std::string> logged;
    if (server)
        logged.push_back("Instance " + leases::InstanceIdentity() +
                         ": characters and hourly steps are claimed through leases of 600 s");
    logged.push_back(std::string(kIlsa) + " - Wallet balance - Personal");
    logged.push_back(std::string(kIlsa) + " - Wallet balance - Corporation");
    logged = Joined(logged, kinds);
    logged.push_back(std::string(kBeren) + " - Wallet balance - Personal");
    if (!corporationByIlsa)
        logged.push_back(std::string(kBeren) + " - Wallet balance - Corporation");
    if (server)
        logged.push_back("2 characters claimed here, 0 held by another instance or done within "
                         "the pause");
    // the step lines, without the cache's notes on copies it served
    std::vector<std::string> steps = Messages(logevent::InfoMsg);
    steps.erase(
        std::remove_if(steps.begin(), steps.end(),
                       [](const std::string& m) { return m.rfind("From the cache", 0) == 0; }),
        steps.end());
    EXPECT_EQ(steps, Joined(logged, kSection));

    EXPECT_EQ(CountContaining(view_.status, std::string("Downloading ") + kIlsa +
                                                " - Wallet transaction - Personal ..."),
              personal ? 1u : 0u);
    EXPECT_EQ(CountContaining(view_.status,
                              std::string("Downloading ") + kIlsa + " - Assets - Corporation ..."),
              corporation ? 1u : 0u);
    const std::vector<std::string> requests = SandboxRequests();
    EXPECT_EQ(CountContaining(requests, "/char/AssetList.xml.aspx"), personal ? 1u : 0u);
    EXPECT_EQ(CountContaining(requests, "/corp/WalletJournal.xml.aspx"), corporation ? 1u : 0u);

    ASSERT_EQ(view_.balances.size(), 2u);
    EXPECT_EQ(view_.balances[1].charText, kIlsa);
    EXPECT_EQ(view_.balances[1].personal, "184,236,512.47 ISK");
    EXPECT_EQ(view_.balances[1].corporation, "1,613,178,901.73 ISK");
    EXPECT_EQ(view_.balances[2].personal, "27,450,000.00 ISK");
    EXPECT_EQ(view_.balances[2].corporation, corporationByIlsa ? "" : "1,613,178,901.73 ISK");
    // the seven corporation wallets are one document
    EXPECT_EQ(CountContaining(requests, "/corp/AccountBalance.xml.aspx"), 1u);

    EXPECT_EQ(run_.State, RunState::Idle);
    EXPECT_EQ(run_.Command, RunCommand::Run);
    const std::string idle = "Idle ... next update at " + now_.AddMinutes(5).FormatGeneral();
    EXPECT_EQ(view_.charText, idle);
    EXPECT_EQ(view_.apiText, idle);
}

INSTANTIATE_TEST_SUITE_P(Flags, SelectionTest, testing::Values(0, 1, 2, 3));

// A member whose selection leaves the corporation out does not keep its
// downloads from the member whose selection has them.
TEST_F(CycleTest, TheCorporationsDownloadsComeThroughTheMemberWhoseSelectionHasThem) {
    Start("1,1|2,3");
    TickAt(now_);
    EXPECT_EQ(
        view_.history,
        Joined(Joined(KindSteps(kIlsa, true, false), KindSteps(kBeren, true, true)), kSection));
    EXPECT_EQ(CountContaining(SandboxRequests(), "/corp/WalletJournal.xml.aspx"), 1u);
    EXPECT_EQ(view_.balances[2].corporation, "1,613,178,901.73 ISK");
    EXPECT_EQ(Cycle().LastCycleDownloads().failed, 0);
}

TEST_F(CycleTest, KindsAndSectionStepsWhoseFlagIsOffAreLeftOut) {
    Start("1,3|2,1", {{"Tarnfetch", "UpdateFlag2", "0"},
                      {"Tarnfetch", "UpdateFlag0", "0"},
                      {"Tarnfetch", "UpdateFlag5", "0"},
                      {"Tarnfetch", "UpdateFlag6", "0"}});
    TickAt(now_);
    EXPECT_EQ(view_.history,
              (std::vector<std::string>{std::string(kIlsa) + " - Wallet transactions - Personal",
                                        std::string(kIlsa) + " - Wallet transactions - Corporation",
                                        std::string(kIlsa) + " - Market orders - Personal",
                                        std::string(kIlsa) + " - Market orders - Corporation",
                                        std::string(kBeren) + " - Wallet transactions - Personal",
                                        std::string(kBeren) + " - Market orders - Personal",
                                        "All characters - EVE Marketdata",
                                        "All characters - Market aggregates",
                                        "All characters - ESI market prices",
                                        "All characters - (Player build) Outposts"}));
    EXPECT_EQ(CountContaining(SandboxRequests(), "/eve/RefTypes.xml.aspx"), 0u);
}

TEST_F(CycleTest, AllFlagsOffFetchBalancesOnlyAndTheSectionOnlyRecordsItsTime) {
    std::vector<IniSetting> off;
    for (int i = 0; i < kUpdateFlagCount; ++i)
        off.push_back({"Tarnfetch", "UpdateFlag" + std::to_string(i), "0"});
    Start("1,3|2,3", off);
    TickAt(now_);
    EXPECT_TRUE(view_.history.empty());
    EXPECT_EQ(view_.balances.size(), 2u);
    EXPECT_EQ(SandboxRequests().size(), 3u); // two personal balances, one corporation document
    EXPECT_EQ(Cycle().LastPriceRun(), now_);
}

TEST_F(CycleTest, VirtualCharactersAreSkipped) {
    Prepare("1,3|2,3");
    Con().Execute("UPDATE qbnav_tEVEChar SET IsVirtual = 1 WHERE ID = 1;");
    Init();
    TickAt(now_);
    // the virtual character at position 1 leaves its row out; Beren keeps position 2
    ASSERT_EQ(view_.balances.size(), 1u);
    EXPECT_EQ(view_.balances.begin()->first, 2);
    EXPECT_EQ(view_.history, Joined(KindSteps(kBeren, true, true), kSection));
    EXPECT_EQ(CountContaining(SandboxRequests(), "characterID=" + std::string(kCharacter1)), 0u);
}

TEST_F(CycleTest, PauseDuringADownloadEndsTheCycleAtTheNextStopCheckInactive) {
    Start("1,3|2,3");
    onDownload = [this](const std::string& path) {
        if (path == "/char/WalletJournal.xml.aspx") controller_->OnActionClick();
    };
    TickAt(now_);

    // the paused step finishes; nothing after the stop check runs
    EXPECT_EQ(view_.history,
              (std::vector<std::string>{std::string(kIlsa) + " - Wallet transactions - Personal",
                                        std::string(kIlsa) + " - Wallet transactions - Corporation",
                                        std::string(kIlsa) + " - Wallet journal - Personal"}));
    EXPECT_EQ(view_.balances.size(), 1u);
    EXPECT_EQ(run_.State, RunState::Idle);
    EXPECT_EQ(run_.Command, RunCommand::Pause);
    ExpectActive(false);
    EXPECT_EQ(Cycle().LastPriceRun(), DateTime());

    onDownload = {};
    controller_->OnActionClick();
    EXPECT_EQ(run_.Command, RunCommand::Run);
    ExpectActive(true);
    TickAt(now_.AddMinutes(6));
    // the stop gave the corporation back: Ilsa does it; on a server database
    // Beren then leaves it to her
    EXPECT_EQ(view_.history.size(), 3u + (TestsUsePostgres() ? 12u : 16u) + kSection.size());
}

TEST_F(CycleTest, StartedNotActiveTheFirstTickAsksForOnePersonalBalanceAndStops) {
    Start("1,3|2,3", {}, /*notActive=*/true);
    ExpectActive(false);
    EXPECT_EQ(run_.Command, RunCommand::Pause);

    TickAt(now_);
    EXPECT_EQ(view_.steps.front(), std::string(kIlsa) + " | Wallet balance - Personal");
    // the transport aborts at its first stop check under Pause (the request may
    // or may not have reached the server by then): no document, no balance
    ASSERT_EQ(view_.balances.size(), 1u);
    EXPECT_EQ(view_.balances[1].personal, "n/a");
    EXPECT_EQ(view_.balances[1].corporation, "");
    EXPECT_TRUE(view_.history.empty());
    EXPECT_EQ(run_.State, RunState::Idle);
    ExpectActive(false);
}

TEST_F(CycleTest, ThePriceSectionRunsFirstAndThenAfterMoreThanOneHourChange) {
    Start("");
    const DateTime start = now_; // half a minute past the hour
    const auto sectionRuns = [this] {
        return std::count(view_.history.begin(), view_.history.end(), kSection[0]);
    };
    TickAt(start);
    EXPECT_EQ(sectionRuns(), 1);
    TickAt(start.AddMinutes(6));
    EXPECT_EQ(sectionRuns(), 1);
    TickAt(start.AddMinutes(115)); // one hour change
    EXPECT_EQ(sectionRuns(), 1);
    TickAt(start.AddMinutes(121)); // two hour changes
    EXPECT_EQ(sectionRuns(), 2);
    EXPECT_EQ(Cycle().LastPriceRun(), start.AddMinutes(121));
}

TEST_F(CycleTest, ThePriceStepsValueEveryAssetTypeFromEachService) {
    Prepare("");
    ini::WriteText("EVEApi", "ECBaseURL", sandbox_->BaseUrl(), App().INIPath());
    ini::WriteText("EVEApi", "EMBaseURL", sandbox_->BaseUrl(), App().INIPath());
    for (int type : {34, 35, 587, 27})
        Con().Execute("INSERT INTO qbnav_tAssets (itemID, typeID, characterID, CharOrCorp) "
                      "VALUES (" +
                      std::to_string(5000 + type) + ", " + std::to_string(type) + ", " +
                      kCharacter1 + ", 1);");
    Init();
    TickAt(now_);

    EXPECT_EQ(CountContaining(SandboxRequests(), "/api/marketstat"), 1u);
    EXPECT_EQ(CountContaining(SandboxRequests(), "/api/item_prices.xml?email="), 1u);
    auto rows = [this](const std::string& where) {
        auto rs =
            Con().OpenRecordset("SELECT COUNT(*) AS N FROM qbnav_tItemValue WHERE " + where + ";");
        return rs->Field("N").ToLong();
    };
    // every priced type gets its six values from each service; the office (27) has no price
    EXPECT_EQ(rows("ValueSource = 1"), 18);
    EXPECT_EQ(rows("ValueSource = 2"), 18);
    EXPECT_EQ(rows("typeID = 27"), 0);
    EXPECT_EQ(rows("typeID = 587 AND ValueSource = 2 AND ItemValue = 409750"), 6);
    // the live sources: the aggregates of the region, ESI's average prices
    EXPECT_EQ(CountContaining(SandboxRequests(), "\t/aggregates/?region=10000002&types="), 1u);
    EXPECT_EQ(CountContaining(SandboxRequests(), "\t/markets/prices\t"), 1u);
    EXPECT_EQ(rows("ValueSource = 3"), 18);
    EXPECT_EQ(rows("ValueSource = 4"), 6);
    EXPECT_EQ(rows("typeID = 587 AND ValueSource = 3 AND ValueType = 0 AND ItemValue = 409750"), 1);
    EXPECT_EQ(rows("typeID = 587 AND ValueSource = 4 AND ItemValue = 412000.5"), 2);
}

TEST_F(CycleTest, PauseAfterAPriceStepsHistoryEntryAsksTheServiceNothing) {
    Prepare("");
    ini::WriteText("EVEApi", "ECBaseURL", sandbox_->BaseUrl(), App().INIPath());
    Con().Execute("INSERT INTO qbnav_tAssets (itemID, typeID, characterID, CharOrCorp) VALUES "
                  "(5034, 34, 91830001, 1);");
    Init();
    view_.onHistory = [this](const std::string& entry) {
        if (entry == kSection[0]) run_.Command = RunCommand::Pause;
    };
    TickAt(now_);
    EXPECT_EQ(view_.history, std::vector<std::string>{kSection[0]});
    EXPECT_EQ(CountContaining(SandboxRequests(), "/api/"), 0u);
    ExpectActive(false);
}

TEST_F(CycleTest, TheNextCycleWaitsQueryPauseAndFindsItsDocumentsInTheCache) {
    Start("1,3");
    TickAt(now_);
    const DateTime end = now_;
    const size_t steps = view_.steps.size(), requests = SandboxRequests().size();
    EXPECT_EQ(Cycle().LastCycleEnd(), end);

    TickAt(end.AddMinutes(5)); // not later than the end + QueryPause
    EXPECT_EQ(view_.steps.size(), steps);

    TickAt(end.AddMinutes(5).AddSeconds(1));
    EXPECT_GT(view_.steps.size(), steps);
    EXPECT_EQ(view_.history.size(), 2 * 8u + kSection.size());
    // balances, kinds and the section's documents are all still valid
    EXPECT_EQ(SandboxRequests().size(), requests);
    EXPECT_EQ(view_.balances[1].personal, "184,236,512.47 ISK");
}

TEST_F(CycleTest, ATickDuringACycleReturnsAtOnce) {
    Start("1,1");
    int nested = 0;
    onDownload = [&](const std::string&) {
        const size_t before = view_.steps.size();
        controller_->OnTaskTick();
        nested += view_.steps.size() == before ? 1 : 0;
    };
    TickAt(now_);
    EXPECT_EQ(nested, 4);
    EXPECT_EQ(run_.State, RunState::Idle);
}

TEST_F(CycleTest, ACharacterWhoseKeyRowIsGoneGetsItsStepsWithoutRequests) {
    Start("1,3");
    Con().Execute("DELETE FROM qbnav_tEVEAPIKeys;");
    TickAt(now_);
    EXPECT_EQ(view_.balances[1].personal, "n/a");
    EXPECT_EQ(view_.balances[1].corporation, "n/a");
    EXPECT_EQ(view_.history, Joined(KindSteps(kIlsa, true, true), kSection));
    for (const std::string& r : SandboxRequests())
        EXPECT_NE(r.find("/eve/"), std::string::npos) << r;
    EXPECT_EQ(run_.State, RunState::Idle);
    EXPECT_EQ(run_.Command, RunCommand::Run);

    const size_t history = view_.history.size();
    TickAt(now_.AddMinutes(6));
    EXPECT_EQ(view_.history.size(), history + 8);
}

TEST_F(CycleTest, AKeyTheServerRefusesGivesNoBalanceAndTheCycleGoesOn) {
    Start("1,1");
    Con().Execute("UPDATE qbnav_tEVEAPIKeys SET vCodeChar = 'not-the-code';");
    TickAt(now_);
    EXPECT_EQ(view_.balances[1].personal, "n/a");
    EXPECT_EQ(view_.balances[1].corporation, "1,613,178,901.73 ISK");
    EXPECT_EQ(view_.history, Joined(KindSteps(kIlsa, true, false), kSection));
    const std::vector<std::string> errors = Messages(logevent::XMLError);
    EXPECT_GE(CountContaining(errors, "EVE API Error: 203"), 5u);
    for (const std::string& e : errors)
        EXPECT_EQ(e.find("not-the-code"), std::string::npos) << e;
    EXPECT_EQ(run_.State, RunState::Idle);
}

TEST_F(CycleTest, AServerThatGoesAwayMidCycleFailsTheRestAndTheNextTickTriesAgain) {
    Start("1,3|2,3");
    onDownload = [this](const std::string& path) {
        if (path == "/char/WalletJournal.xml.aspx" && sandbox_) sandbox_->Stop();
    };
    TickAt(now_);
    // every step still runs; Beren's balances and the section cannot be fetched
    EXPECT_EQ(
        view_.history,
        Joined(Joined(KindSteps(kIlsa, true, true), KindSteps(kBeren, true, true)), kSection));
    EXPECT_EQ(view_.balances[2].personal, "n/a");
    EXPECT_EQ(run_.State, RunState::Idle);
    EXPECT_EQ(run_.Command, RunCommand::Run);
    const size_t failures = Messages(logevent::XMLError).size();
    EXPECT_GE(failures, 10u);

    TickAt(now_.AddMinutes(6));
    EXPECT_GT(Messages(logevent::XMLError).size(), failures);
    EXPECT_EQ(run_.State, RunState::Idle);
}

TEST_F(CycleTest, ADatabaseLockedByAnotherProgramIsLoggedAndTheNextTickStoresAgain) {
    SKIP_UNLESS_SQLITE(); // a lock of the whole file: the server locks rows
    Start("1,1");
    // short waits for the lock, and another program holding the write lock
    const std::string connection = App().Connection();
    App().DBCon.Close();
    App().DBCon.Open(connection + ";Busy Timeout=50");
    db::Connection other;
    other.Open(connection);
    other.ExecuteNative("BEGIN IMMEDIATE;");

    TickAt(now_);
    EXPECT_EQ(view_.history, Joined(KindSteps(kIlsa, true, false), kSection));
    EXPECT_FALSE(Messages(logevent::DBError).empty());
    EXPECT_EQ(run_.State, RunState::Idle);
    // balances that could not be read are no numbers
    EXPECT_EQ(view_.balances[1].personal, "n/a");
    EXPECT_EQ(view_.balances[1].corporation, "n/a");
    EXPECT_GT(Cycle().LastCycleDownloads().failed, 0);
    auto count = [this] {
        auto rs = Con().OpenRecordset("SELECT COUNT(*) AS N FROM qbnav_tXMLCache;");
        return rs->Field("N").ToLong();
    };
    EXPECT_EQ(count(), 0);

    other.ExecuteNative("ROLLBACK;");
    TickAt(now_.AddMinutes(6));
    EXPECT_GT(count(), 0);
    EXPECT_EQ(view_.balances[1].personal, "184,236,512.47 ISK");
    EXPECT_EQ(view_.balances[1].corporation, "1,613,178,901.73 ISK");
    EXPECT_EQ(Cycle().LastCycleDownloads().failed, 0);
}

// The seven divisions of a corporation come from one answer: one request per
// character and cycle, also when that request fails.
TEST_F(CycleTest, TheCorporationBalanceIsOneRequestPerCharacter) {
    Start("");
    TickAt(now_);
    auto corpRequests = [this] {
        size_t n = 0;
        for (const std::string& r : SandboxRequests())
            n += r.find("/corp/AccountBalance.xml.aspx") != std::string::npos;
        return n;
    };
    // both characters share the corporation key: the second is served from the cache
    EXPECT_EQ(corpRequests(), 1u);
    EXPECT_EQ(view_.balances[2].corporation, "1,613,178,901.73 ISK");

    Con().Execute("DELETE FROM qbnav_tXMLCache;");
    Con().Execute("UPDATE qbnav_tEVEAPIKeys SET vCodeCorp = 'not-the-code';");
    TickAt(now_.AddMinutes(6));
    EXPECT_EQ(corpRequests(), 3u);
    EXPECT_EQ(view_.balances[2].corporation, "n/a");
    EXPECT_EQ(Cycle().LastCycleDownloads().failed, 2);
}

// On a server database a download that outlasts the lease keeps the
// character: another instance trying for it meanwhile finds it held.
TEST_F(CycleTest, ADownloadLongerThanTheLeaseKeepsTheCharacterFromAnotherInstance) {
    using namespace std::chrono_literals;
    if (!TestsUsePostgres()) GTEST_SKIP() << "the leases of a server database";
    Prepare("1,1", {{"Database", "LeaseSeconds", "2"}, {"EVEApi", "XMLReceiveTO", "30"}},
            "/char/WalletJournal.xml.aspx delay 5000 first 1\n");
    // the clock walks on while the answer is held
    const DateTime start = now_;
    const auto started = std::chrono::steady_clock::now();
    platform::SetClock([start, started] {
        return start.AddSeconds(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    });
    Init();
    const int32_t ilsa = static_cast<int32_t>(
        Con()
            .OpenRecordset("SELECT ID FROM qbnav_tEVEChar WHERE EVECharName = 'Ilsa Tarn';")
            ->Field("ID")
            .ToLong());
    db::Connection otherConnection;
    otherConnection.Open(App().Connection());
    leases::Leases other(otherConnection, 2, "other-host pid 2");
    std::future<leases::Claim> tried;
    onDownload = [&](const std::string& path) {
        if (path != "/char/WalletJournal.xml.aspx" || tried.valid()) return;
        // well past the lease's end, while the answer is still held
        tried = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(3500ms);
            return other.Take(leases::CharacterKey(ilsa), leases::DoneWithin(300));
        });
    };
    controller_->OnTaskTick();
    onDownload = {};
    ASSERT_TRUE(tried.valid());
    EXPECT_EQ(tried.get(), leases::Claim::Elsewhere);
    EXPECT_EQ(Cycle().LastCycleDownloads().failed, 0) << Cycle().LastCycleDownloads().firstFailure;
    EXPECT_EQ(CountContaining(Messages(logevent::ApplicationError), "took the character over"), 0u);
    auto rs = Con().OpenRecordset("SELECT Holder, LastHolder FROM qbnav_tLease WHERE LeaseKey = '" +
                                  leases::CharacterKey(ilsa) + "';");
    EXPECT_TRUE(rs->Field("Holder").IsNull());
    EXPECT_EQ(rs->Field("LastHolder").ToString(), leases::InstanceIdentity());
}

// Copies of requests that are never made again (old wallet pages) go at the
// daily log change once their validity ended more than 7 days ago.
TEST_F(CycleTest, TheDailyChangeDeletesCopiesExpiredMoreThanSevenDaysAgo) {
    Start("");
    auto store = [this](const std::string& url, double daysAgo) {
        cXMLCacheFile cache(Con(), TestApi());
        cache.SetURL(url);
        cache.SetXMLFile("<eveapi/>");
        cache.SetXMLQueryType(3);
        cache.SetDateCachedUntil(now_.AddDays(-daysAgo));
        ASSERT_TRUE(cache.Save());
    };
    store("http://old/page?fromID=1", 8);
    store("http://recent/page?fromID=2", 6);
    auto urls = [this] {
        std::vector<std::string> out;
        auto rs =
            Con().OpenRecordset("SELECT URL FROM qbnav_tXMLCache WHERE URL LIKE 'http://%/page%' "
                                "ORDER BY URL;");
        for (; !rs->IsEOF(); rs->MoveNext())
            out.push_back(rs->Field("URL").ToString());
        return out;
    };
    TickAt(now_); // the same day: nothing goes
    EXPECT_EQ(urls().size(), 2u);
    App().SetStartupDateTime(now_.AddDays(-1));
    TickAt(now_.AddMinutes(6));
    EXPECT_EQ(urls(), std::vector<std::string>{"http://recent/page?fromID=2"});
}
