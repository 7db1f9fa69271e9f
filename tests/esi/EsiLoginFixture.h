// A test's login service: the real sandbox with its demo account, a database,
// the [ESI] settings that point at both, and a browser stand-in that opens the
// login address (the sandbox approves at once) and follows its redirect to the
// callback, as a user's browser would.
#pragma once

#include "esi/EsiLogin.h"
#include "esi/EsiSettings.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace esitest {

// A port of 127.0.0.1 that was free a moment ago.
inline int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The address the login service redirects the browser to ("Location").
inline std::optional<std::string> ApprovedRedirect(const std::string& sandboxBase,
                                                   const std::string& loginAddress) {
    httplib::Client c(sandboxBase);
    const std::string target = loginAddress.substr(sandboxBase.size());
    auto res = c.Get(target);
    if (!res || res->status != 302) return std::nullopt;
    return res->get_header_value("Location");
}

// Opens an address of the callback listener as the browser does; its status.
inline int OpenInBrowser(const std::string& address) {
    const size_t path = address.find('/', address.find("://") + 3);
    httplib::Client c(address.substr(0, path));
    auto res = c.Get(address.substr(path));
    return res ? res->status : 0;
}

class LoginTest : public ::testing::Test {
protected:
    explicit LoginTest(int traceLevel = 1)
        : ctx_(traceLevel), db_(ctx_.Dir()),
          sandbox_(std::filesystem::path(TARNFETCH_FIXTURES) / "sandbox",
                   {"--request-log", ctx_.PathOf("requests.log")}) {
        settings_.clientID = "tarnfetch-test-client";
        settings_.callbackURL = "http://127.0.0.1:" + std::to_string(FreePort()) + "/callback";
        settings_.ssoBaseURL = sandbox_.BaseUrl();
        settings_.esiBaseURL = sandbox_.BaseUrl();
    }

    // A whole login through the sandbox: the session listens, the browser
    // stand-in approves and comes back.
    esi::LoginOutcome LogIn() {
        std::string why;
        auto session = esi::LoginSession::Create(
            settings_, {"esi-wallet.read_character_wallet.v1", "esi-assets.read_assets.v1"}, why);
        if (!session) return {std::nullopt, why};
        if (!session->Listen(why)) return {std::nullopt, why};
        std::optional<std::string> back =
            ApprovedRedirect(sandbox_.BaseUrl(), session->LoginAddress());
        if (!back) return {std::nullopt, "the sandbox did not approve"};
        lastCallback_ = *back;
        std::thread browser([&] { OpenInBrowser(*back); });
        esi::LoginOutcome out = session->WaitAndFinish(std::chrono::seconds(20));
        browser.join();
        return out;
    }

    // A control request to the sandbox.
    void Control(const std::string& path, const std::string& body) {
        httplib::Client c(sandbox_.BaseUrl());
        auto res = c.Post(path, body, "text/plain");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
    }

    int TokenRequests() const {
        return CountSandboxRequests(ctx_.PathOf("requests.log"), "/v2/oauth/token");
    }

    TestContext ctx_;
    TestDatabase db_;
    SandboxProcess sandbox_;
    esi::EsiSettings settings_;
    std::string lastCallback_;
};

} // namespace esitest
