/*
 * Checks the log from the single record up to its daily housekeeping: record layout, filtering by
 * trace level, files that cannot be written, writers sharing a file, deletion of old logs and the
 * change at midnight. Many tests write through the context's log, then split the file's text at
 * the closing lines, so they depend on the exact form of that line. The test clock sets both the
 * file names and the age of old logs, so a test moves time by assigning now_.
 */
#include "shell/cApplication.h"
#include "shell/modApp.h"

#include "ShellFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kCrLf = "\r\n";

class AppLog : public ShellTest {
protected:
    // The records of one file, split at the closing line of "=".
    static std::vector<std::string> Records(const std::string& text) {
        std::vector<std::string> out;
        const std::string end = std::string(100, '=') + kCrLf;
        size_t pos = 0, at;
        // A piece after the last closing line is left out, so an unfinished record is not counted.
        // The records keep the CR LF that follows the message.
        while ((at = text.find(end, pos)) != std::string::npos) {
            out.push_back(text.substr(pos, at - pos));
            pos = at + end.size();
        }
        return out;
    }
    static std::string MessageOf(const std::string& record) {
        size_t at = record.find("-----" + kCrLf);
        // The separator is five dashes plus CR LF, 7 characters, so the message starts right
        // behind it. The search finds the first one, which ends the header, even if the message
        // holds dashes too.
        std::string m = record.substr(at + 7);
        return m.substr(0, m.size() - 2); // the message's own CR LF
    }
    void Touch(const std::string& name, const DateTime& when) {
        WriteFileText(logFolder_ / name, "x");
        // Sets the modification time apart from the name, because DeleteOldLogs goes by the file's
        // time: other.txt has no date in its name and is deleted all the same.
        fs::last_write_time(logFolder_ / name,
                            fs::file_time_type::clock::from_sys(
                                std::chrono::system_clock::from_time_t(when.ToTimeT())));
    }
};

} // namespace

TEST_F(AppLog, ARecordHasItsHeaderLinesTheMessageAndAClosingLine) {
    log_.WriteLog(logevent::DBError, "no such table\r\nsecond line");
    EXPECT_EQ(log_.LogFileName(), "TRNFD20111231235959.txt");
    EXPECT_EQ(ReadFileText(logFolder_ / "TRNFD20111231235959.txt"),
              "Date/Time: " + now_.FormatGeneral() + kCrLf + "EventID  : 105" + kCrLf +
                  "Event    : DBError" + kCrLf + "-----" + kCrLf + "no such table\r\nsecond line" +
                  kCrLf + std::string(100, '=') + kCrLf);
}

TEST_F(AppLog, TheTraceLevelFiltersEventsBelow105) {
    log_.WriteLog(logevent::DBGetError, "hidden at level 0");
    log_.WriteLog(77, "hidden at level 0");
    log_.WriteLog(logevent::InfoMsg, "shown");
    // LogText closes the log, yet later records are appended to the same file: 1 record here, 3 at
    // the end.
    ASSERT_EQ(Records(LogText()).size(), 1u);
    log_.SetTraceLevel(1);
    log_.WriteLog(logevent::DBGetError, "shown at level 1");
    log_.WriteLog(77, "odd number");
    std::vector<std::string> records = Records(LogText());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(records[0].find("Event    : InfoMsg" + kCrLf), std::string::npos);
    EXPECT_NE(records[1].find("Event    : DBGetError" + kCrLf), std::string::npos);
    EXPECT_NE(records[2].find("Event    : <Unknown/Other>" + kCrLf), std::string::npos);
}

TEST_F(AppLog, ProcedureTracesDependOnTheLevel) {
    log_.Trace("cEVEChar:Load->", int32_t(12), std::string("x")); // level 0: nothing
    log_.SetTraceLevel(1);
    log_.Trace("cEVEChar:Load->", int32_t(12), std::string("x"));
    log_.SetTraceLevel(2);
    log_.Trace("cApplication:Init->", int32_t(12), true, "Get");
    std::vector<std::string> records = Records(LogText());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(MessageOf(records[0]), "cEVEChar:Load->");
    // Level 1 records only the procedure's name; level 2 adds the arguments. The number and the
    // Boolean are each followed by a line with their type, 3 and 11, while the literal text has
    // none.
    EXPECT_EQ(MessageOf(records[1]), "cApplication:Init->\r\n12\r\nVarType: 3\r\nTrue\r\nVarType: "
                                     "11\r\nGet");
}

TEST_F(AppLog, TimeStampIsTheCompactDateTextAndTracesTheDate) {
    log_.SetTraceLevel(2);
    EXPECT_EQ(TimeStamp(DateTime::FromParts(2011, 12, 31, 23, 59, 59)), "20111231235959");
    EXPECT_EQ(TimeStamp(DateTime::FromParts(2011, 1, 5, 7, 8, 9)), "20110105070809");
    std::vector<std::string> records = Records(LogText());
    // TimeStamp traces its own argument at level 2, so the two calls above leave one record each.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(MessageOf(records[0]),
              "modApp:TimeStamp->\r\n" +
                  DateTime::FromParts(2011, 12, 31, 23, 59, 59).FormatGeneral() + "\r\nVarType: 7");
}

// A log that cannot be written says so once on standard error; the records are lost.
TEST_F(AppLog, ALogThatCannotBeWrittenSaysSoOnceOnStandardError) {
    struct Case {
        const char* name;
        std::string folder, file;
        const char* reason;
    };
    // The first log cannot open its file because the folder is missing. The second opens the Linux
    // device /dev/full, where writing fails as on a full disk.
    const std::vector<Case> cases = {
        {"folder gone", (dir_ / "missing").string(), "", "No such file or directory"},
        {"disk full", "/dev", "full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, since the message comes once per log and a shared one would
        // stay silent in the second case.
        cAppLog log;
        log.SetLogPath(c.folder);
        log.SetLogFileName(c.file);
        ::testing::internal::CaptureStderr();
        log.WriteLog(logevent::InfoMsg, "lost");
        log.WriteLog(logevent::InfoMsg, "lost too");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    // The log does not create a missing folder.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(AppLog, TheDailyChangeTriesAFolderThatWasMissingAgain) {
    log_.SetLogPath((dir_ / "missing").string());
    ::testing::internal::CaptureStderr();
    log_.WriteLog(logevent::InfoMsg, "lost");
    ::testing::internal::GetCapturedStderr();
    log_.CloseLog(); // the daily change: the next record tries again
    fs::create_directory(dir_ / "missing");
    // With an empty name the log makes one for the next record, which LogFileName then returns.
    log_.SetLogFileName("");
    log_.WriteLog(logevent::InfoMsg, "kept");
    EXPECT_EQ(Records(ReadFileText(dir_ / "missing" / log_.LogFileName())).size(), 1u);
}

// Two writers of one file (two processes append the same way) never mix
// inside a record, however long it is.
TEST_F(AppLog, TwoWritersOfOneFileNeverMixInsideARecord) {
    constexpr int kRecords = 200;
    // Each thread has a log object of its own, so the two share nothing but the file, as two
    // processes would.
    auto writer = [this](char fill) {
        cAppLog log;
        log.SetLogPath(logFolder_.string());
        log.SetLogFileName("shared.txt");
        for (int i = 0; i < kRecords; ++i)
            log.WriteLog(logevent::InfoMsg, std::string(70000, fill));
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    const std::vector<std::string> records = Records(ReadFileText(logFolder_ / "shared.txt"));
    // 200 records from each writer, 400 in all; a lost or torn closing line would change the
    // count.
    ASSERT_EQ(records.size(), 2u * kRecords);
    for (const std::string& r : records) {
        const std::string m = MessageOf(r);
        ASSERT_EQ(m.size(), 70000u);
        // Each message must consist of its first character alone, so a single 'b' among the 'a's
        // fails. The size check above makes sure there is a first character.
        EXPECT_EQ(m.find_first_not_of(m[0]), std::string::npos);
    }
}

TEST_F(AppLog, OldLogsGoAfterFourteenCalendarDaysWhateverTheTimeOfDay) {
    // Shortly after midnight, calendar days and elapsed time disagree. The file of 17 December is
    // only 13 days and 31 seconds old, but its date lies 14 days back, so it goes; the one of 18
    // December stays.
    now_ = DateTime::FromParts(2011, 12, 31, 0, 0, 30);
    Touch("TRNFD20111217235959.txt", DateTime::FromParts(2011, 12, 17, 23, 59, 59)); // 14 days
    Touch("other.txt", DateTime::FromParts(2011, 11, 1, 12, 0, 0));                  // any name
    Touch("TRNFD20111218000000.txt", DateTime::FromParts(2011, 12, 18, 0, 0, 0));    // 13 days
    Touch("old.log", DateTime::FromParts(2011, 1, 1, 0, 0, 0));                      // not *.txt
    Touch("UPPER.TXT", DateTime::FromParts(2011, 11, 1, 12, 0, 0));                  // any case
    fs::create_directory(logFolder_ / "folder.txt");
    // The three are the first log, other.txt and UPPER.TXT. The folder does not count although its
    // name matches.
    EXPECT_EQ(DeleteOldLogs(), 3);
    EXPECT_FALSE(fs::exists(logFolder_ / "UPPER.TXT"));
    EXPECT_FALSE(fs::exists(logFolder_ / "TRNFD20111217235959.txt"));
    EXPECT_FALSE(fs::exists(logFolder_ / "other.txt"));
    EXPECT_TRUE(fs::exists(logFolder_ / "TRNFD20111218000000.txt"));
    EXPECT_TRUE(fs::exists(logFolder_ / "old.log"));
    EXPECT_EQ(DeleteOldLogs(), 0);
}

TEST_F(AppLog, ARunThatPassesMidnightContinuesInANewFile) {
    cApplication app; // points the log at the data folder's LOGS
    ctx_.app = &app;
    const fs::path logs = dir_ / "Tarnlog" / "LOGS";
    log_.WriteLog(logevent::InfoMsg, "before midnight");
    EXPECT_FALSE(ChangeLogOnNewDay());

    // Six seconds after the fixture's time, but on a new date.
    now_ = DateTime::FromParts(2012, 1, 1, 0, 0, 5);
    EXPECT_TRUE(ChangeLogOnNewDay());
    EXPECT_EQ(app.StartupDateTime(), now_);
    std::vector<std::string> old = Records(ReadFileText(logs / "TRNFD20111231235959.txt"));
    // The old file gets the closing note as its last record before the log moves on.
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(MessageOf(old[1]), "Date change detected, closing down log.");
    EXPECT_EQ(log_.LogFileName(), "TRNFD20120101000005.txt");
    std::vector<std::string> fresh = Records(ReadFileText(logs / "TRNFD20120101000005.txt"));
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(MessageOf(fresh[0]), "0 old log files deleted.");
    // The startup time now lies on the new day, so the change happens once per date.
    EXPECT_FALSE(ChangeLogOnNewDay());
    // The context must not keep pointing at the local object, which is destroyed on the next line.
    ctx_.app = nullptr;
}
