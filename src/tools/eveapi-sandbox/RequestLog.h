// One line per request the sandbox received (UTC time, method, target, body),
// with every vCode value masked, flushed per line so that a test can count
// the downloads while the sandbox runs.
#pragma once

#include <fstream>
#include <mutex>
#include <string>

class RequestLog {
public:
    // An empty path logs nothing.
    explicit RequestLog(const std::string& path);
    bool IsOpen() const { return out_.is_open(); }

    void Write(const std::string& method, const std::string& target, const std::string& body);

private:
    std::mutex mutex_;
    std::ofstream out_;
};
