/*
 * Cuts a log text into records at each line of 100 equals signs, then splits a record at its first
 * "-----" line into labelled header lines and the message. Records without that divider or without
 * an event text are dropped silently, so the result can hold fewer entries than the file has
 * separators.
 */
#include "shell/AppLogReader.h"

#include "platform/Files.h"

#include <cstdlib>

namespace {

const std::string kCrLf = "\r\n";

// The text after "label: " on a line that starts with label; false otherwise.
bool Field(const std::string& line, const std::string& label, std::string& value) {
    if (line.rfind(label, 0) != 0) return false;
    value = line.substr(label.size());
    return true;
}

} // namespace

std::vector<LogRecord> ReadLogRecords(const std::string& text) {
    std::vector<LogRecord> records;
    const std::string end = kCrLf + std::string(100, '=') + kCrLf;
    const std::string divider = kCrLf + "-----" + kCrLf;
    size_t start = 0;
    for (size_t stop; (stop = text.find(end, start)) != std::string::npos;
         start = stop + end.size()) {
        const std::string record = text.substr(start, stop - start);
        const size_t body = record.find(divider);
        if (body == std::string::npos) continue;
        LogRecord r;
        std::string event;
        // The added CR LF ends the last header line too, since the loop only yields lines that
        // have a terminator.
        const std::string head = record.substr(0, body) + kCrLf;
        for (size_t b = 0, e; (e = head.find(kCrLf, b)) != std::string::npos; b = e + 2) {
            const std::string line = head.substr(b, e - b);
            if (!Field(line, "Date/Time: ", r.when)) Field(line, "EventID  : ", event);
        }
        if (event.empty()) continue;
        // strtol stops at the first non-digit, so "12 x" gives 12 and a text without digits gives
        // 0.
        r.event = std::strtol(event.c_str(), nullptr, 10);
        r.message = record.substr(body + divider.size());
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<std::string> LogFilesInOrder(const std::string& logFolder) {
    return files::FindFiles(files::AddBackslash(logFolder) + "TRNFD*.txt");
}
