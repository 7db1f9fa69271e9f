/*
 * Binds the port before the thread starts, so that the port number is known and the thread only
 * has to serve.
 */
#include "support/LocalHttpServer.h"

#include <chrono>
#include <stdexcept>

LocalHttpServer::LocalHttpServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test server cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits up to about 2 s (1000 times 2 ms), so that stop() finds a running server.
    for (int i = 0; i < 1000 && !server_.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

LocalHttpServer::~LocalHttpServer() {
    server_.stop();
    thread_.join();
}

std::string LocalHttpServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}
