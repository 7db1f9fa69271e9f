// End to end: tarnlog-db sets up a database from nothing, imports the static
// data excerpt, stores the demo account's key and fetches its characters and
// corporation members from the sandbox; the program's own classes then find
// them, and the static lookups place the characters' home station.
#include "accounts/cEVEMembers.h"
#include "platform/Database.h"
#include "staticdata/cEVEStationUtil.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/LogFiles.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The sandbox accepts this code for key id 1234567. Both codes consist of letters and digits only,
// which the shell command further down relies on, as it inserts them without quotes.
const char* const kCharVCode = "vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA";
const char* const kCorpVCode = "Hq4Lw8Nc2Vx6Rb0Tz3Mk7Pf1Jd5Gs9YaEu4Io8Ct2Wn6Xh0Qm3Lv7Bp1Kr5Fz9Sj";

// One INI file, one database and one sandbox serve all runs of a test, so each command works on
// what the earlier ones stored. Most tests therefore begin with init, and use ASSERT where a
// failed step would make the later checks meaningless.
class TarnlogDb : public ::testing::Test {
protected:
    // The order matters: the sandbox needs its copied tree before it starts, and its address is
    // known only once it runs, so the INI file comes last.
    TarnlogDb() {
        fs::create_directories(dir_ / "run");
        CopyFixtureTree(fs::path(TARNFETCH_FIXTURES) / "sandbox", dir_ / "sandbox");
        sandbox_ = std::make_unique<SandboxProcess>(
            dir_ / "sandbox",
            std::vector<std::string>{"--request-log", (dir_ / "requests.log").string()});
        ini_ = (dir_ / "Tarnlog.ini").string();
        // The file names no database, so init picks the place in the data folder that
        // DatabasePath() returns.
        WriteFileText(ini_, "[EVEApi]\nEVEApiBaseURL=" + sandbox_->BaseUrl() + "\n");
    }

    // Both inserts go to the front, so the second one ends up first: program, --config, then the
    // command with its options.
    ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath("tarnlog-db"));
        ProgramResult r = RunToEnd(args,
                                   {{"XDG_DATA_HOME", (dir_ / "data").string()},
                                    {"XDG_RUNTIME_DIR", (dir_ / "run").string()}},
                                   dir_ / "out");
        // Output and errors of every call are gathered here, so that a test can search all of them
        // for a code at the end. A program started with RunToEnd directly is not included.
        outputs_ += r.out + r.err;
        return r;
    }

    std::string DatabasePath() const { return (dir_ / "data" / "Tarnlog" / "Tarnlog.db").string(); }

    std::string LogText() const { return DataFolderLogText(dir_ / "data" / "Tarnlog"); }

    // Requests the sandbox saw for a path.
    int Requests(const std::string& path) const {
        // The count tells an answer from the cache from one that the sandbox gave.
        return CountSandboxRequests(dir_ / "requests.log", path);
    }

    TempDir dir_;
    // A pointer, because the process can start only after the constructor body has copied its
    // files. Declared after dir_, it is destroyed before the folder it serves from and logs into.
    std::unique_ptr<SandboxProcess> sandbox_;
    std::string ini_;
    std::string outputs_;
};

} // namespace

TEST_F(TarnlogDb, SetsUpTheDemoAccountFromNothing) {
    ASSERT_EQ(Run({"init"}).status, 0) << outputs_;
    ProgramResult sde = Run({"import-sde", (fs::path(TARNFETCH_FIXTURES) / "sde").string()});
    ASSERT_EQ(sde.status, 0) << sde.out << sde.err;

    ProgramResult add = Run({"add-key", "--keyid=1234567", std::string("--vcode=") + kCharVCode,
                             "--corp-keyid=2345678", std::string("--corp-vcode=") + kCorpVCode,
                             "--name=Demo", "--default"});
    ASSERT_EQ(add.status, 0) << add.err;
    // No user id was given on the command line; the key id 1234567 serves as one.
    EXPECT_EQ(add.out, "Added API key 1234567 (corporation key 2345678, user id 1234567) as row "
                       "1, the default account.\n");

    ProgramResult refresh = Run({"refresh-chars"});
    ASSERT_EQ(refresh.status, 0) << refresh.err;
    EXPECT_EQ(refresh.out, "Characters refreshed: 1 of 1 keys refreshed, 2 characters added, 0 "
                           "updated, new default: Ilsa Tarn.\n");
    // add-key tried both pairs; both refreshes are answered from the cache
    refresh = Run({"refresh-chars"});
    ASSERT_EQ(refresh.status, 0) << refresh.err;
    EXPECT_NE(refresh.out.find("0 characters added, 2 updated"), std::string::npos) << refresh.out;
    // The two requests are those of add-key, one for each pair. A refresh that went past the cache
    // would raise the number.
    EXPECT_EQ(Requests("/account/Characters.xml.aspx"), 2);

    ProgramResult members = Run({"refresh-members"});
    ASSERT_EQ(members.status, 0) << members.err;
    EXPECT_NE(members.out.find("2 members added"), std::string::npos) << members.out;

    ProgramResult list = Run({"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    // HexID is the user id and the character id in hexadecimal, one behind the other: 1234567 is
    // 12D687 and 91830001 is 57936F1, which gives 12D68757936F1. The second character's id is one
    // higher, so it ends in F2.
    EXPECT_EQ(list.out,
              "key 1: key id 1234567, corporation key id 2345678, user id 1234567, name \"Demo\", "
              "default account\n"
              "character 1: \"Ilsa Tarn\" (91830001), user id 1234567, corporation \"Tarn "
              "Mercantile Exchange\" (98123456), HexID 12D68757936F1, real, default character\n"
              "character 2: \"Beren Coldwater\" (91830002), user id 1234567, corporation \"Tarn "
              "Mercantile Exchange\" (98123456), HexID 12D68757936F2, real\n"
              "1 API keys and 2 characters in " +
                  DatabasePath() + ".\n");

    // the program's own classes read what the tool stored
    TestContext ctx;
    db::Connection con;
    con.Open(db::ConnectionStringForFile(DatabasePath()));
    cEVEMembers memberList(con, "");
    EXPECT_EQ(memberList.GetCharacterNameByID(91830002), "Beren Coldwater");
    cEVEStationUtil stations(con);
    // These lookups depend on the import-sde step: station 60003760 leads to its name, to solar
    // system 30000142 and to region 10000002.
    EXPECT_EQ(stations.GetStationNameByID(60003760),
              "Jita IV - Moon 4 - Caldari Navy Assembly Plant");
    EXPECT_EQ(stations.GetSolarSystemIDForStationID(60003760), 30000142);
    EXPECT_EQ(stations.GetRegionIDForStationID(60003760), 10000002);

    // the verification codes went to the database only
    const std::string everything = outputs_ + LogText() + ReadFileText(ini_);
    // Each code was passed on a command line, so this covers every place where a careless message
    // could have repeated it: both output streams, the log and the INI file.
    EXPECT_EQ(everything.find(kCharVCode), std::string::npos);
    EXPECT_EQ(everything.find(kCorpVCode), std::string::npos);
    EXPECT_EQ(ReadFileText(ini_).find("UpdateChars"), std::string::npos); // settings untouched
}

TEST_F(TarnlogDb, RefusedKeyAndDuplicateRowChangeNothingAndSayWhy) {
    ASSERT_EQ(Run({"init"}).status, 0) << outputs_;
    ASSERT_EQ(Run({"add-key", "--keyid=1234567", std::string("--vcode=") + kCharVCode}).status, 0);
    // a code the game refuses is not stored, unless the user says so
    ProgramResult refused = Run({"add-key", "--keyid=7654321", "--vcode=WrongCode"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tarnlog-db add-key: the game API did not accept key id 7654321 (EVE "
                           "API Error: 203, Authentication failure.); nothing stored (--no-check "
                           "stores it without asking)\n");
    // Stored on purpose with --no-check, so that the next refresh meets one key that works and one
    // that fails.
    ASSERT_EQ(Run({"add-key", "--keyid=7654321", "--vcode=WrongCode", "--no-check"}).status, 0);

    ProgramResult refresh = Run({"refresh-chars"});
    // One failing key is enough for status 1, and the report then goes to the error stream, which
    // leaves the output empty. The good key's two characters are stored nevertheless.
    EXPECT_EQ(refresh.status, 1);
    EXPECT_EQ(refresh.out, "");
    EXPECT_NE(refresh.err.find("no character list from the game API for key 7654321 (EVE API "
                               "Error: 203, Authentication failure.)"),
              std::string::npos)
        << refresh.err;
    EXPECT_NE(refresh.err.find("1 of 2 keys refreshed, 2 characters added"), std::string::npos)
        << refresh.err;
    EXPECT_NE(LogText().find("EVE API Error: 203, Authentication failure."), std::string::npos);

    // The code differs from the stored one, so the clash rests on the ids alone.
    ProgramResult again = Run({"add-key", "--keyid=1234567", "--vcode=Other"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "tarnlog-db add-key: key id 1234567 (user id 1234567) clashes with row 1 "
                         "(key id 1234567, user id 1234567) already stored in " +
                             DatabasePath() +
                             "; nothing changed (set-key replaces a code, delete-key removes a "
                             "key)\n");
    ProgramResult list = Run({"list"});
    // Two keys are the good one and the one stored without a check; neither the refused attempt
    // nor the clash added a row.
    EXPECT_NE(list.out.find("2 API keys and 2 characters"), std::string::npos) << list.out;

    // an account whose characters cannot be read is named as such, not as one
    // without a default character
    {
        // The inner block closes the connection before the next program opens the same database.
        db::Connection con;
        con.Open(db::ConnectionStringForFile(DatabasePath()));
        // One character without a corporation id makes the list of the whole account unreadable,
        // although the other character, the default one, is intact.
        con.Execute("UPDATE qbnav_tEVEChar SET EVECorpID = NULL WHERE EVEcharID = 91830002;");
    }
    ProgramResult members = Run({"refresh-members"});
    EXPECT_EQ(members.status, 1);
    EXPECT_NE(members.err.find("the characters of user id 1234567 cannot be read from " +
                               DatabasePath() + " (see the log)"),
              std::string::npos)
        << members.err;
    EXPECT_NE(members.err.find("user id 7654321 has no default character"), std::string::npos)
        << members.err;
    // Neither account gets through, each for its own reason: the first has the damaged row, the
    // second has no characters because its key was refused.
    EXPECT_NE(members.err.find("0 of 2 accounts imported"), std::string::npos) << members.err;

    ProgramResult usage = Run({"add-key", "--keyid=5", "--vcode=a&b"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("verification code must be letters and digits only"),
              std::string::npos);

    // a code typed apart from its option, or before the command, is not echoed
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"add-key", "--keyid=5", "--vcode=", kCorpVCode},
          std::vector<std::string>{std::string("--vcode=") + kCorpVCode, "add-key"}}) {
        // In the first case the code is a word of its own after an empty --vcode=, in the second
        // the option stands where the command belongs. The message must say that something is
        // wrong without quoting the stray word.
        usage = Run(words);
        EXPECT_EQ(usage.status, 2);
        EXPECT_NE(usage.err, "");
        EXPECT_EQ((usage.out + usage.err).find(kCorpVCode), std::string::npos) << usage.err;
    }
}

// The codes can come from a file or standard input, out of the process list
// and the shell history.
TEST_F(TarnlogDb, AddKeyReadsTheCodesFromAFileOrStandardInput) {
    ASSERT_EQ(Run({"init"}).status, 0) << outputs_;
    const fs::path codeFile = dir_ / "code.txt";
    // Only the first line counts, and its CR must go as well as its LF; the comparison with the
    // stored code below would fail on either.
    WriteFileText(codeFile, std::string(kCharVCode) + "\r\nsecond line\n");
    ProgramResult fromFile =
        Run({"add-key", "--keyid=1234567", "--vcode-file=" + codeFile.string()});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;

    // both codes on standard input, one line each, in the order of the options
    const std::string command = "printf '%s\\n%s\\n' " + std::string(kCharVCode) + " " +
                                kCorpVCode + " | '" + ChildProcess::BinPath("tarnlog-db") +
                                "' --config='" + ini_ +
                                "' add-key --keyid=7654321 --vcode=- --corp-keyid=2345678 "
                                "--corp-vcode=- --no-check";
    // Run cannot be used, as the command is a shell pipeline, so the two folders are set again to
    // reach the same data folder. The status of a pipeline is that of its last program, here
    // tarnlog-db.
    ProgramResult fromInput = RunToEnd(
        {"/bin/sh", "-c", command},
        {{"XDG_DATA_HOME", (dir_ / "data").string()}, {"XDG_RUNTIME_DIR", (dir_ / "run").string()}},
        dir_ / "out");
    ASSERT_EQ(fromInput.status, 0) << fromInput.err;
    EXPECT_EQ((fromInput.out + fromInput.err).find(kCharVCode), std::string::npos);

    db::Connection con;
    con.Open(db::ConnectionStringForFile(DatabasePath()));
    // Ordering by ID returns the rows as they were added: first the key from the file, then the
    // one from standard input.
    auto rs = con.OpenRecordset("SELECT keyIDChar, vCodeChar, vCodeCorp FROM qbnav_tEVEAPIKeys "
                                "ORDER BY ID;");
    ASSERT_FALSE(rs->IsEOF());
    EXPECT_EQ(rs->Field("vCodeChar").ToString(), kCharVCode);
    // The first key was added without a corporation code, so the corporation pair took the
    // character's code.
    EXPECT_EQ(rs->Field("vCodeCorp").ToString(), kCharVCode);
    rs->MoveNext();
    ASSERT_FALSE(rs->IsEOF());
    EXPECT_EQ(rs->Field("vCodeChar").ToString(), kCharVCode);
    EXPECT_EQ(rs->Field("vCodeCorp").ToString(), kCorpVCode);
    rs->Close();

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Three ways to leave the code unclear: two sources at once, a file that does not exist, and
    // "-" while the child has nothing to read on its input. Each counts as wrong usage, so the
    // status is 2.
    for (const Case& c : {Case{{"--vcode=x1", "--vcode-file=" + codeFile.string()}, "not both"},
                          Case{{"--vcode-file=" + (dir_ / "none").string()}, "cannot read a line"},
                          Case{{"--vcode=-"}, "no line on standard input"}}) {
        std::vector<std::string> args = {"add-key", "--keyid=99"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// Names come from the game API: their control characters never reach the terminal raw.
TEST_F(TarnlogDb, ListEscapesControlCharactersOfStoredNames) {
    ASSERT_EQ(Run({"init"}).status, 0) << outputs_;
    ASSERT_EQ(Run({"add-key", "--keyid=1234567", std::string("--vcode=") + kCharVCode}).status, 0);
    {
        db::Connection con;
        con.Open(db::ConnectionStringForFile(DatabasePath()));
        // The names go in as parameters, so their raw bytes reach the table without passing
        // through the SQL text. The parameters fill the question marks in the order they are
        // appended.
        db::Command cmd(con,
                        "INSERT INTO qbnav_tEVEChar (EVEuserID, EVECharName, EVEcharID, "
                        "DefaultChar, EVECorpName, EVECorpID) VALUES (1234567, ?, 5, 0, ?, 6);");
        cmd.AppendParameter("name", db::DataType::BSTR, Variant(std::string("Eve\x1b[2J\rX")));
        // The bytes C2 9B are the UTF-8 form of the control character U+009B. The literal is split
        // because a hex escape takes in all hex digits that follow: written in one piece, the "1"
        // of "1m" would become part of it.
        cmd.AppendParameter("corp", db::DataType::BSTR,
                            Variant(std::string("C\xc2\x9b"
                                                "1m\x7f")));
        cmd.Execute();
    }
    ProgramResult list = Run({"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\"Eve\\x1b[2J\\x0dX\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"C\\u009b1m\\x7f\""), std::string::npos) << list.out;
    // The line feed is not in this list, since the output itself needs it to end its lines.
    for (const char raw : {'\x1b', '\r', '\x7f'})
        EXPECT_EQ(list.out.find(raw), std::string::npos) << int(raw);
}

TEST_F(TarnlogDb, ImportSdePrintsALinePerTableAndTheOutcome) {
    ASSERT_EQ(Run({"init"}).status, 0) << outputs_;
    {
        db::Connection con;
        con.Open(db::ConnectionStringForFile(DatabasePath()));
        // This station is not part of the excerpt. The import replaces the station rows but has to
        // spare this one, which the output reports as "1 outpost rows kept".
        con.Execute("INSERT INTO staStations (stationID, stationName, solarSystemID, regionID, "
                    "security) VALUES (61000001, 'Outpost', 30000142, 10000002, 500);");
    }
    const fs::path sde = dir_ / "sde";
    // The test deletes a file of the excerpt later, so it works on a copy and leaves the shared
    // fixtures whole.
    CopyFixtureTree(fs::path(TARNFETCH_FIXTURES) / "sde", sde);
    ProgramResult r = Run({"import-sde", sde.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "invTypes: 11 rows\n"
                     "invGroups: 8 rows\n"
                     "invFlags: 6 rows\n"
                     "staStations: 2 rows, 1 outpost rows kept\n"
                     "mapRegions: 2 rows\n"
                     "mapSolarSystems: 2 rows\n"
                     "mapDenormalize: 12 rows\n"
                     "Static data imported from " +
                         sde.string() + ": 7 tables\n");

    // One missing file out of seven must stop the whole import: no table may take new rows while
    // another keeps its old ones, because the tables refer to each other by id.
    fs::remove(sde / "bsd" / "invFlags.yaml");
    r = Run({"import-sde", sde.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("invFlags: not imported, previous rows kept: bsd/invFlags.yaml: file not "
                         "found\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Static data not imported from " + sde.string() +
                         ": every table keeps its previous rows"),
              std::string::npos)
        << r.out;

    // A folder that does not exist and a missing argument are wrong usage and give 2, unlike the
    // missing file inside an existing folder, which gave 1.
    EXPECT_EQ(Run({"import-sde", (dir_ / "nowhere").string()}).status, 2);
    EXPECT_EQ(Run({"import-sde"}).status, 2);
}

TEST_F(TarnlogDb, CommandsWithoutADatabaseSayWhereTheyLooked) {
    // No init has run, so the INI file holds only the API address and there is no database to
    // open.
    ProgramResult r = Run({"list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarnlog-db list: the database named in " + ini_ +
                         " cannot be opened (run tarnlog-db init; the log has the cause)\n");
}

// A key stored with a wrong code is mended in place, and a key no longer
// wanted goes with its characters; its rows stay unless asked otherwise.
TEST_F(TarnlogDb, SetKeyMendsACodeAndDeleteKeyRemovesTheKeyAndItsCharacters) {
    ASSERT_EQ(Run({"init"}).status, 0) << outputs_;
    ASSERT_EQ(Run({"add-key", "--keyid=1234567", "--vcode=WrongCode", "--no-check"}).status, 0);
    EXPECT_EQ(Run({"refresh-chars"}).status, 1);

    // set-key asks the API before it replaces anything, so another wrong code is turned down with
    // the same error 203.
    ProgramResult wrong = Run({"set-key", "--keyid=1234567", "--vcode=StillWrong"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("EVE API Error: 203"), std::string::npos) << wrong.err;
    // The code is a good one here, so the failure comes from the key id, which has no row.
    EXPECT_EQ(Run({"set-key", "--keyid=999", std::string("--vcode=") + kCharVCode}).status, 1);
    const fs::path codeFile = dir_ / "code.txt";
    WriteFileText(codeFile, std::string(kCharVCode) + "\n");
    ProgramResult set = Run({"set-key", "--keyid=1234567", "--vcode-file=" + codeFile.string()});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "Verification code of key id 1234567 replaced.\n");
    EXPECT_EQ((set.out + set.err + LogText()).find(kCharVCode), std::string::npos);
    // The same command failed before set-key; that it succeeds now shows that the new code is in
    // use. It also brings the two characters that delete-key has to remove.
    ASSERT_EQ(Run({"refresh-chars"}).status, 0) << outputs_;

    db::Connection con;
    con.Open(db::ConnectionStringForFile(DatabasePath()));
    // The connection stays open while further programs change the database. Each call runs its
    // query anew, so it sees what the last program stored.
    const auto count = [&](const std::string& sql) {
        auto rs = con.OpenRecordset(sql);
        return rs->Field(0).ToLong();
    };
    // the corporation pair had taken the character pair's code: it was mended too
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM qbnav_tEVEAPIKeys WHERE vCodeChar = '") +
                    kCharVCode + "' AND vCodeCorp = '" + kCharVCode + "';"),
              1);
    // A row imported for one of the characters, to tell deleting the key alone from deleting it
    // with its data.
    con.Execute("INSERT INTO qbnav_tWalletJournal (refIDUnique, CharOrCorp, WalletID, EVEUserID, "
                "characterID) VALUES ('a', 1, 1000, 1234567, 91830002);");

    // no terminal to ask at: nothing happens without --yes
    ProgramResult asked = Run({"delete-key", "--keyid=1234567"});
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.err.find("give --yes to delete key id 1234567 (user id 1234567) with 2 "
                             "characters (Ilsa Tarn, Beren Coldwater)"),
              std::string::npos)
        << asked.err;
    // The refusal came before any change: both characters are still there.
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tEVEChar;"), 2);

    ProgramResult gone = Run({"delete-key", "--keyid=1234567", "--yes"});
    ASSERT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(gone.out, "Deleted key id 1234567 (user id 1234567) with 2 characters (Ilsa Tarn, "
                        "Beren Coldwater); their imported rows stay.\n");
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tEVEAPIKeys;"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tEVEChar;"), 0);
    // The journal row outlives its account, as the message said.
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tWalletJournal;"), 1);
    // The key is gone by now, so --yes does not help and the command fails.
    EXPECT_EQ(Run({"delete-key", "--keyid=1234567", "--yes"}).status, 1);

    // with its data: the rows under the account go too
    ASSERT_EQ(Run({"add-key", "--keyid=1234567", std::string("--vcode=") + kCharVCode}).status, 0);
    // The account was added again without refreshing its characters, so the old journal row can be
    // found only through the user id 1234567 it carries.
    ASSERT_EQ(Run({"delete-key", "--keyid=1234567", "--yes", "--with-data"}).status, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tWalletJournal;"), 0);
}

TEST_F(TarnlogDb, DeleteCharacterRemovesItsOwnRowsAndLeavesItsCorporations) {
    ASSERT_EQ(Run({"init"}).status, 0) << outputs_;
    ASSERT_EQ(Run({"add-key", "--keyid=1234567", std::string("--vcode=") + kCharVCode}).status, 0);
    // The characters must be in the database first, because delete-character looks them up by
    // name.
    ASSERT_EQ(Run({"refresh-chars"}).status, 0) << outputs_;
    {
        db::Connection con;
        con.Open(db::ConnectionStringForFile(DatabasePath()));
        // CharOrCorp is 1 for personal rows and 2 for those of the corporation. The rows mix both
        // kinds and two characters, so that a deletion by character id alone, or by kind alone,
        // would give wrong counts.
        for (const char* sql :
             {"INSERT INTO qbnav_tWalletTransactions (TransactionID, CharOrCorp, TransactionType, "
              "EVEUserID, characterID) VALUES (1, 1, 1, 1234567, 91830002), (2, 1, 1, 1234567, "
              "91830001), (3, 2, 1, 1234567, 91830002);",
              "INSERT INTO qbnav_tWalletJournal (refIDUnique, CharOrCorp, WalletID, EVEUserID, "
              "characterID) VALUES ('a', 1, 1000, 1234567, 91830002), ('b', 2, 1000, 1234567, "
              "98123456);",
              "INSERT INTO qbnav_tAssets (itemID, CharOrCorp, EVEUserID, characterID, corpID) "
              "VALUES (10, 1, 1234567, 91830002, -1), (11, 2, 1234567, 91830002, 98123456);"})
            con.Execute(sql);
    }
    // An unknown name counts as wrong usage, and the counts in the next message show that it
    // removed nothing.
    EXPECT_EQ(Run({"delete-character", "Nobody Here"}).status, 2);
    ProgramResult r = Run({"delete-character", "Beren Coldwater"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Character deleted: Beren Coldwater with 2 wallet transactions and 1 journal "
                     "entries of its own.\n");
    db::Connection con;
    con.Open(db::ConnectionStringForFile(DatabasePath()));
    const auto count = [&](const std::string& sql) {
        auto rs = con.OpenRecordset(sql);
        return rs->Field(0).ToLong();
    };
    // its personal rows go; the corporation's (a corporation member's trade
    // counts as the character's) and the other character's stay
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tWalletTransactions;"), 1);
    // Entry 'a' goes. Entry 'b' has the corporation's id in characterID and stays.
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tWalletJournal;"), 1);
    // Asset 11 names the deleted character but is a corporation row, so unlike transaction 3 it
    // stays. The next count shows that the personal asset 10 is gone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tAssets WHERE CharOrCorp = 2;"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tAssets;"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM qbnav_tEVEChar;"), 1);
}
