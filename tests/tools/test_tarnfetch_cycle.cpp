// End to end: the real tarnfetch runs its update cycle against the sandbox
// with a database that tarnlog-db prepared, and stays the only instance.
#include "platform/Database.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kVCode = "vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA";
const char* const kCorpVCode = "Hq4Lw8Nc2Vx6Rb0Tz3Mk7Pf1Jd5Gs9YaEu4Io8Ct2Wn6Xh0Qm3Lv7Bp1Kr5Fz9Sj";

class CycleProgram : public ::testing::Test {
protected:
    // A sandbox over a copy of the demo data (with the faults given), an INI
    // file pointing at it, a database with the demo key and its characters.
    void Prepare(const std::string& faults = "") {
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        fs::create_directories(dir_ / "home");
        CopyFixtureTree(std::string(TARNFETCH_FIXTURES) + "/sandbox", dir_ / "sandbox");
        sandbox_ = std::make_unique<SandboxProcess>(
            dir_ / "sandbox",
            std::vector<std::string>{"--request-log", (dir_ / "requests.log").string()});
        ini_ = (dir_ / "Tarnlog.ini").string();
        // the price services too: once assets are stored, the cycle asks them for values
        WriteFileText(ini_, "[EVEApi]\nEVEApiBaseURL=" + sandbox_->BaseUrl() + "\nECBaseURL=" +
                                sandbox_->BaseUrl() + "\nEMBaseURL=" + sandbox_->BaseUrl() +
                                "\nMarketAggregatesURL=" + sandbox_->BaseUrl() +
                                "/aggregates/\n[ESI]\nESIBaseURL=" + sandbox_->BaseUrl() + "\n");
        Tool({"init"});
        Tool({"add-key", "--keyid=1234567", std::string("--vcode=") + kVCode,
              "--corp-keyid=2345678", std::string("--corp-vcode=") + kCorpVCode, "--default"});
        Tool({"refresh-chars"});
        WriteFileText(dir_ / "sandbox" / "faults.txt", faults);
        // the tool's own requests are not the program's business
        requestsBefore_ = ReadFileText(dir_ / "requests.log").size();
    }
    // The sandbox's request log since Prepare.
    std::string Requests() const {
        return ReadFileText(dir_ / "requests.log").substr(requestsBefore_);
    }
    ChildProcess::Env Env() const {
        return {{"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                {"HOME", (dir_ / "home").string()}};
    }
    void Tool(std::vector<std::string> args) {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath("tarnlog-db"));
        ProgramResult r = RunToEnd(args, Env(), dir_ / "out");
        ASSERT_EQ(r.status, 0) << args[2] << ": " << r.out << r.err;
    }
    std::vector<std::string> Tarnfetch(std::vector<std::string> args) const {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath("tarnfetch"));
        return args;
    }
    long CachedDocuments() {
        db::Connection con;
        con.Open(db::ConnectionStringForFile((dir_ / "data" / "Tarnlog" / "Tarnlog.db").string()));
        auto rs = con.OpenRecordset("SELECT COUNT(*) AS N FROM qbnav_tXMLCache;");
        return rs->Field("N").ToLong();
    }
    std::string LogText() const {
        std::string all;
        for (const auto& e : fs::directory_iterator(dir_ / "data" / "Tarnlog" / "LOGS"))
            all += ReadFileText(e.path());
        return all;
    }

    // Waits at most 20 s for the sandbox to have answered a request for path.
    bool WaitForRequest(const std::string& path) const {
        for (int i = 0; i < 400; ++i) {
            if (Requests().find(path) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    TempDir dir_;
    std::unique_ptr<SandboxProcess> sandbox_;
    std::string ini_;
    size_t requestsBefore_ = 0;
};

} // namespace

TEST_F(CycleProgram, OneCycleFillsTheBalancesAndTheCache) {
    Prepare();
    ProgramResult r = RunToEnd(Tarnfetch({"--headless", "--once"}), Env(), dir_ / "out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Wallet balance personal: 1 Ilsa Tarn, Tarn Mercantile Exchange: "
                         "184,236,512.47 ISK\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Wallet balance corporation: 2 Beren Coldwater, Tarn Mercantile "
                         "Exchange: 1,613,178,901.73 ISK\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("History: "), std::string::npos);
    EXPECT_NE(r.out.find("Current Character: Idle ... next update at "), std::string::npos);
    EXPECT_GE(CachedDocuments(), 5);
    EXPECT_NE(LogText().find("Ilsa Tarn, Tarn Mercantile Exchange - Wallet balance - Personal"),
              std::string::npos);

    // a second run finds every document still valid
    const std::string requests = Requests();
    EXPECT_NE(requests.find("/corp/AccountBalance.xml.aspx"), std::string::npos) << requests;
    ProgramResult again = RunToEnd(Tarnfetch({"--headless", "--once"}), Env(), dir_ / "out");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Requests(), requests);
    EXPECT_NE(again.out.find("184,236,512.47 ISK"), std::string::npos);
}

// A cycle with nobody to walk says how to get the characters, once a run.
TEST_F(CycleProgram, ACycleWithoutCharactersSaysHowToGetThem) {
    Prepare();
    Tool({"delete-character", "Ilsa Tarn"});
    Tool({"delete-character", "Beren Coldwater"});
    ProgramResult r = RunToEnd(Tarnfetch({"--headless", "--once"}), Env(), dir_ / "out");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tarnfetch: no characters to update: run tarnlog-db refresh-chars\n");
    EXPECT_NE(LogText().find("no characters to update: run tarnlog-db refresh-chars"),
              std::string::npos);
}

// For cron and systemd: one cycle whose downloads failed ends with status 3
// and one summary line; balances it could not read show as n/a.
TEST_F(CycleProgram, FailedDownloadsGiveStatus3AndOneSummaryLine) {
    Prepare();
    sandbox_->Stop();
    ProgramResult r = RunToEnd(Tarnfetch({"--headless", "--once"}), Env(), dir_ / "out");
    EXPECT_EQ(r.status, 3) << r.err;
    const std::string logFolder = (dir_ / "data" / "Tarnlog" / "LOGS").string();
    // every download of the game API fails; the price steps have nothing to value
    // the line names the first failure: its step, its character and the log's reason
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("[0-9]+ of [0-9]+ downloads failed; first: Ilsa Tarn, Tarn Mercantile "
                          "Exchange - Wallet balance - Personal: Error: [-0-9]+, EVE API Error: "
                          "0, A connection with the server could not be established [^\n]+; see " +
                          logFolder + "/TRNFD[0-9]{14}\\.txt\n")))
        << r.err;
    EXPECT_NE(r.out.find("Wallet balance personal: 1 Ilsa Tarn, Tarn Mercantile Exchange: n/a\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Wallet balance corporation: 2 Beren Coldwater, Tarn Mercantile "
                         "Exchange: n/a\n"),
              std::string::npos)
        << r.out;
}

TEST_F(CycleProgram, OneCycleRunsEveryKindForEveryCharacterInOrderAndFillsTheTables) {
    Prepare();
    Tool({"import-sde", std::string(TARNFETCH_FIXTURES) + "/sde"});
    db::Connection con;
    con.Open(db::ConnectionStringForFile((dir_ / "data" / "Tarnlog" / "Tarnlog.db").string()));
    // an order that ran out long ago: the purge after the order download removes it
    con.Execute("INSERT INTO qbnav_tMarketOrders (orderID, orderState, DateValidThru) VALUES "
                "(1111, 2, '2001-01-01 00:00:00');");
    ProgramResult r = RunToEnd(Tarnfetch({"--headless", "--once"}), Env(), dir_ / "out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Processed market order #3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Processed asset #"), std::string::npos) << r.out;

    const std::string log = LogText();
    size_t at = 0;
    for (const char* chr : {"Ilsa Tarn", "Beren Coldwater"})
        for (const char* kind :
             {"Wallet transactions", "Wallet journal", "Market orders", "Assets"})
            for (const char* mode : {"Personal", "Corporation"}) {
                const std::string step =
                    std::string(chr) + ", Tarn Mercantile Exchange - " + kind + " - " + mode;
                const size_t next = log.find(step, at);
                ASSERT_NE(next, std::string::npos) << step << " after " << at;
                at = next + step.size();
            }

    auto count = [&](const std::string& sql) {
        auto rs = con.OpenRecordset(sql);
        return rs->Field(0).ToLong();
    };
    EXPECT_GT(count("SELECT COUNT(*) FROM qbnav_tWalletTransactions;"), 0);
    EXPECT_GT(count("SELECT COUNT(*) FROM qbnav_tWalletJournal;"), 0);
    // three and one personal orders, two of the corporation's
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tMarketOrders WHERE orderID = 1111;"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tMarketOrders;"), 6);
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tMarketOrders WHERE CharOrCorp = 2;"), 2);
    // ten and five personal items, four of the corporation's
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tAssets;"), 19);
    EXPECT_EQ(count("SELECT stationID FROM qbnav_tAssets WHERE itemID = 1002345678905;"), 60003760);
}

TEST_F(CycleProgram, AStandardOutputNobodyReadsDoesNotEndTheProgram) {
    Prepare();
    // a pipe whose reader has gone: every line the program writes fails
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    std::vector<std::string> args = Tarnfetch({"--headless", "--once"});
    args.insert(args.begin(),
                {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&" + std::to_string(pipeEnds[1])});
    ProgramResult r = RunToEnd(args, Env(), dir_ / "out");
    ::close(pipeEnds[1]);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(LogText().find("All characters - (Player build) Outposts"), std::string::npos);
    EXPECT_GE(CachedDocuments(), 5);
    EXPECT_NE(ReadFileText(ini_).find("QueryPause=5"), std::string::npos);
}

TEST_F(CycleProgram, ASecondStartLeavesTheFirstAndAStopSignalEndsTheCycleCleanly) {
    // the first instance is still waiting for its first balance when the second starts
    Prepare("/char/AccountBalance.xml.aspx delay 1500\n");
    ChildProcess first(Tarnfetch({"--headless"}), Env(), dir_ / "out");
    ASSERT_TRUE(first.WaitForOutput("Wallet balance - Personal")) << first.Err();

    ProgramResult second = RunToEnd(Tarnfetch({"--headless", "--once"}), Env(), dir_ / "out2");
    EXPECT_NE(second.status, 0);
    EXPECT_EQ(second.err, "Tarnfetch: The TNL autodownloader is already running. If in doubt, use "
                          "task manager to shut down the other instance. This instance will exit "
                          "after you click OK.\n");
    EXPECT_EQ(first.Wait(100), -2);

    ASSERT_EQ(first.Stop(SIGTERM), 0);
    // the cycle ended at the stop check after the first balance
    EXPECT_NE(first.Out().find("Wallet balance personal: 1 Ilsa Tarn"), std::string::npos)
        << first.Out();
    EXPECT_EQ(first.Out().find("Wallet balance corporation"), std::string::npos) << first.Out();
    EXPECT_NE(LogText().find("Stop signal received, shutting down."), std::string::npos);
    EXPECT_NE(ReadFileText(ini_).find("QueryPause=5"), std::string::npos);
}

TEST_F(CycleProgram, TheWindowRunsTheFirstCycleWhenItIsShownAndClosesOnAStopSignal) {
    Prepare();
    ChildProcess::Env env = Env();
    env.push_back({"QT_QPA_PLATFORM", "offscreen"});
    ChildProcess window(Tarnfetch({}), env, dir_ / "out");
    ASSERT_TRUE(WaitForRequest("/eve/ConquerableStationList.xml.aspx")) << window.Err();
    EXPECT_EQ(window.Wait(200), -2);
    EXPECT_EQ(window.Stop(SIGTERM), 0);
    EXPECT_GE(CachedDocuments(), 5);
    EXPECT_NE(LogText().find("Beren Coldwater, Tarn Mercantile Exchange - Wallet balance - "
                             "Corporation"),
              std::string::npos);
    EXPECT_NE(ReadFileText(ini_).find("QueryPause=5"), std::string::npos);
}

namespace {

// n rows of a rowset: transactions or journal entries, ids from first downwards.
std::string WalletRows(bool journal, long long first, int n) {
    std::string rows = journal ? "<rowset name=\"entries\">" : "<rowset name=\"transactions\">";
    for (int i = 0; i < n; ++i) {
        const std::string id = std::to_string(first - i);
        rows += journal ? "<row date=\"2012-10-05 14:21:07\" refID=\"" + id +
                              "\" refTypeID=\"2\" ownerName1=\"Ilsa Tarn\" ownerID1=\"91830001\" "
                              "amount=\"-10.00\" balance=\"" +
                              std::to_string(100000 + 10 * i) + ".00\" />"
                        : "<row transactionDateTime=\"2012-10-05 14:21:07\" transactionID=\"" + id +
                              "\" quantity=\"10\" typeID=\"34\" price=\"5.47\" clientID=\"1\" "
                              "clientName=\"Kirra Vell\" stationID=\"60003760\" "
                              "transactionType=\"sell\" transactionFor=\"personal\" />";
    }
    return rows + "</rowset>";
}

} // namespace

TEST_F(CycleProgram, ThousandsOfWalletRowsArriveOnceWithAFewCountLines) {
    Prepare();
    WriteFileText(dir_ / "sandbox" / "char" / "WalletTransactions.char91830001.xml",
                  WalletRows(false, 5000000000LL, 3000));
    WriteFileText(dir_ / "sandbox" / "char" / "WalletJournal.char91830001.xml",
                  WalletRows(true, 7000000000LL, 3000));
    const auto stored = [this](const char* table) {
        db::Connection con;
        con.Open(db::ConnectionStringForFile((dir_ / "data" / "Tarnlog" / "Tarnlog.db").string()));
        auto rs = con.OpenRecordset(std::string("SELECT COUNT(*) AS N FROM ") + table +
                                    " WHERE characterID = 91830001 AND CharOrCorp = 1;");
        return rs->Field("N").ToLong();
    };
    ProgramResult r = RunToEnd(Tarnfetch({"--headless", "--once"}), Env(), dir_ / "out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stored("qbnav_tWalletTransactions"), 3000);
    EXPECT_EQ(stored("qbnav_tWalletJournal"), 3000);
    // a running count every 25 rows and the last one, not one line per row
    size_t countLines = 0;
    for (size_t at = r.out.find("Processed wallet transaction #"); at != std::string::npos;
         at = r.out.find("Processed wallet transaction #", at + 1))
        ++countLines;
    EXPECT_GE(countLines, 3000u / 25);
    EXPECT_LE(countLines, 3000u / 25 + 10);
    // the relay counts the rows of a wallet over its pages; its last count is written
    EXPECT_NE(r.out.find("Processed wallet transaction #3,000 for wallet 1000\n"),
              std::string::npos);

    ProgramResult again = RunToEnd(Tarnfetch({"--headless", "--once"}), Env(), dir_ / "out");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(stored("qbnav_tWalletTransactions"), 3000);
    EXPECT_EQ(stored("qbnav_tWalletJournal"), 3000);
}
