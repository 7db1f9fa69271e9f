// The fault matrix: every document kind the programs fetch, through the real
// sandbox and the real programs (tarnfetch --headless --once; tarnlog-db
// refresh-chars for the character list), against every way a download can
// go wrong. After each fault: the stored copy of the kind's documents is the
// one before, no table lost or doubled a row, the cause is in the log, the exit
// status says what happened, and the next normal run recovers.
#include "platform/Database.h"
#include "platform/Ini.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/LogFiles.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kVCode = "vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA";
const char* const kCorpVCode = "Hq4Lw8Nc2Vx6Rb0Tz3Mk7Pf1Jd5Gs9YaEu4Io8Ct2Wn6Xh0Qm3Lv7Bp1Kr5Fz9Sj";

// The tables a run writes; the matrix counts their rows.
const char* const kTables[] = {
    "qbnav_tEVEAPIKeys",   "qbnav_tEVEChar",       "qbnav_tRefType",
    "staStations",         "qbnav_tWalletJournal", "qbnav_tWalletTransactions",
    "qbnav_tMarketOrders", "qbnav_tAssets",        "qbnav_tItemValue",
};

// One document kind: the request paths that fetch it.
struct Kind {
    const char* name;
    std::vector<std::string> paths;
    // Which program fetches it: the character list comes with tarnlog-db.
    bool byTool = false;
    // Game documents and ESI's prices keep their expired copy after a failed
    // download; the other expired price documents go with every successful
    // game download, by design.
    bool keepsExpiredCopy = true;
};

// gtest shows a kind by its name
void PrintTo(const Kind& kind, std::ostream* os) {
    *os << kind.name;
}

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"CharacterList", {"/account/Characters.xml.aspx"}, true},
        {"Balances", {"/char/AccountBalance.xml.aspx", "/corp/AccountBalance.xml.aspx"}},
        {"ReferenceTypes", {"/eve/RefTypes.xml.aspx"}},
        {"Outposts", {"/eve/ConquerableStationList.xml.aspx"}},
        {"WalletTransactions",
         {"/char/WalletTransactions.xml.aspx", "/corp/WalletTransactions.xml.aspx"}},
        {"WalletJournal", {"/char/WalletJournal.xml.aspx", "/corp/WalletJournal.xml.aspx"}},
        {"MarketOrders", {"/char/MarketOrders.xml.aspx", "/corp/MarketOrders.xml.aspx"}},
        {"Assets", {"/char/AssetList.xml.aspx", "/corp/AssetList.xml.aspx"}},
        {"EveCentral", {"/api/marketstat"}, false, false},
        {"EveMarketdata", {"/api/item_prices.xml"}, false, false},
        {"MarketAggregates", {"/aggregates/"}, false, false},
        // the expired copy of ESI's prices stays for its ETag
        {"EsiMarketPrices", {"/markets/prices"}, false, true},
    };
    return kinds;
}

// How a fault is brought about.
enum class Means { SandboxRule, RefusedConnection, LockedDatabase };

struct Fault {
    const char* name;
    Means means;
    const char* rule;                // the sandbox rule after the path
    std::vector<std::string> causes; // one of them is in the log of the run
};

const std::vector<Fault>& Faults() {
    static const std::vector<Fault> faults = {
        {"refused connection", Means::RefusedConnection, "", {"could not be established"}},
        {"slower than the time-outs", Means::SandboxRule, "delay 5000", {"timed out"}},
        {"HTTP 404", Means::SandboxRule, "status 404", {"HTTP Error: 404"}},
        {"HTTP 500", Means::SandboxRule, "status 500", {"HTTP Error: 500"}},
        {"empty body", Means::SandboxRule, "empty", {"empty page"}},
        {"HTML page, no XML", Means::SandboxRule, "html", {"empty page"}},
        {"well-formed XHTML page", Means::SandboxRule, "xhtml", {"empty page"}},
        {"truncated XML", Means::SandboxRule, "truncate", {"empty page"}},
        {"dropped connection", Means::SandboxRule, "drop", {"terminated abnormally"}},
        // a price service sees the game's error document as a page of another kind
        {"API error document",
         Means::SandboxRule,
         "apierror 222",
         {"EVE API Error: 222", "empty page"}},
        {"database locked longer than the busy time-out",
         Means::LockedDatabase,
         "",
         {"database is locked"}},
    };
    return faults;
}

int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd); // nobody listens there now
    return ntohs(a.sin_port);
}

class FaultMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "db");
        CopyFixtureTree(std::string(TARNFETCH_FIXTURES) + "/sandbox", dir_ / "sandbox");
        sandbox_ = std::make_unique<SandboxProcess>(
            dir_ / "sandbox",
            std::vector<std::string>{"--request-log", (dir_ / "requests.log").string()});
        ini_ = (dir_ / "Tarnlog.ini").string();
        database_ = (dir_ / "db" / "Tarnlog.db").string();
        WriteFileText(ini_, "[EVEApi]\nXMLConnectTO=2\nXMLReceiveTO=2\n");
        PointAt(sandbox_->BaseUrl());
        UseDatabase(database_);
        Tool({"init"});
        Tool({"add-key", "--keyid=1234567", std::string("--vcode=") + kVCode,
              "--corp-keyid=2345678", std::string("--corp-vcode=") + kCorpVCode, "--default"});
        Tool({"refresh-chars"});
    }

    // The game API and every price service at baseUrl.
    void PointAt(const std::string& baseUrl) {
        for (const char* key : {"EVEApiBaseURL", "ECBaseURL", "EMBaseURL"})
            ini::WriteText("EVEApi", key, baseUrl, ini_);
        ini::WriteText("EVEApi", "MarketAggregatesURL", baseUrl + "/aggregates/", ini_);
        ini::WriteText("ESI", "ESIBaseURL", baseUrl, ini_);
    }
    // A short busy time-out, so that a lock outlasts it quickly.
    void UseDatabase(const std::string& path) {
        ini::WriteText("Database", "Connection",
                       db::ConnectionStringForFile(path) + ";Busy Timeout=100", ini_);
        ini::WriteText("Database", "DatabasePath", fs::path(path).parent_path().string() + "/",
                       ini_);
    }

    ChildProcess::Env Env() const {
        return {{"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                {"HOME", (dir_ / "home").string()}};
    }
    ProgramResult Program(const std::string& name, std::vector<std::string> args) const {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath(name));
        return RunToEnd(args, Env(), dir_ / "out", 60000);
    }
    void Tool(const std::vector<std::string>& args) {
        ProgramResult r = Program("tarnlog-db", args);
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.out << r.err;
    }
    // The run that fetches the kind's documents.
    ProgramResult RunFor(const Kind& kind) const {
        return kind.byTool ? Program("tarnlog-db", {"refresh-chars"})
                           : Program("tarnfetch", {"--headless", "--once"});
    }

    std::unique_ptr<db::Connection> Open() const {
        auto con = std::make_unique<db::Connection>();
        con->Open(db::ConnectionStringForFile(currentDatabase_));
        return con;
    }
    std::map<std::string, long> RowCounts() const {
        auto con = Open();
        std::map<std::string, long> counts;
        for (const char* table : kTables)
            counts[table] =
                con->OpenRecordset(std::string("SELECT COUNT(*) AS N FROM ") + table + ";")
                    ->Field("N")
                    .ToLong();
        return counts;
    }
    static std::string Where(const Kind& kind) {
        std::string where;
        for (const std::string& path : kind.paths)
            where += (where.empty() ? "" : " OR ") + std::string("URL LIKE '%") + path + "%'";
        return " WHERE " + where;
    }
    // The stored copies of the kind's documents: request text -> document.
    std::map<std::string, std::string> Copies(const Kind& kind) const {
        auto con = Open();
        std::map<std::string, std::string> copies;
        auto rs =
            con->OpenRecordset("SELECT URL, XMLFile FROM qbnav_tXMLCache" + Where(kind) + ";");
        for (; !rs->IsEOF(); rs->MoveNext())
            copies[rs->Field("URL").ToString()] = rs->Field("XMLFile").ToString();
        return copies;
    }
    // Lets the kind's copies expire, so that the next run asks for them again.
    void ExpireCopies(const Kind& kind) const {
        Open()->Execute("UPDATE qbnav_tXMLCache SET DateCachedUntil = #2000-01-01 00:00:00#" +
                        Where(kind) + ";");
    }
    long FreshCopies(const Kind& kind) const {
        return Open()
            ->OpenRecordset("SELECT COUNT(*) AS N FROM qbnav_tXMLCache" + Where(kind) +
                            " AND DateCachedUntil > #2020-01-01 00:00:00#;")
            ->Field("N")
            .ToLong();
    }
    std::string LogText() const { return DataFolderLogText(dir_ / "data" / "Tarnlog"); }

    // A normal run: everything fetched and stored, exit status 0.
    void ExpectNormalRun(const Kind& kind, const std::map<std::string, long>& counts,
                         const std::string& what) {
        ProgramResult r = RunFor(kind);
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(RowCounts(), counts) << what;
    }

    TempDir dir_;
    std::unique_ptr<SandboxProcess> sandbox_;
    std::string ini_, database_;
    std::string currentDatabase_ = (dir_ / "db" / "Tarnlog.db").string();
};

class FaultMatrixKind : public FaultMatrix, public ::testing::WithParamInterface<Kind> {};

TEST_P(FaultMatrixKind, EveryFaultKeepsTheDataSaysWhyAndTheNextRunRecovers) {
    const Kind& kind = GetParam();
    // everything once, the baseline every fault is measured against
    ProgramResult first = Program("tarnfetch", {"--headless", "--once"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::map<std::string, long> counts = RowCounts();
    ASSERT_GT(counts.at("qbnav_tWalletTransactions"), 0);
    ASSERT_GT(counts.at("qbnav_tAssets"), 0);
    ASSERT_GT(counts.at("qbnav_tItemValue"), 0);
    const std::string faults = (dir_ / "sandbox" / "faults.txt").string();

    for (const Fault& fault : Faults()) {
        SCOPED_TRACE(std::string(kind.name) + ": " + fault.name);
        ExpireCopies(kind);
        const std::map<std::string, std::string> copies = Copies(kind);
        if (kind.keepsExpiredCopy) {
            ASSERT_FALSE(copies.empty());
        }
        const size_t logBefore = LogText().size();

        std::unique_ptr<db::Connection> lock;
        switch (fault.means) {
        case Means::SandboxRule: {
            std::string rules;
            for (const std::string& path : kind.paths)
                rules += path + " " + fault.rule + "\n";
            WriteFileText(faults, rules);
            break;
        }
        case Means::RefusedConnection:
            PointAt("http://127.0.0.1:" + std::to_string(ClosedPort()));
            break;
        case Means::LockedDatabase:
            // another program holds the write lock for the whole run
            lock = Open();
            lock->ExecuteNative("BEGIN IMMEDIATE;");
            break;
        }
        ProgramResult r = RunFor(kind);
        if (lock) lock->ExecuteNative("ROLLBACK;");
        lock.reset();
        WriteFileText(faults, "");
        PointAt(sandbox_->BaseUrl());

        // the exit status says that something failed
        EXPECT_EQ(r.status, kind.byTool ? 1 : 3) << r.out << r.err;
        if (!kind.byTool) {
            EXPECT_NE(r.err.find(" downloads failed; see "), std::string::npos) << r.err;
        }
        // the cause is in the log
        const std::string log = LogText().substr(logBefore);
        bool cause = false;
        for (const std::string& c : fault.causes)
            cause |= log.find(c) != std::string::npos;
        EXPECT_TRUE(cause) << "none of the causes in the log of the run";
        // nothing lost, nothing doubled, the stored copies as they were
        EXPECT_EQ(RowCounts(), counts);
        if (kind.keepsExpiredCopy) {
            EXPECT_EQ(Copies(kind), copies);
        }

        // the next normal run recovers and stores fresh copies
        ExpectNormalRun(kind, counts, "the run after the fault");
        EXPECT_GT(FreshCopies(kind), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultMatrixKind, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

// A disk that fills up: the database on a small tmpfs filled to the last byte.
TEST_F(FaultMatrix, ADiskThatFillsUpKeepsTheDataAndTheNextRunRecovers) {
    const fs::path mount = dir_ / "small";
    fs::create_directories(mount);
    const std::string command = "mount -t tmpfs -o size=8m tmpfs '" + mount.string() + "' 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root and the right to mount)";
    struct Unmount {
        fs::path at;
        ~Unmount() { std::system(("umount -l '" + at.string() + "' 2>/dev/null").c_str()); }
    } unmount{mount};

    ProgramResult first = Program("tarnfetch", {"--headless", "--once"});
    ASSERT_EQ(first.status, 0) << first.err;
    fs::copy_file(database_, mount / "Tarnlog.db");
    UseDatabase((mount / "Tarnlog.db").string());
    currentDatabase_ = (mount / "Tarnlog.db").string();
    const std::map<std::string, long> counts = RowCounts();
    for (const Kind& kind : Kinds())
        ExpireCopies(kind);

    // fill all but a little: the program opens the database (its WAL and SHM
    // files fit), and the pages of its first downloads find no room
    struct statvfs fsInfo {};
    ASSERT_EQ(::statvfs(mount.c_str(), &fsInfo), 0);
    const long long room = static_cast<long long>(fsInfo.f_bavail) * fsInfo.f_frsize;
    const std::string filler = (mount / "filler").string();
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'x');
        for (long long left = room - 96 * 1024; left > 0; left -= 4096)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const size_t logBefore = LogText().size();
    ProgramResult full = Program("tarnfetch", {"--headless", "--once"});
    EXPECT_EQ(full.status, 3) << full.err;
    EXPECT_NE(LogText().substr(logBefore).find("The disk is full"), std::string::npos);
    fs::remove(filler);
    EXPECT_EQ(RowCounts(), counts);
    EXPECT_EQ(Open()->OpenRecordset("PRAGMA integrity_check;")->Field(0).ToString(), "ok");

    ExpectNormalRun(Kinds()[1], counts, "the run after the disk was full");
}

// kill -9 at moments spread over a cycle (while documents are fetched,
// imported and stored): the database stays sound and the next run stores
// exactly what an undisturbed one does.
TEST_F(FaultMatrix, AKilledRunLeavesASoundDatabaseAndTheNextRunRecovers) {
    ProgramResult first = Program("tarnfetch", {"--headless", "--once"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::map<std::string, long> counts = RowCounts();
    // every document is fetched again, each a little late, so the cycle lasts
    WriteFileText(dir_ / "sandbox" / "faults.txt", "* delay 40\n");
    for (int killAfterMs : {60, 200, 450, 700, 1000}) {
        SCOPED_TRACE(killAfterMs);
        for (const Kind& kind : Kinds())
            ExpireCopies(kind);
        Open()->Execute("DELETE FROM qbnav_tAssets;");
        ChildProcess run(
            {ChildProcess::BinPath("tarnfetch"), "--config=" + ini_, "--headless", "--once"}, Env(),
            dir_ / "out");
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
        run.Stop(SIGKILL);
        EXPECT_EQ(Open()->OpenRecordset("PRAGMA integrity_check;")->Field(0).ToString(), "ok");
        ExpectNormalRun(Kinds()[1], counts, "the run after kill -9");
    }
}

} // namespace
