/*
 * Listens on a loopback port and serves a single connection on a thread of its own: it reads one
 * request, stores it, answers and closes. The stored request passes to the test's thread under the
 * mutex. The destructor wakes a waiting accept and joins the thread, so the thread cannot outlive
 * the members it uses.
 */
#include "support/WireServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

WireServer::WireServer(std::string answerBody) : answerBody_(std::move(answerBody)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the system choose a free one; getsockname reads it back
    // below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, 1) != 0) {
        ::close(listen_);
        throw std::runtime_error("the wire server cannot listen on 127.0.0.1");
    }
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

WireServer::~WireServer() {
    // ends an accept that is still waiting
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
}

std::string WireServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string WireServer::Received() {
    std::lock_guard<std::mutex> l(m_);
    return received_;
}

void WireServer::Serve() {
    int c = ::accept(listen_, nullptr, nullptr);
    if (c < 0) return;
    // Without a limit, a client that stops sending would block recv and with it the join in the
    // destructor.
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string data;
    char buf[4096];
    for (;;) {
        size_t end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
            size_t cl = data.find("CONTENT-LENGTH: ");
            size_t want = cl == std::string::npos ? 0 : std::stoul(data.substr(cl + 16));
            // A head whose blank line is found at 120, with a length of 30, is complete at 120 + 4
            // + 30 = 154 bytes.
            if (data.size() >= end + 4 + want) break;
        }
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    {
        // Stored before the answer goes out, so a client that has its answer finds the request in
        // Received.
        std::lock_guard<std::mutex> l(m_);
        received_ = data;
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                               std::to_string(answerBody_.size()) +
                               "\r\nConnection: close\r\n\r\n" + answerBody_;
    ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
}
