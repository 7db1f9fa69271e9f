// Reads back the text records that cAppLog writes, for the tools that report
// what the program logged (tarnlog-db status).
#pragma once

#include <string>
#include <vector>

struct LogRecord {
    std::string when; // the "Date/Time" line as written (the general date format)
    long event = 0;
    std::string message; // may span several lines (CR LF)
};

// The records of one log file's text, in file order; a record cut short (the
// end of a file still being written) is left out.
std::vector<LogRecord> ReadLogRecords(const std::string& fileText);

// The log files of a log folder (with or without its trailing separator) in
// the order they were begun: their names are "TRNFD" and the time stamp of
// their first record.
std::vector<std::string> LogFilesInOrder(const std::string& logFolder);
