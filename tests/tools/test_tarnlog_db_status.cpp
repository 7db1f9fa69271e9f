// End to end: tarnlog-db status, backup and check on a database that the real
// tarnfetch filled from the sandbox.
#include "platform/Database.h"
#include "shell/Schema.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const char* const kVCode = "vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA";
// Given with --corp-keyid beside the personal key, so that one account covers both the personal
// and the corporation downloads.
const char* const kCorpVCode = "Hq4Lw8Nc2Vx6Rb0Tz3Mk7Pf1Jd5Gs9YaEu4Io8Ct2Wn6Xh0Qm3Lv7Bp1Kr5Fz9Sj";

// The sandbox starts in DownloadOnce and not in the constructor, because the check test works on
// an empty database and downloads nothing. In that test sandbox_ stays null.
class DatabaseCommands : public ::testing::Test {
protected:
    DatabaseCommands() {
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        fs::create_directories(dir_ / "home");
        ini_ = (dir_ / "Tarnlog.ini").string();
    }
    // The demo account against a sandbox whose documents stay valid 23
    // minutes, with the faults given, and one cycle of tarnfetch.
    void DownloadOnce(const std::string& faults = "", const std::string& settings = "") {
        // The settings text lands between the [EVEApi] entries and [ESI], so it can open a section
        // of its own, as "[Tarnfetch]\nUpdateFlag1=0\n" does. The function has to stay void, since
        // the ASSERT macros return from it without a value.
        CopyFixtureTree(std::string(TARNFETCH_FIXTURES) + "/sandbox", dir_ / "sandbox");
        // Written after the tree is copied, so the test's faults stand whatever the copied folder
        // holds, and before the process starts serving it.
        WriteFileText(dir_ / "sandbox" / "faults.txt", faults);
        sandbox_ = std::make_unique<SandboxProcess>(
            dir_ / "sandbox", std::vector<std::string>{"--cache-seconds", "1380"});
        // the price services too: once assets are stored, the cycle asks them for values
        WriteFileText(ini_, "[EVEApi]\nEVEApiBaseURL=" + sandbox_->BaseUrl() + "\nECBaseURL=" +
                                sandbox_->BaseUrl() + "\nEMBaseURL=" + sandbox_->BaseUrl() +
                                "\nMarketAggregatesURL=" + sandbox_->BaseUrl() + "/aggregates/\n" +
                                settings + "\n[ESI]\nESIBaseURL=" + sandbox_->BaseUrl() + "\n");
        ASSERT_EQ(Tool({"init"}).status, 0);
        ASSERT_EQ(
            Tool({"add-key", "--keyid=1234567", std::string("--vcode=") + kVCode,
                  "--corp-keyid=2345678", std::string("--corp-vcode=") + kCorpVCode, "--default"})
                .status,
            0);
        ASSERT_EQ(Tool({"refresh-chars"}).status, 0);
        ProgramResult r = Tarnfetch({"--headless", "--once"});
        // a failed download may give status 3; the start itself must succeed
        ASSERT_TRUE(r.status == 0 || (!faults.empty() && r.status == 3)) << r.status << r.err;
    }
    ChildProcess::Env Env() const {
        return {{"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                {"HOME", (dir_ / "home").string()}};
    }
    // Arguments go in at the front in reverse: first --config, then the program path before it.
    // Env is the same as in Tarnfetch, so both programs meet on one database.
    ProgramResult Tool(std::vector<std::string> args) {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath("tarnlog-db"));
        return RunToEnd(args, Env(), dir_ / "out");
    }
    ProgramResult Tarnfetch(std::vector<std::string> args) {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath("tarnfetch"));
        return RunToEnd(args, Env(), dir_ / "out");
    }
    // The INI files of these tests name no database, so the programs use this path below the
    // XDG_DATA_HOME that Env sets.
    std::string DatabaseFile() const { return (dir_ / "data" / "Tarnlog" / "Tarnlog.db").string(); }
    // The iterator throws if the LOGS folder does not exist, so call this after a program has
    // logged something.
    std::string LogText() const {
        std::string all;
        for (const auto& e : fs::directory_iterator(dir_ / "data" / "Tarnlog" / "LOGS"))
            all += ReadFileText(e.path());
        return all;
    }
    // The lines of the status output from the character's line to the next
    // line that does not start with a blank.
    static std::string Section(const std::string& out, const std::string& heading) {
        // The newline in the search ties the heading to the start of a line; a heading on the very
        // first line of the output is therefore not found. No match gives an empty text, which
        // makes a later search for a wanted part fail.
        size_t b = out.find("\n" + heading);
        if (b == std::string::npos) return "";
        size_t e = b + 1;
        // For "x\nA\n  b\nC" and the heading "A", b is 1. The newline at 3 is followed by a blank,
        // so the loop goes on; the one at 7 is followed by "C" and ends it.
        while ((e = out.find('\n', e + 1)) != std::string::npos &&
               out.compare(e + 1, 1, " ") == 0) {
        }
        // The length e - b counts from b + 1 and so takes in the closing newline: in the example 6
        // characters, "A\n  b\n". Checks may therefore match a line together with its end.
        return out.substr(b + 1, e == std::string::npos ? std::string::npos : e - b);
    }

    TempDir dir_;
    std::unique_ptr<SandboxProcess> sandbox_;
    std::string ini_;
};

} // namespace

TEST_F(DatabaseCommands, StatusShowsPerCharacterWhatWasDownloadedWhenItMayBeAgainAndTheLastError) {
    // the first personal balance request (Ilsa Tarn's) fails
    // wallet transactions are not downloaded
    DownloadOnce("/char/AccountBalance.xml.aspx status 503 first 1\n",
                 "[Tarnfetch]\nUpdateFlag1=0\n");
    // rows of a kind that the cycle did not download: counted all the same
    {
        // The inner block closes this connection before the status command opens the file. The IDs
        // start at 4000000000, above the signed 32-bit range, hence the LL. The HexID is Beren
        // Coldwater's, as the JSON check below confirms, so the three rows count for him and not
        // for Ilsa Tarn.
        db::Connection con;
        con.Open(db::ConnectionStringForFile(DatabaseFile()));
        for (int i = 0; i < 3; ++i)
            con.Execute("INSERT INTO qbnav_tWalletTransactions (TransactionID, HexID, CharOrCorp) "
                        "VALUES (" +
                        std::to_string(4000000000LL + i) + ", '12D68757936F2', 1);");
    }

    ProgramResult r = Tool({"status"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ilsa =
        Section(r.out, "Ilsa Tarn, Tarn Mercantile Exchange (character 91830001)");
    // The error stands on a line of its own, indented by four blanks, so Section keeps it with the
    // character.
    EXPECT_NE(ilsa.find("  Wallet balance - Personal: not downloaded\n    last error "),
              std::string::npos)
        << r.out;
    EXPECT_NE(ilsa.find(": HTTP Error: 503"), std::string::npos) << ilsa;
    EXPECT_NE(ilsa.find("  Wallet balance - Corporation: downloaded "), std::string::npos);
    // Ilsa Tarn has neither rows nor downloads of this kind, and such a kind is left out instead
    // of being shown as empty.
    EXPECT_EQ(ilsa.find("Wallet transactions"), std::string::npos) << ilsa;

    const std::string beren =
        Section(r.out, "Beren Coldwater, Tarn Mercantile Exchange (character 91830002)");
    EXPECT_NE(beren.find("  Wallet balance - Personal: downloaded "), std::string::npos) << r.out;
    // 1380 seconds of validity are 23 minutes. A few have passed by now, so about 22.9 minutes
    // remain, and the output is expected to show them as 23.
    EXPECT_NE(beren.find(", next download possible in 23 min\n"), std::string::npos) << beren;
    EXPECT_NE(beren.find("  Wallet transactions - Personal: 3 rows, not downloaded\n"),
              std::string::npos)
        << beren;
    // The fault hit just the first balance request, so the second character must not inherit its
    // error.
    EXPECT_EQ(beren.find("last error"), std::string::npos);

    const std::string all = Section(r.out, "All characters");
    EXPECT_NE(all.find("  EVE API descriptions: 11 rows, downloaded "), std::string::npos) << r.out;
    EXPECT_NE(all.find("  (Player build) Outposts: downloaded "), std::string::npos);

    ProgramResult json = Tool({"status", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::string version = "\"schemaVersion\": " + std::to_string(schema::kVersion);
    // The braces need one common element type, so version goes in through c_str() beside the
    // literals; the loop variable turns each into a string.
    for (const std::string part :
         {version.c_str(), "\"name\": \"Beren Coldwater\"", "\"hexID\": \"12D68757936F2\"",
          "\"kind\": \"Wallet transactions - Personal\", \"queryType\": 5, \"table\": "
          "\"qbnav_tWalletTransactions\", \"rows\": 3, \"documents\": 0",
          "\"nextDownloadInMinutes\": 23", "\"event\": 201, \"message\": \"HTTP Error: 503"})
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
    EXPECT_EQ(json.out.find(kVCode), std::string::npos);

    // Status 2 is for a wrong command line, 1 for a command that could not do its work.
    EXPECT_EQ(Tool({"status", "extra"}).status, 2);
}

TEST_F(DatabaseCommands, AnAnswerFromTheCacheIsLoggedWithItsExpiry) {
    DownloadOnce();
    // The second cycle runs well within the 23 minutes, so its answers come from the cache.
    ASSERT_EQ(Tarnfetch({"--headless", "--once"}).status, 0);
    const std::string log = LogText();
    EXPECT_NE(log.find("From the cache, valid until "), std::string::npos);
    // The key's code is masked in the logged address. The "\r\n" in the pattern shows that the
    // address ends after the character and that log lines end in CRLF.
    EXPECT_NE(log.find("/char/AccountBalance.xml.aspx?keyID=1234567&vCode=*****&characterID="
                       "91830002\r\n"),
              std::string::npos);
    EXPECT_EQ(log.find(kVCode), std::string::npos);
}

TEST_F(DatabaseCommands, BackupCopiesTheCommittedStateWhileAnotherConnectionWrites) {
    DownloadOnce();
    db::Connection writer;
    writer.Open(db::ConnectionStringForFile(DatabaseFile()));
    // Counted before the transaction starts: this is the committed state the copy has to show.
    const long cached =
        writer.OpenRecordset("SELECT COUNT(*) AS N FROM qbnav_tXMLCache;")->Field("N").ToLong();
    // a transaction of the running program stays open during the copy
    writer.BeginTrans();
    // Not committed until the tool has ended. The copy must still hold all cached rows; a copy
    // with fewer would have taken in the unfinished delete.
    writer.Execute("DELETE FROM qbnav_tXMLCache;");

    const fs::path copy = dir_ / "backup" / "copy.db";
    fs::create_directories(copy.parent_path());
    // The target already exists and is not a database, so the command has to replace it.
    WriteFileText(copy, "an older copy");
    ProgramResult r = Tool({"backup", copy.string()});
    writer.CommitTrans();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Copied " + DatabaseFile() + " to " + copy.string() + ".\n");

    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // The copy contains the stored API keys, so nobody but the owner may read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    db::Connection reader;
    reader.Open(db::ConnectionStringForFile(copy.string()));
    EXPECT_EQ(
        reader.OpenRecordset("SELECT COUNT(*) AS N FROM qbnav_tXMLCache;")->Field("N").ToLong(),
        cached);
    EXPECT_GT(cached, 0);
    EXPECT_EQ(schema::SchemaVersion(reader), schema::kVersion);
    // Closed before the folder is listed, because SQLite can keep side files next to an open
    // database and the loop would report them.
    reader.Close();
    for (const auto& e : fs::directory_iterator(copy.parent_path()))
        EXPECT_EQ(e.path(), copy) << "left behind";

    // a folder gets a time-stamped copy, "DIR/" a new folder; the database
    // itself is never the target
    r = Tool({"backup", copy.parent_path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" to " + (copy.parent_path() / "Tarnlog-").string()), std::string::npos);
    // Neither "new" nor "folder" exists yet. The slash at the end marks the path as a folder to
    // create; without it the name could be meant as the file.
    r = Tool({"backup", (dir_ / "new" / "folder").string() + "/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" to " + (dir_ / "new" / "folder" / "Tarnlog-").string()),
              std::string::npos);
    r = Tool({"backup", DatabaseFile()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarnlog-db backup: " + DatabaseFile() + " is the database itself\n");
    EXPECT_EQ(Tool({"backup"}).status, 2);
}

TEST_F(DatabaseCommands, CheckReportsASoundDatabaseAnOldSchemaAndDamage) {
    // An empty INI file is enough: the database goes to its default place and no service is asked.
    WriteFileText(ini_, "");
    ASSERT_EQ(Tool({"init"}).status, 0);
    ProgramResult r = Tool({"check"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, DatabaseFile() + " is sound, schema version " +
                         std::to_string(schema::kVersion) + " (current).\n");

    // a database without the schema: sound, but init must run
    fs::remove(DatabaseFile());
    db::CreateDatabaseFile(DatabaseFile());
    r = Tool({"check"});
    // The file is intact, yet the status is 1 and the text goes to the error output, so a script
    // notices that init is needed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarnlog-db check: " + DatabaseFile() +
                         " is sound, schema version 0 (this program's is " +
                         std::to_string(schema::kVersion) + ": run tarnlog-db init)\n");

    // an index whose pages no longer match its table
    ASSERT_EQ(Tool({"init"}).status, 0);
    {
        db::Connection con;
        con.Open(db::ConnectionStringForFile(DatabaseFile()));
        // SQLite refuses changes to sqlite_schema unless this is on.
        con.ExecuteNative("PRAGMA writable_schema=ON;");
        // The rows go in while the index is still right. Once its root page is that of another
        // table, its entries no longer match these 50 rows, which the check has to find. The block
        // then closes the connection, and the tool reads the changed schema afresh.
        for (int i = 0; i < 50; ++i)
            con.Execute("INSERT INTO qbnav_tRefType (refTypeID, refTypeName) VALUES (" +
                        std::to_string(i) + ", 'type " + std::to_string(i) + "');");
        // the index is pointed at the pages of another table
        con.ExecuteNative("UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM sqlite_schema "
                          "WHERE name = 'qbnav_tEVEChar') WHERE name = 'idx_tRefType_refTypeID';");
    }
    r = Tool({"check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.out << r.err;
}
