// The fault matrix: every document kind the programs fetch, through the real
// sandbox and the real programs (tarnfetch --headless --once; tarnlog-db
// refresh-chars for the character list), against every way a download can
// go wrong. After each fault: the stored copy of the kind's documents is the
// one before, no table lost or doubled a row, the cause is in the log, the exit
// status says what happened, and the next normal run recovers.
#include "platform/Database.h"
#include "platform/Ini.h"

#include "esi/EsiLoginFixture.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/LogFiles.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <random>
#include <set>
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
        // nothing that may carry a key's code goes to another host or scheme
        {"307 redirect to another host",
         Means::SandboxRule,
         "redirect 307 http://127.0.0.2:1/char/AssetList.xml.aspx",
         {"another host or scheme"}},
        {"302 redirect to another scheme",
         Means::SandboxRule,
         "redirect 302 https://127.0.0.1:1/char/AssetList.xml.aspx",
         {"another host or scheme"}},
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
        for (const std::string& path : kind.paths) {
            where += where.empty() ? "" : " OR ";
            // an ESI copy is keyed by its address and character: the path alone, not its longer kin
            if (path.rfind("/characters/", 0) == 0 || path.rfind("/corporations/", 0) == 0)
                where += "URL LIKE '%" + path + " character=%' OR URL LIKE '%" + path + "?%'";
            else
                where += "URL LIKE '%" + path + "%'";
        }
        return " WHERE (" + where + ")";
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

    // One fault against one kind, from the stored copies expired to the run
    // after it: the data kept, the cause in the log, the exit status, and the
    // next normal run recovering. refuse / restore point the kind's peer at a
    // port where nobody listens and back.
    void OneFault(const Kind& kind, const Fault& fault, const std::map<std::string, long>& counts,
                  const std::function<void()>& refuse, const std::function<void()>& restore) {
        const std::string faults = (dir_ / "sandbox" / "faults.txt").string();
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
            refuse();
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
        restore();

        // the exit status says that something failed
        EXPECT_EQ(r.status, kind.byTool ? 1 : 3) << r.out << r.err;
        if (!kind.byTool) {
            EXPECT_NE(r.err.find(" downloads failed; first: "), std::string::npos) << r.err;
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

    for (const Fault& fault : Faults()) {
        SCOPED_TRACE(std::string(kind.name) + ": " + fault.name);
        OneFault(
            kind, fault, counts,
            [&] { PointAt("http://127.0.0.1:" + std::to_string(ClosedPort())); },
            [&] { PointAt(sandbox_->BaseUrl()); });
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultMatrixKind, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

// The same matrix for a character added with the EVE login: its kinds come
// from the sandbox's ESI routes.
const std::vector<Kind>& EsiKinds() {
    static const std::vector<Kind> kinds = [] {
        std::vector<std::string> journal = {"/characters/91830001/wallet/journal"};
        std::vector<std::string> transactions = {"/characters/91830001/wallet/transactions"};
        for (int d = 1; d <= 7; ++d) {
            const std::string division = "/corporations/98123456/wallets/" + std::to_string(d);
            journal.push_back(division + "/journal");
            transactions.push_back(division + "/transactions");
        }
        return std::vector<Kind>{
            {"EsiBalances", {"/characters/91830001/wallet", "/corporations/98123456/wallets"}},
            {"EsiWalletJournal", journal},
            {"EsiWalletTransactions", transactions},
            {"EsiMarketOrders",
             {"/characters/91830001/orders", "/characters/91830001/orders/history",
              "/corporations/98123456/orders", "/corporations/98123456/orders/history"}},
            {"EsiAssets", {"/characters/91830001/assets", "/corporations/98123456/assets"}},
        };
    }();
    return kinds;
}

const std::vector<Fault>& EsiFaults() {
    static const std::vector<Fault> faults = {
        {"refused connection", Means::RefusedConnection, "", {"could not be established"}},
        {"slower than the time-outs", Means::SandboxRule, "delay 5000", {"timed out"}},
        {"HTTP 404", Means::SandboxRule, "status 404", {"404 Not Found"}},
        {"HTTP 500", Means::SandboxRule, "status 500", {"HTTP status 500"}},
        {"HTTP 503", Means::SandboxRule, "status 503", {"HTTP status 503"}},
        {"empty body", Means::SandboxRule, "empty", {"is no JSON", "no balance in the answer"}},
        {"HTML page, no JSON",
         Means::SandboxRule,
         "html",
         {"is no JSON", "no balance in the answer"}},
        {"truncated JSON",
         Means::SandboxRule,
         "truncate",
         {"is no JSON", "no balance in the answer"}},
        {"dropped connection", Means::SandboxRule, "drop", {"terminated abnormally"}},
        // the login's refresh token must survive it: the run after it logs in with it
        {"database locked longer than the busy time-out",
         Means::LockedDatabase,
         "",
         {"database is locked"}},
    };
    return faults;
}

class FaultMatrixEsi : public FaultMatrix, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override {
        FaultMatrix::SetUp();
        if (HasFatalFailure()) return;
        const std::string base = sandbox_->BaseUrl();
        ini::WriteText("ESI", "ClientID", "tarnfetch-faults", ini_);
        ini::WriteText("ESI", "CallbackURL",
                       "http://127.0.0.1:" + std::to_string(esitest::FreePort()) + "/callback",
                       ini_);
        ini::WriteText("ESI", "SSOBaseURL", base, ini_);
        ini::WriteText("ESI", "ESIBaseURL", base, ini_);
        // Ilsa Tarn logs in: her kinds come from ESI from now on
        std::vector<std::string> args = {ChildProcess::BinPath("tarnlog-db"), "--config=" + ini_,
                                         "add-esi-character"};
        ChildProcess login(args, Env(), dir_ / "login");
        ASSERT_TRUE(login.WaitForOutput("\n"));
        const std::string address = login.Out().substr(0, login.Out().find('\n'));
        const std::optional<std::string> back = esitest::ApprovedRedirect(base, address);
        ASSERT_TRUE(back) << address;
        esitest::OpenInBrowser(*back);
        ASSERT_EQ(login.Wait(), 0) << login.Err();
    }
};

TEST_P(FaultMatrixEsi, EveryFaultKeepsTheDataSaysWhyAndTheNextRunRecovers) {
    const Kind& kind = GetParam();
    ProgramResult first = Program("tarnfetch", {"--headless", "--once"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::map<std::string, long> counts = RowCounts();
    ASSERT_GT(counts.at("qbnav_tWalletJournal"), 0);
    ASSERT_GT(counts.at("qbnav_tAssets"), 0);

    for (const Fault& fault : EsiFaults()) {
        // a balance is a bare number: cut short it is still one. A transfer
        // cut short is told by the transport (its length); the sandbox's cut
        // answer says its own length, so it cannot stand for one here.
        if (std::string(kind.name) == "EsiBalances" && std::string(fault.rule) == "truncate")
            continue;
        SCOPED_TRACE(std::string(kind.name) + ": " + fault.name);
        // without its ETag every copy is asked for in full: a fault meets a whole answer
        Open()->Execute("UPDATE qbnav_tXMLCache SET ETag = ''" + Where(kind) + ";");
        OneFault(
            kind, fault, counts,
            [&] {
                ini::WriteText("ESI", "ESIBaseURL",
                               "http://127.0.0.1:" + std::to_string(ClosedPort()), ini_);
            },
            [&] { ini::WriteText("ESI", "ESIBaseURL", sandbox_->BaseUrl(), ini_); });
    }
}

INSTANTIATE_TEST_SUITE_P(EsiKinds, FaultMatrixEsi, ::testing::ValuesIn(EsiKinds()),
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

// Large lists for the recovery tests: a few thousand assets (nested two
// levels), journal entries and transactions over several pages, so that a
// kill or a full disk meets every kind in the middle of its import.
class FaultRecovery : public FaultMatrix {
protected:
    void SetUp() override {
        FaultMatrix::SetUp();
        // the state every interrupted run starts from: one complete run of the demo data
        ProgramResult first = Program("tarnfetch", {"--headless", "--once"});
        ASSERT_EQ(first.status, 0) << first.err;
        const fs::path sandbox = dir_ / "sandbox";
        WriteFileText(sandbox / "char" / "AssetList.char91830001.xml", Assets(1003000000000, 3000));
        WriteFileText(sandbox / "corp" / "AssetList.xml", Assets(1004000000000, 1500));
        WriteFileText(sandbox / "char" / "WalletJournal.char91830001.xml", Journal(6000));
        WriteFileText(sandbox / "char" / "WalletTransactions.char91830001.xml", Transactions(6000));
        WriteFileText(sandbox / "corp" / "WalletJournal.acct1000.xml", Journal(3000));
        // every copy expired, so that each run fetches the large lists
        for (const Kind& kind : Kinds())
            ExpireCopies(kind);
        fs::copy_file(database_, dir_ / "before.db");
        Restore();
        // what an undisturbed run stores
        ProgramResult whole = Program("tarnfetch", {"--headless", "--once"});
        ASSERT_EQ(whole.status, 0) << whole.err;
        expected_ = Rows();
        ASSERT_GT(expected_.at("qbnav_tAssets").size(), 4000u);
    }

    static std::string Assets(long long first, int containers) {
        std::string rows = "<rowset name=\"assets\" key=\"itemID\" columns=\"itemID\">";
        long long id = first;
        for (int c = 0; c < containers; ++c) {
            rows += "<row itemID=\"" + std::to_string(id++) +
                    "\" locationID=\"60003760\" typeID=\"3467\" quantity=\"1\" flag=\"4\" "
                    "singleton=\"1\"><rowset name=\"contents\">";
            for (int i = 0; i < 3; ++i)
                rows += "<row itemID=\"" + std::to_string(id++) + "\" typeID=\"" +
                        std::to_string(34 + i) + "\" quantity=\"" + std::to_string(c + i + 1) +
                        "\" flag=\"5\" singleton=\"0\" />";
            rows += "</rowset></row>";
        }
        return rows + "</rowset>";
    }
    static std::string Journal(int n) {
        std::string rows = "<rowset name=\"entries\">";
        for (int i = 0; i < n; ++i)
            rows += "<row date=\"2012-10-05 14:21:07\" refID=\"" +
                    std::to_string(7000000000LL - i) +
                    "\" refTypeID=\"2\" ownerName1=\"Ilsa Tarn\" ownerID1=\"91830001\" "
                    "amount=\"-10.00\" balance=\"" +
                    std::to_string(100000 + 10 * i) + ".00\" />";
        return rows + "</rowset>";
    }
    static std::string Transactions(int n) {
        std::string rows = "<rowset name=\"transactions\">";
        for (int i = 0; i < n; ++i)
            rows += "<row transactionDateTime=\"2012-10-05 14:21:07\" transactionID=\"" +
                    std::to_string(5000000000LL - i) +
                    "\" quantity=\"10\" typeID=\"34\" price=\"5.47\" clientID=\"1\" "
                    "clientName=\"Kirra Vell\" stationID=\"60003760\" transactionType=\"sell\" "
                    "transactionFor=\"personal\" />";
        return rows + "</rowset>";
    }

    // The database as it was before the large lists came.
    void Restore() {
        for (const char* suffix : {"-wal", "-shm"})
            fs::remove(database_ + suffix);
        fs::copy_file(dir_ / "before.db", database_, fs::copy_options::overwrite_existing);
    }

    // The imported rows of every table a download fills, without their row
    // ids and the moment of their import.
    using TableRows = std::map<std::string, std::multiset<std::string>>;
    TableRows Rows() const {
        auto con = Open();
        TableRows rows;
        for (const char* table : {"qbnav_tAssets", "qbnav_tWalletJournal",
                                  "qbnav_tWalletTransactions", "qbnav_tMarketOrders"}) {
            std::multiset<std::string>& set = rows[table];
            for (auto rs = con->OpenRecordset(std::string("SELECT * FROM ") + table + ";");
                 !rs->IsEOF(); rs->MoveNext()) {
                std::string row;
                for (int i = 0; i < rs->FieldCount(); ++i)
                    if (rs->FieldName(i) != "ID" && rs->FieldName(i) != "DateImported")
                        row += rs->Field(i).IsNull() ? "|null" : "|" + rs->Field(i).ToString();
                set.insert(row);
            }
        }
        return rows;
    }
    // A recovery run after the interrupted one: exit 0 and the rows of an undisturbed run.
    void ExpectRecovery(const std::string& what) {
        ProgramResult r = Program("tarnfetch", {"--headless", "--once"});
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(Open()->OpenRecordset("PRAGMA integrity_check;")->Field(0).ToString(), "ok");
        const TableRows rows = Rows();
        for (const auto& [table, expected] : expected_) {
            const std::multiset<std::string>& got = rows.at(table);
            std::vector<std::string> extra;
            std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                                std::back_inserter(extra));
            EXPECT_TRUE(got == expected)
                << what << ": " << table << " holds " << got.size() << " rows, an undisturbed run "
                << expected.size() << (extra.empty() ? "" : "; one not expected: " + extra[0]);
        }
    }

    TableRows expected_;
};

// kill -9 at random moments of a cycle that imports large lists: the next
// cycle fetches again what was not imported, and its rows are those of an
// undisturbed run.
TEST_F(FaultRecovery, AKillAtAnyMomentIsMadeGoodByTheNextCycle) {
    Restore();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Program("tarnfetch", {"--headless", "--once"}).status, 0);
    const long runMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(runMs / 20, runMs);
    for (int run = 1; run <= 20; ++run) {
        const long killAfterMs = moment(random);
        const std::string what = "run " + std::to_string(run) + ", seed " + std::to_string(seed) +
                                 ", kill after " + std::to_string(killAfterMs) + " ms of " +
                                 std::to_string(runMs);
        Restore();
        ChildProcess killed(
            {ChildProcess::BinPath("tarnfetch"), "--config=" + ini_, "--headless", "--once"}, Env(),
            dir_ / "out");
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
        killed.Stop(SIGKILL);
        ExpectRecovery(what);
    }
}

// A disk that fills up at different moments of the same cycle (no file may
// grow past a limit): the cycle says a download failed, and the next one,
// with room again, stores what an undisturbed run does.
TEST_F(FaultRecovery, ADiskThatFillsUpAtAnyMomentIsMadeGoodByTheNextCycle) {
    Restore();
    const long long base = static_cast<long long>(fs::file_size(database_));
    for (long long room : {64LL << 10, 512LL << 10, 2LL << 20, 4LL << 20, 6LL << 20}) {
        const std::string what = std::to_string(room >> 10) + " KB of room";
        Restore();
        ChildProcess full(
            {ChildProcess::BinPath("tarnfetch"), "--config=" + ini_, "--headless", "--once"}, Env(),
            dir_ / "out", base + room);
        EXPECT_EQ(full.Wait(60000), 3) << what << ": " << full.Err();
        ExpectRecovery(what);
    }
}

} // namespace
