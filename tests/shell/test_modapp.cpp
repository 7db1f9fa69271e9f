/*
 * Runs the program's start-up and checks how it ends: refused by a second instance, by a missing
 * configuration file, by a database that cannot be opened or by an unexpected error, or completed.
 * Each test writes the INI text it needs, calls Main with a fresh session and then compares the
 * recorded message boxes and the log text. The session lives in an inner block, so that it has
 * ended by the time the log, the files and the lock are examined.
 */
#include "cycle/AppSession.h"
#include "platform/Database.h"
#include "platform/InstanceLock.h"
#include "shell/cApplication.h"

#include "ShellFixture.h"
#include "support/LogFiles.h"

namespace fs = std::filesystem;

namespace {

// Start-up as the program runs it, in this process: its own session and
// context, message boxes recorded, the log in the data folder.
class Startup : public ShellTest {
protected:
    std::string DataLog() const { return DataFolderLogText(dir_ / "Tarnlog"); }
    // Creates a real database file and returns the INI section that points to it. The text ends in
    // a line break, so a caller can append further sections directly.
    std::string Database() {
        fs::create_directories(dir_ / "db");
        std::string file = (dir_ / "db" / "Tarnlog.db").string();
        db::CreateDatabaseFile(file);
        return "[Database]\nConnection=" + db::ConnectionStringForFile(file) +
               "\nDatabasePath=" + (dir_ / "db").string() + "\n";
    }
    // The trailing space separates the option from whatever a caller appends, such as --Debug.
    std::string Ini(const std::string& text) {
        WriteFileText(iniPath_, text);
        return "--config=" + iniPath_.string() + " ";
    }
    void ExpectOneBox(const std::string& title, const std::string& text, msgbox::Icon icon) {
        // The assertion leaves this helper before boxes_[0] is read when no box was shown; the
        // calling test still runs on.
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].title, title);
        EXPECT_EQ(boxes_[0].text, text);
        EXPECT_EQ(boxes_[0].icon, icon);
    }

    // Built from the fixture's folder, which the base class has set up before this member is
    // initialised. The space in the name makes each start through Ini() also prove that an option
    // value may contain one.
    fs::path iniPath_ = dir_ / "my settings.ini";
};

} // namespace

TEST_F(Startup, ASecondInstanceShowsTheMessageAndCreatesNothing) {
    // Takes the lock under the folder and name that start-up uses, so Main finds it held although
    // both run in one process.
    InstanceLock first((dir_ / "run").string(), "Tarnlog");
    ASSERT_TRUE(first.Held());
    {
        AppSession s;
        EXPECT_FALSE(Main(s, "", "--"));
        EXPECT_EQ(s.Log(), nullptr);
        EXPECT_EQ(s.App(), nullptr);
    }
    ExpectOneBox("Tarnfetch",
                 "The TNL autodownloader is already running. If in doubt, use task manager to shut "
                 "down the other instance.\r\nThis instance will exit after you click OK.",
                 msgbox::Icon::Information);
    EXPECT_FALSE(fs::exists(dir_ / "Tarnlog"));
    EXPECT_TRUE(first.Held());
}

TEST_F(Startup, AConfigFileThatDoesNotExistStopsTheStart) {
    // An option without a value reads as "True", so a bare --config is reported as a missing file
    // of that name.
    const std::pair<std::string, std::string> cases[] = {
        {"--config=" + (dir_ / "no such.ini").string() + " --notactive",
         (dir_ / "no such.ini").string()},
        {"--config", "True"},
    };
    for (const auto& [line, shown] : cases) {
        // The boxes pile up in the fixture, and ExpectOneBox demands exactly one, so each case
        // starts with none.
        boxes_.clear();
        {
            AppSession s;
            EXPECT_FALSE(Main(s, line, "--"));
            EXPECT_EQ(s.App(), nullptr);
        }
        ExpectOneBox("Initialisation failed",
                     "Configuration file not found: " + shown + ". Application will now terminate.",
                     msgbox::Icon::Error);
        EXPECT_NE(DataLog().find("INI not found: " + shown + "\r\n"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir_ / "Tarnlog" / "Tarnlog.ini")); // nothing written back
}

TEST_F(Startup, ADatabaseThatCannotBeOpenedStopsTheStart) {
    // Without a Database section the folder in the message is empty. With one, the configured
    // folder is shown with a slash added; "gone" is never created, so the open fails.
    const std::pair<std::string, std::string> cases[] = {
        {"[Tarnfetch]\nQueryPause=30\n", ""},
        {"[Database]\nConnection=Data Source=" + (dir_ / "gone" / "x.db").string() +
             "\nDatabasePath=" + (dir_ / "gone").string() + "\n",
         (dir_ / "gone").string() + "/"},
    };
    for (const auto& [ini, folder] : cases) {
        boxes_.clear();
        {
            AppSession s;
            EXPECT_FALSE(Main(s, Ini(ini), "--"));
        }
        ExpectOneBox("Initialisation failed",
                     "Error accessing database at " + folder + ". Application will now terminate.",
                     msgbox::Icon::Error);
        EXPECT_NE(DataLog().find("Error accessing database at " + folder + "\r\n"),
                  std::string::npos);
    }
}

TEST_F(Startup, AnUnexpectedErrorStopsTheStartWithItsOwnMessage) {
    {
        AppSession s;
        // The database settings are valid here, so it is the proxy value that stops the start. Its
        // overflow, error 6, goes to the log, while the user sees only the general message.
        EXPECT_FALSE(Main(s, Ini(Database() + "[Proxy]\nProxyUse=999\n"), "--"));
    }
    ExpectOneBox("Initialisation failed",
                 "An unknown error occurred while loading this application. Check the log file "
                 "for further information.",
                 msgbox::Icon::Error);
    std::string log = DataLog();
    EXPECT_NE(log.find("cApplication:Init->6, Tarnfetch, Overflow\r\n"), std::string::npos);
    EXPECT_NE(log.find("An unknown error occurred while loading this application.\r\n"),
              std::string::npos);
}

TEST_F(Startup, ASuccessfulStartHoldsTheLockAndShutsDownCleanly) {
    const std::string line = Ini(Database() + "[Tarnfetch]\nQueryInterval=15\n") + "--Debug";
    {
        AppSession s;
        ASSERT_TRUE(Main(s, line, "--"));
        EXPECT_TRUE(boxes_.empty());
        ASSERT_NE(s.App(), nullptr);
        EXPECT_EQ(&App(), s.App());
        EXPECT_TRUE(s.App()->Debug());
        // The INI gives seconds and the property milliseconds: 15 becomes 15000.
        EXPECT_EQ(s.App()->QueryInterval(), 15000);
        EXPECT_TRUE(s.App()->DBCon.IsOpen());
        // A second attempt while the session lives must find the lock taken; the check after the
        // block shows that ending the session releases it.
        InstanceLock second((dir_ / "run").string(), "Tarnlog");
        EXPECT_TRUE(second.HeldElsewhere());
    }
    std::string log = DataLog();
    EXPECT_NE(log.find("0 old log files deleted.\r\n"), std::string::npos);
    EXPECT_NE(log.find("Init success.\r\n"), std::string::npos);
    // The INI text above has no QueryPause, so this line proves that the program wrote its value
    // into the user's file.
    EXPECT_NE(ReadFileText(iniPath_).find("QueryPause=5\n"), std::string::npos);
    EXPECT_TRUE(InstanceLock((dir_ / "run").string(), "Tarnlog").Held());
}
