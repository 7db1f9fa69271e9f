/*
 * Sets up a log in a temporary folder, installs a context that points at it, and reads the log
 * files back as records. Each call of Events parses the files anew, and the filtered forms pick
 * from that full list.
 */
#include "support/TestContext.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

TestContext::TestContext(int traceLevel) {
    logFolder_ = (dir_ / "log").string();
    std::filesystem::create_directories(logFolder_);
    log_.SetLogPath(logFolder_);
    log_.SetTraceLevel(traceLevel);
    ctx_.log = &log_;
    previous_ = InstallContext(&ctx_);
}

TestContext::~TestContext() {
    // The old context returns first, so that nothing reached through the context uses this log
    // once it is closed.
    InstallContext(previous_);
    log_.CloseLog();
}

std::vector<LoggedEvent> TestContext::Events() const {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(logFolder_))
        if (e.is_regular_file()) files.push_back(e.path());
    // A directory is listed in no fixed order; sorting makes the records follow the file names.
    std::sort(files.begin(), files.end());
    std::vector<LoggedEvent> events;
    const std::string rule(100, '=');
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        // records: "EventID  : n" ... "-----\r\n" message "\r\n" + 100 "=" + "\r\n"
        size_t pos = 0;
        while ((pos = text.find("EventID  : ", pos)) != std::string::npos) {
            LoggedEvent ev;
            // The label is 11 characters long, and the number runs from there to the line end.
            ev.id = std::stol(text.substr(pos + 11, text.find("\r\n", pos) - pos - 11));
            size_t body = text.find("-----\r\n", pos);
            size_t end = text.find("\r\n" + rule, body);
            // A record without its closing rule ends the reading of this file.
            if (body == std::string::npos || end == std::string::npos) break;
            ev.message = text.substr(body + 7, end - body - 7);
            events.push_back(ev);
            // Going on after the rule keeps a label inside a message from being taken for a new
            // record.
            pos = end + rule.size();
        }
    }
    return events;
}

std::vector<LoggedEvent> TestContext::Events(long id) const {
    std::vector<LoggedEvent> out;
    for (auto& e : Events())
        if (e.id == id) out.push_back(e);
    return out;
}

std::vector<LoggedEvent> TestContext::EventsBesidesTraces() const {
    std::vector<LoggedEvent> out;
    for (auto& e : Events())
        if (e.id != logevent::Trace) out.push_back(e);
    return out;
}
