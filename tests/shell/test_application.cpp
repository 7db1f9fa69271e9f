/*
 * Checks how the application object picks its folders, reads its INI file, opens its database and
 * writes its settings back when it is destroyed. A typical test builds the INI text with
 * WithDatabase, passes it to Make, calls Init, looks at the getters, then calls Release and
 * inspects the file left behind. Make and Release share one INI path and one owned object, to
 * which the context only points. Init has to run before the settings are checked, and the written
 * text can be read only after the release.
 */
#include "platform/Database.h"
#include "shell/cApplication.h"

#include "ShellFixture.h"

namespace fs = std::filesystem;

namespace {

// An application object over an INI file and a real database file in the
// temporary folder.
class Application : public ShellTest {
protected:
    // dbFolder_ is already set when this body runs. The file is created here so that the
    // connection string from WithDatabase names a database that exists when Init opens it.
    Application() {
        fs::create_directories(dbFolder_);
        db::CreateDatabaseFile((dbFolder_ / "Tarnlog.db").string());
    }
    // This body runs before app_ is destroyed, so an object that a test never released goes away
    // with the context's pointer already cleared.
    ~Application() override { ctx_.app = nullptr; }

    // The INI text with the database keys first, then `rest`.
    std::string WithDatabase(const std::string& rest) const {
        // The text opens the [Database] section, so `rest` has to begin with a section header of
        // its own; otherwise its keys would land in that section.
        return "[Database]\r\nConnection=" +
               db::ConnectionStringForFile((dbFolder_ / "Tarnlog.db").string()) +
               "\r\nDatabasePath=" + dbFolder_.string() + "\r\n" + rest;
    }
    cApplication& Make(const std::string& ini) {
        Release(); // an object still there would write its settings over the new file
        WriteFileText(iniPath_, ini);
        app_ = std::make_unique<cApplication>();
        // The constructor has chosen an INI path under the data folder, so the test's path must
        // replace it before Init reads the file.
        app_->SetINIPath(iniPath_.string());
        ctx_.app = app_.get();
        return *app_;
    }
    // Releases the object (closing the database, writing the settings back).
    std::string Release() {
        // The object goes first because its destructor writes the file that is read below. With no
        // object held, the call just returns the file's present text.
        app_.reset();
        ctx_.app = nullptr;
        return ReadFileText(iniPath_);
    }

    fs::path dbFolder_ = dir_ / "db";
    fs::path iniPath_ = dir_ / "Tarnlog.ini";
    std::unique_ptr<cApplication> app_;
};

} // namespace

TEST_F(Application, CreationChoosesTheFoldersAndPointsTheLogThere) {
    cApplication app;
    EXPECT_EQ(app.DataFolder(), (dir_ / "Tarnlog").string());
    EXPECT_EQ(app.INIPath(), (dir_ / "Tarnlog" / "Tarnlog.ini").string());
    // The log folder is reported with a closing slash, the data folder without one.
    EXPECT_EQ(app.LogFolder(), (dir_ / "Tarnlog" / "LOGS").string() + "/");
    EXPECT_TRUE(fs::is_directory(dir_ / "Tarnlog" / "LOGS"));
    EXPECT_EQ(log_.LogPath(), app.LogFolder());
    EXPECT_EQ(app.StartupDateTime(), now_);
    EXPECT_EQ(cApplication::AppVersion(), "1.0.20");
    EXPECT_EQ(cApplication::AppNameVersion(), "Tarnfetch 1.0.20");
}

TEST_F(Application, DefaultsApplyToMissingKeys) {
    cApplication& app = Make(WithDatabase(""));
    ASSERT_EQ(app.Init(), cApplication::InitOK);
    // The interval and the timeouts come back in milliseconds although their keys hold seconds,
    // while the pause comes back as its key has it: 60000 here is a QueryInterval of 60.
    EXPECT_EQ(app.QueryInterval(), 60000);
    EXPECT_EQ(app.QueryPause(), 5);
    EXPECT_EQ(app.EVEApiBaseURL(), "https://api.eveonline.com");
    EXPECT_EQ(app.APITimeOuts().ReceiveMs(), 3600000);
    EXPECT_EQ(app.ECTimeOuts().ReceiveMs(), 1200000);
    EXPECT_EQ(app.EMTimeOuts().ReceiveMs(), 1200000);
    EXPECT_EQ(app.APITimeOuts().ConnectMs(), 60000);
    EXPECT_EQ(app.EMTimeOuts().SendMs(), 300000);
    EXPECT_EQ(app.APITimeOuts().ResolveMs(), 0);
    EXPECT_EQ(app.WTImportFilter(), 1);
    EXPECT_EQ(app.ItemValueType(), 3);
    EXPECT_EQ(app.VersionFile(), "/download/Tarnlog/Tarnlog2.txt");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(app.UpdateFlag(i), 1) << i;
    EXPECT_EQ(app.UpdateCharCount(), 0); // no character qualifies for the default selection
    // The key was written without a closing slash; the getter adds it.
    EXPECT_EQ(app.DatabaseFolder(), dbFolder_.string() + "/");
    EXPECT_TRUE(app.DBCon.IsOpen());
    EXPECT_EQ(app.ECBaseURL(), appdefaults::kECBaseURL);
}

TEST_F(Application, TheQueryIntervalAndPauseAreClamped) {
    // Each row holds the keys, the interval in milliseconds and the pause. For the interval 60 is
    // the ceiling: 61 drops to 60 and 15 stays. Zero and negative values also give 60, not a small
    // number. For the pause 5 is the floor: 2 rises to 5 and 30 stays.
    const std::tuple<const char*, int32_t, int32_t> cases[] = {
        {"QueryInterval=0\r\nQueryPause=2\r\n", 60000, 5},
        {"QueryInterval=61\r\nQueryPause=30\r\n", 60000, 30},
        {"QueryInterval=15\r\nQueryPause=-30\r\n", 15000, 5}, // negative reads as 0
        {"QueryInterval=-15\r\n", 60000, 5},
    };
    for (const auto& [keys, intervalMs, pause] : cases) {
        cApplication& app = Make(WithDatabase(std::string("[Tarnfetch]\r\n") + keys));
        ASSERT_EQ(app.Init(), cApplication::InitOK) << keys;
        EXPECT_EQ(app.QueryInterval(), intervalMs) << keys;
        EXPECT_EQ(app.QueryPause(), pause) << keys;
        // From here on `app` refers to a destroyed object; the next round gets a new one from
        // Make.
        Release();
    }
}

TEST_F(Application, KeysConvertAsTheyAreStored) {
    cApplication& app =
        Make(WithDatabase("[EVEApi]\r\nEVEApiBaseURL=\r\nXMLReceiveTO=600\r\nXMLConnectTO=5\r\n"
                          "[WalletOptions]\r\nMOImportActiveOnly=7\r\n"
                          "[Proxy]\r\nProxyUse=255\r\nProxyServer=proxy.test:3128\r\nProxyPW=\r\n"
                          "[General]\r\nTraceLevel=2\r\n"
                          "[Tarnfetch]\r\nUpdateFlag3=0\r\nUpdateFlag7=5\r\n"));
    ASSERT_EQ(app.Init(), cApplication::InitOK);
    EXPECT_EQ(app.EVEApiBaseURL(), ""); // present but empty stays empty
    // One pair of keys feeds all three sets of timeouts: 600 becomes 600000 ms in each, although
    // their defaults differ.
    for (const TimeOuts* t : {&app.APITimeOuts(), &app.ECTimeOuts(), &app.EMTimeOuts()}) {
        EXPECT_EQ(t->ReceiveMs(), 600000);
        EXPECT_EQ(t->ConnectMs(), 5000);
    }
    // A stored 7 reads as true; the key need not hold exactly 1.
    EXPECT_TRUE(app.MOImportActiveOnly());
    // 255 still fits; 256 is the overflow case in a later test.
    EXPECT_EQ(app.ProxyUse(), 255);
    EXPECT_EQ(app.ProxyServer(), "proxy.test:3128");
    EXPECT_EQ(app.ProxyPW(), "");
    EXPECT_EQ(app.UpdateFlag(3), 0);
    EXPECT_EQ(app.UpdateFlag(7), 5);
    EXPECT_EQ(app.UpdateFlag(8), 1); // missing: on
    // The count is one past the last flag. An index out of range gives 0, unlike a missing key,
    // which gives 1.
    EXPECT_EQ(app.UpdateFlag(kUpdateFlagCount), 0);
    EXPECT_EQ(app.TraceLevel(), 2);
    // Init also passes the level on to the log.
    EXPECT_EQ(log_.TraceLevel(), 2);
    std::string log = LogText();
    EXPECT_NE(log.find("INI file: " + iniPath_.string() + "\r\n"), std::string::npos);
    EXPECT_NE(log.find("Application version: 1.0.20\r\n"), std::string::npos);
    EXPECT_NE(log.find("QueryInterval: 60\r\n"), std::string::npos);
    EXPECT_NE(log.find("QueryPause: 5\r\n"), std::string::npos);
}

TEST_F(Application, TheSelectionIsReadAndWrittenBack) {
    cApplication& app = Make(WithDatabase("[Tarnfetch]\r\nUpdateChars=12,3|15,1|20,0|7.5 , 2\r\n"));
    ASSERT_EQ(app.Init(), cApplication::InitOK);
    // The bar separates rows and the comma the two numbers of a row, with blanks around a number
    // ignored. The row 20,0 counts here too: rows with a zero flag are dropped when the text is
    // built, not when it is read.
    ASSERT_EQ(app.UpdateCharCount(), 4);
    EXPECT_EQ(app.FindUpdateChar(15), 1);
    EXPECT_EQ(app.FindUpdateChar(99), -1);
    EXPECT_EQ(app.GetUpdateCharValue(0, 0), 12);
    EXPECT_EQ(app.GetUpdateCharValue(0, 1), 3);
    EXPECT_EQ(app.GetUpdateCharValue(3, 0), 8); // 7.5 rounds to even
    EXPECT_EQ(app.GetUpdateCharValue(3, 1), 2);
    // A row or column outside the selection gives 0 instead of an error, below zero as well as
    // past the end.
    EXPECT_EQ(app.GetUpdateCharValue(4, 0), 0);
    EXPECT_EQ(app.GetUpdateCharValue(0, 2), 0);
    EXPECT_EQ(app.GetUpdateCharValue(-1, 0), 0);

    app.SetUpdateCharFlags(15, 0); // both boxes of row 15 unticked
    app.AddUpdateChar(31, 2);
    // Row 15 was just set to 0 and row 20 was read with 0, so both are left out. The text "7.5 ,
    // 2" comes back as 8,2, and the added row goes last.
    EXPECT_EQ(app.UpdateCharsText(), "12,3|8,2|31,2");
    EXPECT_NE(Release().find("UpdateChars=12,3|8,2|31,2\r\n"), std::string::npos);
}

TEST_F(Application, ReleaseWritesTheSchedulingKeysAndKeepsTheRest) {
    const std::string foreign =
        "; written by the desktop application\r\n[General]\r\nLogType=1\r\n\r\n";
    cApplication& app =
        Make(foreign + WithDatabase("[Tarnfetch]\r\nQueryInterval=99\r\nUpdateChars=12,3\r\n"));
    ASSERT_EQ(app.Init(), cApplication::InitOK);
    app.SetUpdateFlag(0, 0);
    std::string after = Release();
    // rfind with position 0 matches only at the very start, so the comment line and the unknown
    // key must survive unchanged and in place.
    EXPECT_EQ(after.rfind(foreign, 0), 0u);
    // Keys already in the section keep their places, with 99 replaced by the clamped 60. Missing
    // ones are added after them.
    EXPECT_NE(after.find("[Tarnfetch]\r\nQueryInterval=60\r\nUpdateChars=12,3\r\nQueryPause=5\r\n"
                         "UpdateFlag0=0\r\nUpdateFlag1=1\r\n"),
              std::string::npos);
}

TEST_F(Application, TheFirstStartWritesAFileWithTheRetiredPriceServicesOff) {
    // no INI file yet: the one the release writes starts with the new file's flags
    app_ = std::make_unique<cApplication>();
    app_->SetINIPath(iniPath_.string());
    ctx_.app = app_.get();
    // Without a file there is no connection either, so Init reports no database. The flags are
    // still set, and the release still writes the file.
    EXPECT_EQ(app_->Init(), cApplication::InitNoDatabase);
    for (int i = 0; i < kUpdateFlagCount; ++i)
        EXPECT_EQ(app_->UpdateFlag(i), i == 6 || i == 7 ? 0 : 1) << i;
    const std::string written = Release();
    // The new file has plain LF line ends, unlike the files above that start out with CR LF and
    // keep it.
    EXPECT_NE(written.find("UpdateFlag6=0\nUpdateFlag7=0\nUpdateFlag8=1\nUpdateFlag9=1\n"),
              std::string::npos)
        << written;

    // a file that exists says what it says; a flag it lacks is on
    cApplication& existing =
        Make(WithDatabase("[Tarnfetch]\r\nUpdateFlag6=1\r\nUpdateFlag8=0\r\n"));
    ASSERT_EQ(existing.Init(), cApplication::InitOK);
    EXPECT_EQ(existing.UpdateFlag(6), 1);
    EXPECT_EQ(existing.UpdateFlag(7), 1);
    EXPECT_EQ(existing.UpdateFlag(8), 0);
    EXPECT_EQ(existing.UpdateFlag(9), 1);
}

TEST_F(Application, NothingIsWrittenWhenInitNeverRan) {
    const std::string ini = "[Tarnfetch]\r\nQueryInterval=99\r\n";
    Make(ini);
    // A write would have turned 99 into 60, so the equal text shows that the file was left alone.
    EXPECT_EQ(Release(), ini);
}

TEST_F(Application, WithoutADatabaseTheSelectionIsNotWrittenBack) {
    // The third case has both keys, but the folder of its database file does not exist, so opening
    // it fails.
    const std::tuple<std::string, std::string> cases[] = {
        {"no connection", "[Database]\r\nDatabasePath=/x\r\n"},
        {"no path", "[Database]\r\nConnection=Provider=SQLite;Data Source=/x.db\r\n"},
        {"unreachable", "[Database]\r\nConnection=Provider=SQLite;Data Source=" +
                            (dir_ / "missing" / "x.db").string() + "\r\nDatabasePath=/x\r\n"},
    };
    for (const auto& [what, database] : cases) {
        cApplication& app =
            Make(database + "[Tarnfetch]\r\nUpdateChars=12,3|15,0\r\nQueryPause=30\r\n");
        EXPECT_EQ(app.Init(), cApplication::InitNoDatabase) << what;
        EXPECT_FALSE(app.DBCon.IsOpen());
        std::string after = Release();
        // A normal write would drop the row 15,0. That it is still there shows the stored
        // selection was not touched, while the other scheduling keys are written as usual.
        EXPECT_NE(after.find("UpdateChars=12,3|15,0\r\n"), std::string::npos) << what;
        EXPECT_NE(after.find("QueryPause=30\r\nQueryInterval=60\r\n"), std::string::npos) << what;
    }
    // the unreachable database is logged with the cause
    EXPECT_NE(LogText().find("cApplication:DBInit->"), std::string::npos);
}

TEST_F(Application, AMissingIniFileMeansNoDatabase) {
    cApplication app;
    app.SetINIPath((dir_ / "none.ini").string());
    EXPECT_EQ(app.Init(), cApplication::InitNoDatabase);
    EXPECT_EQ(app.DatabaseFolder(), "");
}

TEST_F(Application, OverflowsAndMalformedSelectionsAreUnexpectedErrors) {
    // Number 6 stands for a value that does not fit: 256, 300 and 1000 exceed 255, and 99999999999
    // exceeds 32 bits. Number 9 stands for a row without its second number; in "12,3|" that is the
    // empty row after the bar.
    const std::pair<const char*, const char*> cases[] = {
        {"[Proxy]\r\nProxyUse=256\r\n", "cApplication:Init->6, Tarnfetch, Overflow"},
        {"[Tarnfetch]\r\nMinimizeToSystemTray=300\r\n",
         "cApplication:Init->6, Tarnfetch, Overflow"},
        {"[Proxy]\r\nProxyAuthUse=1000\r\n", "cApplication:Init->6, Tarnfetch, Overflow"},
        {"[Tarnfetch]\r\nUpdateChars=12\r\n",
         "cApplication:Init->9, Tarnfetch, Subscript out of range"},
        {"[Tarnfetch]\r\nUpdateChars=12,3|\r\n",
         "cApplication:Init->9, Tarnfetch, Subscript out of range"},
        {"[Tarnfetch]\r\nUpdateChars=99999999999,1\r\n",
         "cApplication:Init->6, Tarnfetch, Overflow"},
    };
    for (const auto& [keys, logged] : cases) {
        cApplication& app = Make(WithDatabase(keys));
        EXPECT_EQ(app.Init(), cApplication::InitUnexpected) << keys;
        Release();
        EXPECT_NE(LogText().find(std::string(logged) + "\r\n"), std::string::npos) << keys;
    }
}

TEST_F(Application, ABlankSelectionTakesTheDefaultSelection) {
    cApplication& app = Make(WithDatabase("[Tarnfetch]\r\nUpdateChars=   \r\n"));
    ASSERT_EQ(app.Init(), cApplication::InitOK);
    // Blanks alone count as no selection. No character in the new database qualifies for the
    // default, so it is empty, and the key is written back without the blanks.
    EXPECT_EQ(app.UpdateCharCount(), 0);
    EXPECT_NE(Release().find("UpdateChars=\r\n"), std::string::npos);
}
