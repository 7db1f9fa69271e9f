// A cpp-httplib server for a test: listens on 127.0.0.1 and a free port in a
// thread of its own, with the routes the test gives, and stops when it goes.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

class LocalHttpServer {
public:
    explicit LocalHttpServer(const std::function<void(httplib::Server&)>& routes);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string BaseUrl() const;

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};
