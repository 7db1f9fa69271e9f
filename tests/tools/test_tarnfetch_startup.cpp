// End to end: the real tarnfetch and tarnlog-db programs with a data folder,
// runtime folder and INI file of the test's own.

#include "platform/Ini.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/LogFiles.h"
#include "support/TempDir.h"

#include <csignal>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Child processes get their data, runtime and home folders from dir_, so the runs of one test see
// each other's files, while each test starts from an empty folder of its own.
class Programs : public ::testing::Test {
protected:
    // The data folder is not made here on purpose: a test can then tell by its presence whether a
    // program got as far as creating it.
    Programs() {
        fs::create_directories(dir_ / "run");
        fs::create_directories(dir_ / "home");
    }
    // Run and Start both take this environment, so a second instance looks into the same folders
    // as a first one that still runs.
    ChildProcess::Env Env() const {
        return {{"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                {"HOME", (dir_ / "home").string()}};
    }
    // Blocks until the program ends. The path goes in front of the arguments, and judging the
    // status is left to the caller, since many tests expect a failure.
    ProgramResult Run(const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), ChildProcess::BinPath(program));
        return RunToEnd(args, Env(), dir_ / "out");
    }
    // Returns while the program still runs. The caller owns the process and has to stop it or wait
    // for it before checking what it leaves behind.
    std::unique_ptr<ChildProcess> Start(std::vector<std::string> args) {
        args.insert(args.begin(), ChildProcess::BinPath("tarnfetch"));
        return std::make_unique<ChildProcess>(args, Env(), dir_ / "out");
    }
    std::string LogText() const { return DataFolderLogText(dir_ / "data" / "Tarnlog"); }
    // An INI file with a database made by tarnlog-db.
    std::string PreparedIni(const std::string& extra = "") {
        // The extra text lands right behind the first line, so it must bring its own section
        // header. A failed init is reported by EXPECT only, and the path is returned all the same.
        const std::string ini = (dir_ / "Tarnlog.ini").string();
        // Because the file exists before init, its update flags do not become those of a new file:
        // a later test finds UpdateFlag7=1 here, while init without a file writes UpdateFlag7=0.
        WriteFileText(ini, "; test settings\n" + extra);
        ProgramResult init = Run("tarnlog-db", {"--config=" + ini, "init"});
        EXPECT_EQ(init.status, 0) << init.err;
        return ini;
    }

    TempDir dir_;
};

} // namespace

// No reference data downloads: without a server to ask they would fail the cycle.
const char* const kNoReferenceData = "UpdateFlag4=0\nUpdateFlag5=0\n";

TEST_F(Programs, VersionAndHelpAnswerAndExit) {
    ProgramResult version = Run("tarnfetch", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Tarnfetch 1.0.20\n");
    ProgramResult help = Run("tarnfetch", {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--config=PATH", "--notactive", "--nominimize", "--Debug",
                               "--headless", "--once", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // Both options have to answer before the program sets up its data folder.
    EXPECT_FALSE(fs::exists(dir_ / "data" / "Tarnlog"));
}

TEST_F(Programs, AConfigFileThatDoesNotExistStopsTheStart) {
    ProgramResult r = Run("tarnfetch", {"--headless", "--config=/no/such.ini"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "Initialisation failed: Configuration file not found: /no/such.ini. "
                     "Application will now terminate.\n");
    // The log is written to the data folder even though the start fails, and its lines end in CR
    // LF, so the search text does too.
    EXPECT_NE(LogText().find("INI not found: /no/such.ini\r\n"), std::string::npos);
}

TEST_F(Programs, AnIniFileWithoutConnectionStopsTheStart) {
    const std::string ini = (dir_ / "Tarnlog.ini").string();
    WriteFileText(ini, "[Tarnfetch]\nQueryInterval=15\n");
    ProgramResult r = Run("tarnfetch", {"--headless", "--once", "--config=" + ini});
    EXPECT_NE(r.status, 0);
    // A result of 0 from rfind with position 0 means that the text starts with these words; what
    // follows "tarnlog-db" is left open. The gap in "at ." is the database path, empty because the
    // INI file names none.
    EXPECT_EQ(r.err.rfind("Initialisation failed: Error accessing database at . Application will "
                          "now terminate.\nThe database is named by Connection and DatabasePath "
                          "in section [Database] of " +
                              ini + "; create it with: tarnlog-db",
                          0),
              0u)
        << r.err;
    // the settings read before the stop are written back, the rest stays
    std::string after = ReadFileText(ini);
    // QueryPause was not in the file the test wrote, so its line shows that the program wrote its
    // settings back. QueryInterval keeps the 15 it was given.
    EXPECT_EQ(after.rfind("[Tarnfetch]\nQueryInterval=15\nQueryPause=5\n", 0), 0u);
    EXPECT_EQ(after.find("UpdateChars"), std::string::npos);
}

TEST_F(Programs, AValidSetupStartsAndShutsDownCleanly) {
    // Of the two UpdateChars entries, 12,3 and 15,0, only 12,3 is in the file after the run, as
    // the check on the file's beginning shows.
    const std::string ini = PreparedIni("[Tarnfetch]\nQueryInterval=20\nUpdateChars=12,3|15,0\n" +
                                        std::string(kNoReferenceData));
    ProgramResult r = Run("tarnfetch", {"--headless", "--once", "--config=" + ini, "--Debug"});
    EXPECT_EQ(r.status, 0) << r.err;
    // the database holds no character yet: the one hint, nothing else
    EXPECT_EQ(r.err, "tarnfetch: no characters to update: run tarnlog-db refresh-chars\n");
    EXPECT_NE(r.out.find("Tarnfetch 1.0.20 started."), std::string::npos);
    std::string log = LogText();
    EXPECT_NE(log.find("Init success.\r\n"), std::string::npos);
    EXPECT_NE(log.find("QueryInterval: 20\r\n"), std::string::npos);
    std::string after = ReadFileText(ini);
    EXPECT_EQ(after.rfind("; test settings\n[Tarnfetch]\nQueryInterval=20\nUpdateChars=12,3\n", 0),
              0u)
        << after;
    // The prepared file did not set this flag, so the program fills in 1 for it.
    EXPECT_NE(after.find("UpdateFlag7=1\n"), std::string::npos);
}

TEST_F(Programs, TheHeadlessProgramRunsUntilAStopSignalAndAllowsOneInstance) {
    const std::string ini = PreparedIni(std::string("[Tarnfetch]\n") + kNoReferenceData);
    std::unique_ptr<ChildProcess> first = Start({"--headless", "--config=" + ini});
    // The second instance may start only once the first has reported its start. Otherwise the two
    // would race, and either could be the one that is turned away.
    ASSERT_TRUE(first->WaitForOutput("Tarnfetch 1.0.20 started.")) << first->Err();

    ProgramResult second = Run("tarnfetch", {"--headless", "--once", "--config=" + ini});
    EXPECT_NE(second.status, 0);
    EXPECT_EQ(second.err, "Tarnfetch: The TNL autodownloader is already running. If in doubt, use "
                          "task manager to shut down the other instance. This instance will exit "
                          "after you click OK.\n");
    // A refused second start must not disturb the first: the wait runs out with -2 instead of
    // giving an exit status.
    EXPECT_EQ(first->Wait(200), -2); // the first goes on

    // A status of 0 means the signal led to an ordinary shutdown. The QueryPause line, absent from
    // the prepared file, shows that the settings were written on this way out too.
    EXPECT_EQ(first->Stop(SIGTERM), 0);
    EXPECT_NE(LogText().find("Stop signal received, shutting down."), std::string::npos);
    EXPECT_NE(ReadFileText(ini).find("QueryPause=5\n"), std::string::npos);

    // the lock went with the first instance
    ProgramResult third = Run("tarnfetch", {"--headless", "--once", "--config=" + ini});
    EXPECT_EQ(third.status, 0) << third.err;
}

TEST_F(Programs, InitCreatesTheDatabaseOnceAndAddsItsKeys) {
    // Without --config, init chooses both places itself: the database and the INI file end up side
    // by side in the data folder.
    ProgramResult first = Run("tarnlog-db", {"init"});
    ASSERT_EQ(first.status, 0) << first.err;
    const fs::path data = dir_ / "data" / "Tarnlog";
    EXPECT_TRUE(fs::exists(data / "Tarnlog.db"));
    EXPECT_EQ(first.out.rfind("Created database " + (data / "Tarnlog.db").string(), 0), 0u)
        << first.out;
    EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 1);
    const std::string ini = ReadFileText(data / "Tarnlog.ini");
    EXPECT_NE(ini.find("[Database]\nConnection=Provider=SQLite;Data Source="), std::string::npos);
    // DatabasePath holds the folder with a closing slash, not the path of the database file.
    EXPECT_NE(ini.find("\nDatabasePath=" + data.string() + "/\n"), std::string::npos);

    ProgramResult again = Run("tarnlog-db", {"init"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("already exists"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("nothing changed"), std::string::npos) << again.out;
    // The whole text is compared, so a second init may not even reorder or rewrite lines.
    EXPECT_EQ(ReadFileText(data / "Tarnlog.ini"), ini);

    // a new file's update flags: the retired price services off
    EXPECT_NE(ini.find("[Tarnfetch]\nUpdateFlag0=1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("UpdateFlag6=0\nUpdateFlag7=0\nUpdateFlag8=1\nUpdateFlag9=1\n"),
              std::string::npos)
        << ini;

    // the program starts on it with the default INI file
    for (const char* flag : {"UpdateFlag4", "UpdateFlag5"})
        ini::WriteText("Tarnfetch", flag, "0", (data / "Tarnlog.ini").string());
    // Started without --config, the program has to find the INI file that init wrote. The two
    // flags were cleared just before because this file did not come from PreparedIni.
    ProgramResult start = Run("tarnfetch", {"--headless", "--once"});
    EXPECT_EQ(start.status, 0) << start.err;
}

TEST_F(Programs, InitUsesTheDatabaseTheIniFileNames) {
    const std::string ini = (dir_ / "custom.ini").string();
    // Nothing has made the "elsewhere" folder, so init has to create it along with the database.
    const fs::path file = dir_ / "elsewhere" / "my.db";
    WriteFileText(
        ini, "[General]\r\nTraceLevel=0\r\n[Database]\r\nConnection=Provider=SQLite;Data Source=" +
                 file.string() + "\r\n");
    ProgramResult r = Run("tarnlog-db", {"--config=" + ini, "init"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(file));
    // The complete file is compared: the foreign section and the Connection line stay as they
    // were, and the one new line, DatabasePath, is derived from the database's folder and takes
    // over the CR LF endings.
    EXPECT_EQ(ReadFileText(ini),
              "[General]\r\nTraceLevel=0\r\n[Database]\r\nConnection=Provider=SQLite;"
              "Data Source=" +
                  file.string() + "\r\nDatabasePath=" + (dir_ / "elsewhere").string() + "/\r\n");
}

TEST_F(Programs, InitFailsOnAFileThatIsNoDatabase) {
    const std::string ini = (dir_ / "custom.ini").string();
    WriteFileText(dir_ / "junk.db",
                  "this is not a database, just text that is long enough to be read");
    WriteFileText(ini, "[Database]\nConnection=Data Source=" + (dir_ / "junk.db").string() + "\n");
    ProgramResult r = Run("tarnlog-db", {"--config=" + ini, "init"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("tarnlog-db init: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    // A failed init must leave the INI file without a DatabasePath, so that it does not look set
    // up.
    EXPECT_EQ(ReadFileText(ini).find("DatabasePath"), std::string::npos);

    ProgramResult unknown = Run("tarnlog-db", {"frobnicate"});
    // Status 2 stands for a wrong command line, while the failed work above gives 1.
    EXPECT_EQ(unknown.status, 2);
}
