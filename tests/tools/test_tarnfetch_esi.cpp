// End to end: a character added with the EVE login through the sandbox's
// login service is downloaded by the real tarnfetch from the sandbox's ESI:
// every kind lands in its table, every run refreshes the rotated token, and
// an expired copy comes back as a 304 that renews it without an import.
#include "esi/EsiLogins.h"
#include "platform/Database.h"

#include "esi/EsiLoginFixture.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/LogFiles.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Takes a character from the EVE login to stored rows, with a sandbox process playing both the
// login service and ESI. The constructor starts the sandbox and writes an INI file that points the
// services at it; LogIn then creates the database and adds the character, and Cycle runs tarnfetch
// once. Count and RefreshToken read the same database file from the test process, so LogIn has to
// come before them. State passes between the programs through the files in dir_, which is why a
// test can change the database between two cycles and watch the next one react.
class EsiProgram : public ::testing::Test {
protected:
    EsiProgram() {
        fs::create_directories(dir_ / "run");
        // The XDG rules want a runtime folder that only its owner can enter.
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        fs::create_directories(dir_ / "home");
        // The sandbox serves a copy, which keeps the source fixtures out of the run.
        CopyFixtureTree(fs::path(TARNFETCH_FIXTURES) / "sandbox", dir_ / "sandbox");
        sandbox_ = std::make_unique<SandboxProcess>(
            dir_ / "sandbox",
            std::vector<std::string>{"--request-log", (dir_ / "requests.log").string()});
        ini_ = (dir_ / "Tarnlog.ini").string();
        // The address comes from the running sandbox, so the INI file can only be written after it
        // has started. The callback gets a free port of its own, where the login's redirect
        // arrives.
        const std::string base = sandbox_->BaseUrl();
        WriteFileText(ini_,
                      "[EVEApi]\nEVEApiBaseURL=" + base + "\nECBaseURL=" + base +
                          "\nEMBaseURL=" + base + "\nMarketAggregatesURL=" + base +
                          "/aggregates/\n[ESI]\nClientID=tarnfetch-e2e\n" +
                          "CallbackURL=http://127.0.0.1:" + std::to_string(esitest::FreePort()) +
                          "/callback\nSSOBaseURL=" + base + "\nESIBaseURL=" + base + "\n");
    }
    ChildProcess::Env Env() const {
        return {{"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                {"HOME", (dir_ / "home").string()}};
    }
    // Both inserts go to the front, so the last one ends up first: {"init"} becomes the program
    // path, --config=..., init.
    std::vector<std::string> Program(const std::string& name, std::vector<std::string> args) const {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath(name));
        return args;
    }
    // init runs on every call, so the second LogIn of the refused login test also relies on init
    // accepting a database that already exists.
    void LogIn() {
        ASSERT_EQ(RunToEnd(Program("tarnlog-db", {"init"}), Env(), dir_ / "out").status, 0);
        // Started without waiting for its end, because the program has to stay alive while the
        // test plays the browser: it prints the address, receives the redirect and only then
        // exits.
        ChildProcess p(Program("tarnlog-db", {"add-esi-character"}), Env(), dir_ / "login");
        // Waiting for the newline ensures that the first line is complete before the address is
        // cut from it.
        ASSERT_TRUE(p.WaitForOutput("\n"));
        const std::string address = p.Out().substr(0, p.Out().find('\n'));
        const std::optional<std::string> back =
            esitest::ApprovedRedirect(sandbox_->BaseUrl(), address);
        ASSERT_TRUE(back) << address;
        EXPECT_EQ(esitest::OpenInBrowser(*back), 200);
        // Waits for the exit, so the login is finished before a test reads the database or starts
        // a cycle.
        ASSERT_EQ(p.Wait(), 0) << p.Err();
    }
    ProgramResult Cycle() {
        return RunToEnd(Program("tarnfetch", {"--headless", "--once"}), Env(), dir_ / "cycle");
    }
    // Opened on first use, because the constructor runs before init has created the database. The
    // connection is then kept while the programs work on the same file.
    db::Connection& Con() {
        if (!con_) {
            con_ = std::make_unique<db::Connection>();
            con_->Open(
                db::ConnectionStringForFile((dir_ / "data" / "Tarnlog" / "Tarnlog.db").string()));
        }
        return *con_;
    }
    long Count(const std::string& sql) {
        auto rs = Con().OpenRecordset(sql);
        const long n = rs->IsEOF() ? 0 : rs->Field(0).ToLong();
        // Closed before returning, so the kept connection holds no open query while the next cycle
        // writes.
        rs->Close();
        return n;
    }
    // The id is that of the character who logs in; the personal journal query below uses it too.
    std::string RefreshToken() { return esi::logins::RefreshToken(Con(), 91830001).value_or(""); }

    // Members are destroyed in reverse order: the connection closes first, then the sandbox goes,
    // and the folder holding their files goes last.
    TempDir dir_;
    std::unique_ptr<SandboxProcess> sandbox_;
    std::string ini_;
    std::unique_ptr<db::Connection> con_;
};

TEST_F(EsiProgram, LogsInDownloadsEveryKindRefreshesTheRotatedTokenAndRenewsACopyWith304) {
    LogIn();
    const std::string first = RefreshToken();
    ASSERT_FALSE(first.empty());

    const ProgramResult run = Cycle();
    // A cycle with failed downloads ends with 3, so 0 also says that the downloads succeeded.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    struct Expected {
        const char* what;
        const char* sql;
        long rows;
    };
    // The row counts follow from the sandbox's demo data and change with it. Where a kind exists
    // for both character and corporation, CharOrCorp tells them apart: 1 is personal, 2 the
    // corporation.
    const std::vector<Expected> tables = {
        {"personal journal",
         "SELECT COUNT(*) FROM qbnav_tWalletJournal WHERE CharOrCorp = 1 AND characterID = "
         "91830001",
         6},
        {"corporation journal",
         "SELECT COUNT(*) FROM qbnav_tWalletJournal WHERE CharOrCorp = 2 AND corpID = 98123456", 3},
        {"transactions", "SELECT COUNT(*) FROM qbnav_tWalletTransactions", 8},
        {"orders", "SELECT COUNT(*) FROM qbnav_tMarketOrders", 5},
        {"personal assets", "SELECT COUNT(*) FROM qbnav_tAssets WHERE CharOrCorp = 1", 10},
        {"corporation assets", "SELECT COUNT(*) FROM qbnav_tAssets WHERE CharOrCorp = 2", 4},
        {"members", "SELECT COUNT(*) FROM qbnav_tCorpMemberList", 2},
    };
    for (const Expected& t : tables)
        EXPECT_EQ(Count(t.sql), t.rows) << t.what;
    // the run refreshed the token, and the login service rotated it
    const std::string second = RefreshToken();
    EXPECT_NE(second, first);

    // expired copies are asked for with their ETag: a 304 makes them valid
    // again and nothing is imported twice
    Con().Execute("UPDATE qbnav_tXMLCache SET DateCachedUntil = '2000-01-01 00:00:00' "
                  "WHERE URL LIKE 'ESI %';");
    // One of the six personal rows is removed as a marker. An import would bring it back and give
    // 6, so the 5 below shows that the renewed copy was not imported again.
    Con().Execute("DELETE FROM qbnav_tWalletJournal WHERE refID = 6123459013;");
    const ProgramResult again = Cycle();
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletJournal WHERE CharOrCorp = 1"), 5);
    // The expiry was set to the start of 2000, so a date after the start of 2001 can only come
    // from the renewal.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tXMLCache WHERE URL LIKE "
                    "'ESI %/characters/91830001/wallet/journal?page=1 character=91830001' AND "
                    "DateCachedUntil > '2001-01-01 00:00:00'"),
              1);
    // Read after the second cycle, so the text covers both runs and the searches below cover the
    // tokens they started with.
    const std::string log = DataFolderLogText(dir_ / "data" / "Tarnlog");
    EXPECT_NE(log.find("Not modified, valid again until"), std::string::npos);
    // The token was rotated again, although this run renewed its copy of the journal without an
    // import.
    EXPECT_NE(RefreshToken(), second);
    // no token of the login in any log
    EXPECT_EQ(log.find(first), std::string::npos);
    EXPECT_EQ(log.find(second), std::string::npos);
}

TEST_F(EsiProgram, ARefusedLoginSkipsTheCharactersDownloadsWithoutRetryingUntilItIsMended) {
    LogIn();
    httplib::Client control(sandbox_->BaseUrl());
    auto revoked = control.Post("/_sandbox/sso/revoke", "91830001", "text/plain");
    // The result is empty when the request got no answer, so it is tested before its status is
    // read.
    ASSERT_TRUE(revoked && revoked->status == 200);
    auto tokenRequests = [this] {
        return CountSandboxRequests(dir_ / "requests.log", "/v2/oauth/token");
    };
    // The login itself asks for a token, so the later counts are compared with this number and not
    // with zero.
    const int afterLogin = tokenRequests();

    const ProgramResult refused = Cycle();
    // Status 3 means the cycle ran but downloads failed; a refused login counts as that, not as a
    // failed start.
    EXPECT_EQ(refused.status, 3) << refused.out << refused.err;
    EXPECT_EQ(tokenRequests(), afterLogin + 1); // one refresh, refused, and no retry
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletJournal"), 0);
    EXPECT_NE(DataFolderLogText(dir_ / "data" / "Tarnlog").find("login needed"), std::string::npos);
    const ProgramResult next = Cycle();
    EXPECT_EQ(next.status, 3) << next.out << next.err;
    EXPECT_EQ(tokenRequests(), afterLogin + 1); // the next run asks the service nothing
    // Another program reports the same state, so the refusal is stored and not just remembered by
    // the tarnfetch process that met it. That is also how the second cycle knew not to ask.
    const ProgramResult status =
        RunToEnd(Program("tarnlog-db", {"status"}), Env(), dir_ / "status");
    EXPECT_NE(status.out.find("EVE login: login needed"), std::string::npos) << status.out;

    LogIn(); // the login again mends it
    const ProgramResult mended = Cycle();
    EXPECT_EQ(mended.status, 0) << mended.out << mended.err;
    // Six rows are what a first import gives in the test above, so the skipped cycles left nothing
    // behind that hinders the import.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tWalletJournal WHERE CharOrCorp = 1"), 6);
}

} // namespace
