// A server for a test that needs the request exactly as it came over the
// wire (header names, their order, the body of any method): accepts one
// connection on 127.0.0.1 and a free port, keeps the bytes it read and
// answers with status 200 and the given body.
#pragma once

#include <mutex>
#include <string>
#include <thread>

class WireServer {
public:
    explicit WireServer(std::string answerBody = "<ok/>");
    ~WireServer();
    WireServer(const WireServer&) = delete;
    WireServer& operator=(const WireServer&) = delete;

    std::string Url(const std::string& path) const;
    // The request head and body as read (the body by its CONTENT-LENGTH header).
    std::string Received();

private:
    void Serve();

    std::string answerBody_;
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::string received_;
};
