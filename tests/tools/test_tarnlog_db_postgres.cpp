// End to end on a PostgreSQL database: tarnlog-db init makes the tables, the
// real tarnfetch fills them from the sandbox, and status, list, check and
// backup read them; a password in the INI file is refused, never logged.
#include "platform/Database.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/PgCluster.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Both tests that add a key pass this as --vcode; the password test fails before a key would be
// needed.
const char* const kVCode = "vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA";

// GoogleTest builds this fixture anew for each test, so no test sees another's INI file, sandbox
// or tables. dir_ comes first among the members: the sandbox process and the paths made from it
// need the folder, and members are destroyed in reverse order, so the folder goes last.
class ServerDatabaseCommands : public ::testing::Test {
protected:
    // The constructor fixes the path of the INI file but does not write it. A test has to call
    // WriteIni before it runs a program, because Run passes that path as --config.
    ServerDatabaseCommands() {
        fs::create_directories(dir_ / "run");
        // The XDG base directory specification wants the runtime directory accessible to its owner
        // alone, mode 0700, and create_directories leaves wider permissions under a usual umask.
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        fs::create_directories(dir_ / "home");
        ini_ = (dir_ / "Tarnlog.ini").string();
        CopyFixtureTree(std::string(TARNFETCH_FIXTURES) + "/sandbox", dir_ / "sandbox");
        // 1380 seconds are 23 minutes, far longer than a test takes, so a second cycle in the same
        // test finds the documents still valid.
        sandbox_ = std::make_unique<SandboxProcess>(
            dir_ / "sandbox", std::vector<std::string>{"--cache-seconds", "1380"});
    }
    // Each service address points at the sandbox, so no download depends on the network. An empty
    // connection still leaves the line "Connection=" in the file; the migration test has to cut
    // the section off to get a file database.
    void WriteIni(const std::string& connection) {
        WriteFileText(ini_, "[Database]\nConnection=" + connection + "\n[EVEApi]\nEVEApiBaseURL=" +
                                sandbox_->BaseUrl() + "\nECBaseURL=" + sandbox_->BaseUrl() +
                                "\nEMBaseURL=" + sandbox_->BaseUrl() +
                                "\nMarketAggregatesURL=" + sandbox_->BaseUrl() +
                                "/aggregates/\n[ESI]\nESIBaseURL=" + sandbox_->BaseUrl() + "\n");
    }
    // Data, runtime and home folders all lie in the test's own folder, which keeps the programs
    // away from the user's real database and logs. LogText and the file path in the migration test
    // rely on the "data" name here.
    ChildProcess::Env Env() const {
        return {{"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                {"HOME", (dir_ / "home").string()}};
    }
    // The two inserts at the front run in reverse order of the result: "tarnfetch" with --headless
    // --once becomes the program path, --config=..., --headless, --once.
    ProgramResult Run(const char* program, std::vector<std::string> args) {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath(program));
        return RunToEnd(args, Env(), dir_ / "out", 60000);
    }
    ProgramResult Tool(std::vector<std::string> args) { return Run("tarnlog-db", std::move(args)); }
    // Each call opens a connection of its own, so it counts what the programs have committed. The
    // table name goes into the SQL text unquoted and has to be a plain identifier.
    long Count(const std::string& table) {
        db::Connection con;
        con.Open(database_.ConnectionString());
        auto rs = con.OpenRecordset("SELECT COUNT(*) AS n FROM " + table + ";");
        return rs->Field("n").ToLong();
    }
    // The error_code overload turns a missing data folder into an empty loop instead of an
    // exception, which matters when a program stops before it creates anything there.
    std::string LogText() const {
        std::string all;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir_ / "data", ec))
            if (e.is_regular_file()) all += ReadFileText(e.path());
        return all;
    }

    TempDir dir_;
    PgTestDatabase database_;
    std::unique_ptr<SandboxProcess> sandbox_;
    std::string ini_;
};

} // namespace

TEST_F(ServerDatabaseCommands, InitADownloadAndTheReadingCommandsWorkOnAServerDatabase) {
    WriteIni(database_.ConnectionString());
    ProgramResult init = Tool({"init"});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_NE(init.out.find("Created the tables in the database " + database_.Name()),
              std::string::npos)
        << init.out;
    // WriteIni writes no DatabasePath, so finding one here shows that init added it to the file.
    EXPECT_NE(ReadFileText(ini_).find("DatabasePath="), std::string::npos);
    EXPECT_NE(Tool({"init"}).out.find("already at schema version"), std::string::npos);

    // The order is fixed: refresh-chars needs a stored key, and the cycle needs the characters.
    // Each step is an ASSERT, since the later ones would fail for no reason of their own.
    ASSERT_EQ(
        Tool({"add-key", "--keyid=1234567", std::string("--vcode=") + kVCode, "--default"}).status,
        0);
    ASSERT_EQ(Tool({"refresh-chars"}).status, 0);
    ProgramResult cycle = Run("tarnfetch", {"--headless", "--once"});
    ASSERT_EQ(cycle.status, 0) << cycle.err;
    EXPECT_GT(Count("qbnav_tWalletJournal"), 0);
    EXPECT_GT(Count("qbnav_tAssets"), 0);

    // a second cycle while the documents are valid stores nothing twice
    const long journal = Count("qbnav_tWalletJournal");
    ASSERT_EQ(Run("tarnfetch", {"--headless", "--once"}).status, 0);
    EXPECT_EQ(Count("qbnav_tWalletJournal"), journal);

    ProgramResult status = Tool({"status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("Ilsa Tarn"), std::string::npos) << status.out;
    ProgramResult list = Tool({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    ProgramResult check = Tool({"check"});
    EXPECT_EQ(check.status, 0) << check.err << check.out;

    // The backup command leaves a server database to pg_dump. It has to fail, name the command
    // with this database filled in, and create no file at the path it was given.
    ProgramResult backup = Tool({"backup", (dir_ / "copy.db").string()});
    EXPECT_NE(backup.status, 0);
    EXPECT_NE(backup.err.find("pg_dump --format=custom"), std::string::npos) << backup.err;
    EXPECT_NE(backup.err.find("--dbname=" + database_.Name()), std::string::npos) << backup.err;
    EXPECT_FALSE(fs::exists(dir_ / "copy.db"));
}

TEST_F(ServerDatabaseCommands, APasswordInTheIniFileIsRefusedAndNeverLogged) {
    // The password is appended to an otherwise working connection string, so the refusal can come
    // from nothing else in it.
    WriteIni(database_.ConnectionString() + ";Password=Hunter2-Secret");
    ProgramResult init = Tool({"init"});
    EXPECT_NE(init.status, 0);
    EXPECT_NE(init.err.find(".pgpass"), std::string::npos) << init.err;
    ProgramResult start = Run("tarnfetch", {"--headless", "--once"});
    EXPECT_NE(start.status, 0);
    // The list is built after both programs have ended, so LogText covers what either of them
    // wrote. Output and errors are searched too, because a refusal could quote the rejected
    // connection string.
    for (const std::string& text : {init.out, init.err, start.out, start.err, LogText()})
        EXPECT_EQ(text.find("Hunter2-Secret"), std::string::npos) << text;
}

TEST_F(ServerDatabaseCommands, MigrateCopiesTheFileIntoAnEmptyServerDatabase) {
    WriteIni("");
    // Cutting everything before [EVEApi] drops the [Database] section, and init then creates the
    // SQLite file below XDG_DATA_HOME.
    WriteFileText(ini_, ReadFileText(ini_).substr(ReadFileText(ini_).find("[EVEApi]")));
    ASSERT_EQ(Tool({"init"}).status, 0);
    ASSERT_EQ(
        Tool({"add-key", "--keyid=1234567", std::string("--vcode=") + kVCode, "--default"}).status,
        0);
    ASSERT_EQ(Tool({"refresh-chars"}).status, 0);
    ProgramResult fill = Run("tarnfetch", {"--headless", "--once"});
    ASSERT_EQ(fill.status, 0) << fill.err << fill.out;
    const std::string file = (dir_ / "data" / "Tarnlog" / "Tarnlog.db").string();
    // Unlike Count, this takes the connection string, so the same query can read the SQLite file.
    auto countIn = [](const std::string& connection, const std::string& table) {
        db::Connection con;
        con.Open(connection);
        auto rs = con.OpenRecordset("SELECT COUNT(*) AS n FROM " + table + ";");
        return rs->Field("n").ToLong();
    };

    ProgramResult migrate = Tool({"migrate", "--to=" + database_.ConnectionString()});
    ASSERT_EQ(migrate.status, 0) << migrate.err;
    EXPECT_NE(migrate.out.find("every table's row count matches"), std::string::npos)
        << migrate.out;
    EXPECT_NE(migrate.out.find("Connection=" + database_.ConnectionString()), std::string::npos);
    // The counts are compared here independently, so the test does not rest on the tool's own
    // statement that they match.
    for (const char* table : {"qbnav_tWalletJournal", "qbnav_tAssets", "qbnav_tXMLCache",
                              "qbnav_tEVEChar", "qbnav_tValueLookup"})
        EXPECT_EQ(Count(table), countIn(db::ConnectionStringForFile(file), table)) << table;
    // a second migration finds the database no longer empty
    EXPECT_NE(Tool({"migrate", "--to=" + database_.ConnectionString()}).status, 0);

    // the program goes on with the server database: nothing twice, new rows numbered after the old
    const long journal = Count("qbnav_tWalletJournal");
    // Until now the INI file led to the SQLite file; migrate got its target from --to. From here
    // on the programs work on the migrated tables.
    WriteIni(database_.ConnectionString());
    EXPECT_NE(Tool({"init"}).out.find("already at schema version"), std::string::npos);
    ProgramResult next = Run("tarnfetch", {"--headless", "--once"});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Count("qbnav_tWalletJournal"), journal);
    ProgramResult added =
        Tool({"add-key", "--keyid=7654321", std::string("--vcode=") + kVCode, "--no-check"});
    ASSERT_EQ(added.status, 0) << added.err;
    // One key came over with the migration and one was just inserted. If the server's numbering
    // began again at the first key's number, the insert could collide with the copied row.
    EXPECT_EQ(Count("qbnav_tEVEAPIKeys"), 2);
}
