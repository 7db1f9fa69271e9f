/*
 * Writes three records with the log and reads them back from the file's text, so writer and reader
 * have to agree on the format, even for a message with a line break and an empty one. Cutting off
 * 20 characters shortens the last closing line, which leaves two complete records.
 */
#include "shell/AppLogReader.h"
#include "shell/cAppLog.h"

#include "ShellFixture.h"
#include "support/LogFiles.h"

TEST_F(ShellTest, TheLogReaderReadsBackWhatTheLogWroteAndLeavesACutRecordOut) {
    cAppLog log;
    log.SetLogPath((dir_ / "logs").string());
    // The folder has to exist before the first record, because the log does not create it.
    files::EnsureFolder((dir_ / "logs").string());
    log.WriteLog(9001, "Ilsa Tarn, Tarn Mercantile Exchange - Wallet balance - Personal");
    log.WriteLog(201, "HTTP Error: 503 Service Unavailable\r\nURL: http://127.0.0.1/x");
    log.WriteLog(1001, "");
    log.CloseLog();

    const std::vector<std::string> logFiles = LogFilesInOrder((dir_ / "logs").string());
    ASSERT_EQ(logFiles.size(), 1u);
    const std::string text = ReadFileText(logFiles[0]);
    std::vector<LogRecord> records = ReadLogRecords(text);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].event, 9001);
    EXPECT_EQ(records[0].message,
              "Ilsa Tarn, Tarn Mercantile Exchange - Wallet balance - Personal");
    EXPECT_FALSE(records[0].when.empty());
    EXPECT_EQ(records[1].event, 201);
    EXPECT_EQ(records[1].message, "HTTP Error: 503 Service Unavailable\r\nURL: http://127.0.0.1/x");
    EXPECT_EQ(records[2].event, 1001);
    EXPECT_EQ(records[2].message, "");

    // a file still being written ends in the middle of a record
    EXPECT_EQ(ReadLogRecords(text.substr(0, text.size() - 20)).size(), 2u);
}
