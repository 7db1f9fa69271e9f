// The fixture of the tests that talk to the game API (transport, cache,
// reference data, update cycle): a test context with a run control, a status
// line that records its texts, a pump hook the test can act in, a clock the
// test can set, and an application object over an INI file and a real SQLite
// file, created by the test with the settings it needs.
#pragma once

#include "platform/Hooks.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"
#include "support/RecordingStatusSink.h"
#include "support/SandboxProcess.h"
#include "support/TestApplication.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The demo account's character key and characters.
inline constexpr const char* kKeyID = "1234567";
inline constexpr const char* kVCode =
    "vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA";
inline constexpr const char* kCharacter1 = "91830001";
inline constexpr const char* kCharacter2 = "91830002";

class ApiTest : public ::testing::Test {
protected:
    ApiTest() {
        run_.State = RunState::Idle;
        run_.Command = RunCommand::Run;
        ctx_.Get().run = &run_;
        ctx_.Get().status = &status_;
        platform::SetPumpHook([this] {
            ++pumps_;
            if (onPump_) onPump_();
        });
    }
    ~ApiTest() override {
        platform::SetPumpHook({});
        platform::SetClock({});
        app_.reset();
        ctx_.Get().run = nullptr;
        ctx_.Get().status = nullptr;
    }

    // The application with the given settings; the waiting periods are short
    // (1 s) unless the settings say otherwise.
    void StartApplication(std::vector<IniSetting> settings) {
        // the live price sources' addresses default to places outside: a test
        // that names none gets a refused connection on this machine instead
        settings.insert(settings.begin(),
                        {{"EVEApi", "XMLConnectTO", "1"},
                         {"EVEApi", "XMLReceiveTO", "1"},
                         {"EVEApi", "MarketAggregatesURL", "http://127.0.0.1:9/aggregates/"},
                         {"ESI", "ESIBaseURL", "http://127.0.0.1:9"}});
        // a later key of the same name does not count in an INI file: keep the test's own
        std::vector<IniSetting> unique;
        for (auto it = settings.rbegin(); it != settings.rend(); ++it) {
            bool seen = false;
            for (const IniSetting& u : unique)
                seen |= u.section == it->section && u.key == it->key;
            if (!seen) unique.insert(unique.begin(), *it);
        }
        app_ = std::make_unique<TestApplication>(ctx_, unique);
        // what start-up wrote is not the test's business
        eventsAtStart_ = ctx_.Events().size();
    }
    void StartApplication(const std::string& baseUrl, std::vector<IniSetting> settings = {}) {
        settings.insert(settings.begin(),
                        {{"EVEApi", "MarketAggregatesURL", baseUrl + "/aggregates/"},
                         {"ESI", "ESIBaseURL", baseUrl}});
        settings.push_back({"EVEApi", "EVEApiBaseURL", baseUrl});
        StartApplication(std::move(settings));
    }

    db::Connection& Con() { return app_->Con(); }

    // A sandbox over a copy of the demo data set, writing a request log.
    void StartSandbox(const std::string& faults = "") {
        sandboxRoot_ = ctx_.Dir() / "sandbox";
        CopyFixtureTree(std::string(TARNFETCH_FIXTURES) + "/sandbox", sandboxRoot_);
        if (!faults.empty()) std::ofstream(sandboxRoot_ / "faults.txt") << faults;
        requestLog_ = (ctx_.Dir() / "requests.log").string();
        sandbox_ = std::make_unique<SandboxProcess>(
            sandboxRoot_, std::vector<std::string>{"--request-log", requestLog_});
    }
    std::string SandboxUrl(const std::string& path) const { return sandbox_->BaseUrl() + path; }
    // The lines of the sandbox's request log so far.
    std::vector<std::string> SandboxRequests() const {
        std::vector<std::string> lines;
        std::ifstream in(requestLog_);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

    static std::string CharParams(const std::string& character, const std::string& vCode = kVCode) {
        return std::string("keyID=") + kKeyID + "&vCode=" + vCode + "&characterID=" + character;
    }

    // The records written since the application started, traces included.
    std::vector<LoggedEvent> EventsSinceStart() const {
        std::vector<LoggedEvent> all = ctx_.Events();
        all.erase(all.begin(),
                  all.begin() + static_cast<long>(std::min(eventsAtStart_, all.size())));
        return all;
    }
    // The messages of one event number, in order.
    std::vector<std::string> Messages(long event) const {
        std::vector<std::string> out;
        for (const LoggedEvent& e : EventsSinceStart())
            if (e.id == event) out.push_back(e.message);
        return out;
    }
    std::vector<std::string> MessagesBesidesTraces() const {
        std::vector<std::string> out;
        for (const LoggedEvent& e : EventsSinceStart())
            if (e.id != logevent::Trace) out.push_back(std::to_string(e.id) + " " + e.message);
        return out;
    }
    // The procedure traces since the start whose first line is name.
    long Traced(const std::string& name) const {
        long n = 0;
        for (const LoggedEvent& e : EventsSinceStart())
            if (e.id == logevent::Trace && e.message.substr(0, e.message.find('\r')) == name) ++n;
        return n;
    }
    // True when some record of the log, traces included, holds text.
    bool LogMentions(const std::string& text) const {
        for (const LoggedEvent& e : ctx_.Events())
            if (e.message.find(text) != std::string::npos) return true;
        return false;
    }

    // A port on 127.0.0.1 where nothing listens.
    static int ClosedPort() {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), len);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }

    TestContext ctx_;
    RunControl run_;
    RecordingStatusSink status_;
    int pumps_ = 0;
    std::function<void()> onPump_;
    std::filesystem::path sandboxRoot_;
    std::string requestLog_;
    std::unique_ptr<SandboxProcess> sandbox_;
    std::unique_ptr<TestApplication> app_;
    size_t eventsAtStart_ = 0;
};

// A game API answer around the given result content, as the server sends it;
// its currentTime is the moment it is made (UTC), since the cache holds a copy
// for at most two days after it.
inline std::string ApiDocument(const std::string& result,
                               const std::string& cachedUntil = "2099-12-31 12:00:00") {
    char now[32];
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &utc);
    std::string doc = "<?xml version='1.0' encoding='UTF-8'?>\n<eveapi version=\"2\">"
                      "<currentTime>" +
                      std::string(now) + "</currentTime><result>" + result + "</result>";
    if (!cachedUntil.empty()) doc += "<cachedUntil>" + cachedUntil + "</cachedUntil>";
    return doc + "</eveapi>";
}
