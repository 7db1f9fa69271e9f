/*
 * Appends one tab-separated line per request to a log file, with secrets masked in both the query
 * string and the body. Without an open file, Write does nothing.
 */
#include "RequestLog.h"

#include "FormFields.h"
#include "ServerTime.h"

namespace {

// Keeps one request on one line whatever its body holds.
std::string OneLine(const std::string& text) {
    // Tabs are escaped too, since Write separates its columns with them.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

} // namespace

RequestLog::RequestLog(const std::string& path) {
    if (!path.empty()) out_.open(path, std::ios::app | std::ios::binary);
}

void RequestLog::Write(const std::string& method, const std::string& target,
                       const std::string& body) {
    if (!out_.is_open()) return;
    std::string shownTarget = target;
    size_t query = target.find('?');
    // Only the part after the '?' is form text; the path before it is kept.
    if (query != std::string::npos)
        shownTarget = target.substr(0, query + 1) + FormFields::MaskVCode(target.substr(query + 1));
    std::string line = ServerTime::Text(0) + '\t' + method + '\t' + OneLine(shownTarget) + '\t' +
                       OneLine(FormFields::MaskVCode(body)) + '\n';
    // The line is finished before the lock is taken, which covers just the write and flush and
    // keeps lines of parallel requests whole.
    std::lock_guard lock(mutex_);
    out_ << line;
    out_.flush();
}
