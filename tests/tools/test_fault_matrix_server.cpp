// The fault matrix on a server database shared by several instances: each
// instance a real tarnfetch --headless --once with its own data folder and
// INI file, one PostgreSQL database of a cluster the test starts, the real
// sandbox. Two instances racing for the same characters, the server restarted
// in the middle of a cycle, the connection dropped during an import, a lease
// taken over after it ran out. After each: nothing lost, nothing stored or
// fetched twice, the failure in the log and the exit status, and the next
// cycle recovers.
#include "platform/Database.h"
#include "platform/Ini.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/LogFiles.h"
#include "support/PgCluster.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char* const kVCode = "vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA";
const char* const kCorpVCode = "Hq4Lw8Nc2Vx6Rb0Tz3Mk7Pf1Jd5Gs9YaEu4Io8Ct2Wn6Xh0Qm3Lv7Bp1Kr5Fz9Sj";

const char* const kTables[] = {
    "qbnav_tEVEChar",
    "qbnav_tRefType",
    "staStations",
    "qbnav_tWalletJournal",
    "qbnav_tAssets",
    "qbnav_tItemValue",
    "qbnav_tWalletTransactions",
    "qbnav_tMarketOrders",
    "qbnav_tWealthHistory",
};

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class ServerFaults : public ::testing::Test {
protected:
    void SetUp() override {
        cluster_ = PgCluster::StartPrivate();
        database_ = cluster_->CreateDatabase();
        CopyFixtureTree(std::string(TARNFETCH_FIXTURES) + "/sandbox", dir_ / "sandbox");
        sandbox_ = std::make_unique<SandboxProcess>(
            dir_ / "sandbox", std::vector<std::string>{"--request-log", RequestLog().string(),
                                                       "--cache-seconds", "1380"});
        for (const char* name : {"a", "b"}) {
            const fs::path home = dir_ / name;
            fs::create_directories(home / "run");
            fs::permissions(home / "run", fs::perms::owner_all);
            fs::create_directories(home / "home");
            const std::string base = sandbox_->BaseUrl();
            WriteFileText(
                Ini(name),
                "[Database]\nConnection=" + Connection() + "\nDatabasePath=" + home.string() +
                    "/\n[EVEApi]\nEVEApiBaseURL=" + base + "\nECBaseURL=" + base +
                    "\nEMBaseURL=" + base + "\nMarketAggregatesURL=" + base +
                    "/aggregates/\nXMLConnectTO=5\nXMLReceiveTO=20\n[ESI]\nESIBaseURL=" + base +
                    "\n");
        }
        Tool({"init"});
        Tool({"add-key", "--keyid=1234567", std::string("--vcode=") + kVCode,
              "--corp-keyid=2345678", std::string("--corp-vcode=") + kCorpVCode, "--default"});
        Tool({"refresh-chars"});
        ClearRequests();
    }

    std::string Connection() const { return cluster_->ConnectionString(database_); }
    std::string Ini(const std::string& name) const {
        return (dir_ / name / "Tarnlog.ini").string();
    }
    fs::path RequestLog() const { return dir_ / "requests.log"; }
    // The sandbox keeps appending to its open log: it is emptied, not removed.
    void ClearRequests() const { std::ofstream(RequestLog(), std::ios::trunc); }
    ChildProcess::Env Env(const std::string& name) const {
        return {{"XDG_DATA_HOME", (dir_ / name / "data").string()},
                {"XDG_RUNTIME_DIR", (dir_ / name / "run").string()},
                {"HOME", (dir_ / name / "home").string()}};
    }
    std::vector<std::string> Args(const std::string& name, const std::string& program,
                                  std::vector<std::string> args) const {
        args.insert(args.begin(), "--config=" + Ini(name));
        args.insert(args.begin(), ChildProcess::BinPath(program));
        return args;
    }
    void Tool(const std::vector<std::string>& args) {
        ProgramResult r = RunToEnd(Args("a", "tarnlog-db", args), Env("a"), dir_ / "a" / "out");
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.out << r.err;
    }
    // One cycle of an instance, started; Wait() for its end.
    std::unique_ptr<ChildProcess> Start(const std::string& name) const {
        return std::make_unique<ChildProcess>(Args(name, "tarnfetch", {"--headless", "--once"}),
                                              Env(name), dir_ / name / "out");
    }
    ProgramResult Cycle(const std::string& name) const {
        return RunToEnd(Args(name, "tarnfetch", {"--headless", "--once"}), Env(name),
                        dir_ / name / "out", 60000);
    }
    std::string LogText(const std::string& name) const {
        return DataFolderLogText(dir_ / name / "data" / "Tarnlog");
    }

    long Scalar(const std::string& sql) const {
        db::Connection con;
        con.Open(Connection());
        return con.OpenRecordset(sql)->Field(0).ToLong();
    }
    void Execute(const std::string& sql) const {
        db::Connection con;
        con.Open(Connection());
        con.Execute(sql);
    }
    std::map<std::string, long> RowCounts() const {
        std::map<std::string, long> counts;
        for (const char* table : kTables)
            counts[table] = Scalar(std::string("SELECT COUNT(*) FROM ") + table + ";");
        return counts;
    }
    // The next cycle asks for every document again and finds every unit due.
    void ExpireAll() const {
        Execute("UPDATE qbnav_tXMLCache SET DateCachedUntil = #2000-01-01 00:00:00#;");
        Execute("UPDATE qbnav_tLease SET LastDone = NULL;");
    }
    // The game documents asked for since the log was last cleared, each with
    // how often: the request's target and body (its key's code masked).
    std::map<std::string, int> GameRequests() const {
        std::map<std::string, int> seen;
        std::ifstream in(RequestLog());
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string time, method, target, body;
            std::getline(fields, time, '\t');
            std::getline(fields, method, '\t');
            std::getline(fields, target, '\t');
            std::getline(fields, body);
            if (target.find(".xml.aspx") != std::string::npos) ++seen[target + " " + body];
        }
        return seen;
    }
    void ExpectNoDocumentTwice(const std::string& what) const {
        const std::map<std::string, int> seen = GameRequests();
        EXPECT_FALSE(seen.empty()) << what;
        for (const auto& [request, times] : seen)
            EXPECT_EQ(times, 1) << what << ": " << request;
    }
    // Every character and hourly step done, by whichever instance.
    void ExpectEveryUnitDone(const std::string& what) const {
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM qbnav_tLease WHERE LeaseKey LIKE 'character %' "
                         "AND LastDone IS NOT NULL AND Holder IS NULL;"),
                  Scalar("SELECT COUNT(*) FROM qbnav_tEVEChar;"))
            << what << "\n"
            << Leases();
        EXPECT_GT(Scalar("SELECT COUNT(*) FROM qbnav_tLease WHERE LeaseKey LIKE 'hourly %' AND "
                         "LastDone IS NOT NULL;"),
                  0)
            << what;
    }
    // status tells who did which unit and when
    void ExpectStatusOfTheLeases() const {
        ProgramResult status =
            RunToEnd(Args("a", "tarnlog-db", {"status"}), Env("a"), dir_ / "out");
        ASSERT_EQ(status.status, 0) << status.err;
        EXPECT_NE(status.out.find("Leases of the instances sharing the database (server time "),
                  std::string::npos)
            << status.out;
        EXPECT_NE(status.out.find("  Ilsa Tarn, Tarn Mercantile Exchange: free, last done "),
                  std::string::npos)
            << status.out;
        EXPECT_NE(
            status.out.find("  Tarn Mercantile Exchange (corporation key 2345678): free, last "
                            "done "),
            std::string::npos)
            << status.out;
        EXPECT_NE(status.out.find("  All characters - EVE Central: free, last done "),
                  std::string::npos)
            << status.out;
        ProgramResult json =
            RunToEnd(Args("a", "tarnlog-db", {"status", "--json"}), Env("a"), dir_ / "out");
        EXPECT_NE(
            json.out.find("\"leases\": [\n    {\"unit\": \"Ilsa Tarn, Tarn Mercantile Exchange\", "
                          "\"key\": \"character 1\", \"holder\": null"),
            std::string::npos)
            << json.out;
    }
    // The lease table as text, for the messages of failed checks.
    std::string Leases() const {
        db::Connection con;
        con.Open(Connection());
        std::string text;
        for (auto rs = con.OpenRecordset("SELECT * FROM qbnav_tLease ORDER BY LeaseKey;");
             !rs->IsEOF(); rs->MoveNext()) {
            for (int i = 0; i < rs->FieldCount(); ++i)
                text += (i ? " | " : "") + rs->Field(i).ToStringOrEmpty();
            text += "\n";
        }
        return text;
    }
    // The state an undisturbed cycle leaves: the counts every fault is measured against.
    std::map<std::string, long> Baseline() {
        ProgramResult first = Cycle("a");
        EXPECT_EQ(first.status, 0) << first.err;
        const std::map<std::string, long> counts = RowCounts();
        EXPECT_GT(counts.at("qbnav_tAssets"), 0);
        EXPECT_GT(counts.at("qbnav_tWalletJournal"), 0);
        ExpireAll();
        ClearRequests();
        return counts;
    }
    // The next cycle after a fault: exit 0, every unit done, the rows of an undisturbed run.
    // An instance that lost the server before it could give its leases back
    // keeps them until they run out.
    void ExpectRecovery(const std::map<std::string, long>& counts, const std::string& what) {
        EXPECT_TRUE(WaitFor(
            [&] {
                return Scalar("SELECT COUNT(*) FROM qbnav_tLease WHERE Holder IS NOT NULL AND "
                              "Expires >= Now();") == 0;
            },
            20000))
            << what << "\n"
            << Leases();
        ExpireAll();
        ProgramResult next = Cycle("b");
        EXPECT_EQ(next.status, 0) << what << ": " << next.err;
        EXPECT_EQ(RowCounts(), counts) << what;
        ExpectEveryUnitDone(what);
    }

    TempDir dir_;
    std::unique_ptr<PgCluster> cluster_;
    std::string database_;
    std::unique_ptr<SandboxProcess> sandbox_;
};

} // namespace

TEST_F(ServerFaults, TwoInstancesRacingForTheSameCharactersShareThemWithoutDoingAnythingTwice) {
    const std::map<std::string, long> counts = Baseline();
    for (int round = 1; round <= 3; ++round) {
        const std::string what = "round " + std::to_string(round);
        auto a = Start("a");
        auto b = Start("b");
        EXPECT_EQ(a->Wait(60000), 0) << what << ": " << a->Err();
        EXPECT_EQ(b->Wait(60000), 0) << what << ": " << b->Err();
        EXPECT_EQ(RowCounts(), counts) << what;
        ExpectNoDocumentTwice(what);
        ExpectEveryUnitDone(what);
        if (round == 3) ExpectStatusOfTheLeases();
        ExpireAll();
        ClearRequests();
    }
    // a cycle right after another finds every character done within the pause: nothing is missing
    ASSERT_EQ(Cycle("b").status, 0);
    ProgramResult again = Cycle("a");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_NE(LogText("a").find("0 characters claimed here, 2 held by another instance or done "
                                "within the pause"),
              std::string::npos);
    // each instance names itself in its log
    for (const char* name : {"a", "b"})
        EXPECT_NE(LogText(name).find(": characters and hourly steps are claimed through leases"),
                  std::string::npos)
            << name;
}

// A member's orders are on the character's list and on the corporation's. The
// instance that has the first character has the corporation's documents too,
// and its corporation list brings the second character's orders while the
// other instance stores them from that character's own list.
TEST_F(ServerFaults, TwoInstancesStoringTheSameNewOrdersStoreEachOnce) {
    std::string rows;
    for (long id = 4100000000; id < 4100000000 + 300; ++id)
        rows += "<row orderID=\"" + std::to_string(id) +
                "\" charID=\"91830002\" stationID=\"60003760\" volEntered=\"1000\" "
                "volRemaining=\"600\" minVolume=\"1\" orderState=\"0\" typeID=\"34\" "
                "range=\"32767\" accountKey=\"1000\" duration=\"90\" escrow=\"0.00\" "
                "price=\"5.48\" bid=\"0\" issued=\"${now-2d}\" />";
    const std::string head = "<rowset name=\"orders\" key=\"orderID\" columns=\"orderID,charID,"
                             "stationID,volEntered,volRemaining,minVolume,orderState,typeID,range,"
                             "accountKey,duration,escrow,price,bid,issued\">";
    WriteFileText(dir_ / "sandbox" / "char" / "MarketOrders.char91830002.xml",
                  head + rows + "</rowset>");
    // the corporation's list: the same orders and one of the first character's
    WriteFileText(dir_ / "sandbox" / "corp" / "MarketOrders.xml",
                  head + rows +
                      "<row orderID=\"3125566240\" charID=\"91830001\" stationID=\"60003760\" "
                      "volEntered=\"100\" volRemaining=\"100\" minVolume=\"1\" "
                      "orderState=\"0\" typeID=\"34\" range=\"5\" accountKey=\"1001\" "
                      "duration=\"90\" escrow=\"440.00\" price=\"4.40\" bid=\"1\" "
                      "issued=\"${now-4d}\" /></rowset>");
    for (int round = 1; round <= 3; ++round) {
        const std::string what = "round " + std::to_string(round);
        Execute("DELETE FROM qbnav_tMarketOrders;");
        auto a = Start("a");
        auto b = Start("b");
        EXPECT_EQ(a->Wait(60000), 0) << what << ": " << a->Err();
        EXPECT_EQ(b->Wait(60000), 0) << what << ": " << b->Err();
        // the 300 shared, the first character's own three and its corporation order
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM qbnav_tMarketOrders;"), 304) << what;
        EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT orderID) FROM qbnav_tMarketOrders;"), 304) << what;
        ExpectEveryUnitDone(what);
        ExpireAll();
    }
}

TEST_F(ServerFaults, AServerRestartInTheMiddleOfACycleIsReportedAndTheNextCycleRecovers) {
    const std::map<std::string, long> counts = Baseline();
    // every answer a little late, so that the restart meets the cycle in the middle
    WriteFileText(dir_ / "sandbox" / "faults.txt", "* delay 150\n");
    ini::WriteText("Database", "LeaseSeconds", "3", Ini("a"));
    auto a = Start("a");
    ASSERT_TRUE(
        WaitFor([&] { return fs::exists(RequestLog()) && !GameRequests().empty(); }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    cluster_->Restart();
    const int status = a->Wait(60000);
    WriteFileText(dir_ / "sandbox" / "faults.txt", "");
    // a statement the restart cut off fails; the rest of the cycle goes on
    EXPECT_EQ(status, 3) << a->Err();
    EXPECT_NE(a->Err().find(" downloads failed; first: "), std::string::npos) << a->Err();
    const std::string log = LogText("a");
    EXPECT_TRUE(log.find("terminat") != std::string::npos ||
                log.find("connection") != std::string::npos)
        << "the lost connection is in the log";
    ExpectRecovery(counts, "the cycle after the restart");
}

TEST_F(ServerFaults, AConnectionDroppedDuringAnImportIsReportedAndTheNextCycleRecovers) {
    // an asset list long enough that its import is met in the middle
    std::string rows = "<rowset name=\"assets\" key=\"itemID\" columns=\"itemID\">";
    for (long long id = 1003000000000; id < 1003000000000 + 20000; ++id)
        rows += "<row itemID=\"" + std::to_string(id) +
                "\" locationID=\"60003760\" typeID=\"34\" quantity=\"5\" flag=\"4\" "
                "singleton=\"0\" />";
    WriteFileText(dir_ / "sandbox" / "char" / "AssetList.char91830001.xml", rows + "</rowset>");
    const std::map<std::string, long> counts = Baseline();
    auto a = Start("a");
    // the instance's connection is ended by the server while it stores rows
    const bool dropped = WaitFor(
        [&] {
            return Scalar("SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                          "datname = current_database() AND pid <> pg_backend_pid() AND "
                          "state LIKE 'idle in transaction%' AND "
                          "EXTRACT(EPOCH FROM clock_timestamp() - xact_start) > 0.3;") > 0;
        },
        30000);
    ASSERT_TRUE(dropped) << "no import transaction seen";
    EXPECT_EQ(a->Wait(60000), 3) << a->Err();
    EXPECT_NE(LogText("a").find("The connection to the database server was lost"),
              std::string::npos)
        << LogText("a");
    // the replace went with the connection: no row of it ran on alone
    EXPECT_EQ(RowCounts(), counts) << "right after the dropped connection";
    ExpectRecovery(counts, "the cycle after the dropped connection");
}

TEST_F(ServerFaults, ALeaseTakenOverAfterItRanOutIsReportedAndNothingIsStoredTwice) {
    const std::map<std::string, long> counts = Baseline();
    // a's leases are short, and its first journal download outlasts them
    ini::WriteText("Database", "LeaseSeconds", "2", Ini("a"));
    WriteFileText(dir_ / "sandbox" / "faults.txt",
                  "/char/WalletJournal.xml.aspx delay 6000 first 1\n");
    auto a = Start("a");
    ASSERT_TRUE(WaitFor(
        [&] { return Scalar("SELECT COUNT(*) FROM qbnav_tLease WHERE Holder IS NOT NULL;") > 0; },
        30000));
    // inside the long download, past the lease time: a's timer keeps its lease
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM qbnav_tLease WHERE Expires < Now();"), 0)
        << "a lease ran out while its download went on";
    // a stalls as a whole (a machine that hangs): now its lease runs out
    ASSERT_EQ(a->Stop(SIGSTOP, 0), -2);
    ASSERT_TRUE(WaitFor(
        [&] {
            return Scalar("SELECT COUNT(*) FROM qbnav_tLease WHERE Holder IS NOT NULL AND "
                          "Expires < Now();") > 0;
        },
        30000))
        << "a's lease never ran out";
    ProgramResult status = RunToEnd(Args("b", "tarnlog-db", {"status"}), Env("b"), dir_ / "out");
    EXPECT_NE(status.out.find("Ilsa Tarn, Tarn Mercantile Exchange: held by "), std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find(", lease ran out at "), std::string::npos) << status.out;
    ProgramResult b = Cycle("b");
    EXPECT_EQ(b.status, 0) << b.err;
    a->Stop(SIGCONT, 0);
    EXPECT_EQ(a->Wait(60000), 3) << a->Err();
    EXPECT_NE(LogText("a").find("another instance took the character over"), std::string::npos)
        << LogText("a") << "\n-----\n"
        << LogText("b");
    EXPECT_NE(a->Err().find(" downloads failed; first: "), std::string::npos) << a->Err();
    EXPECT_EQ(RowCounts(), counts);
    ExpectEveryUnitDone("after the take-over");
    ExpectRecovery(counts, "the cycle after the take-over");
}
