// The fixture of the reference data tests: a test context with a run control,
// a status line that records its texts and a pump hook the test can act in,
// and an application object over an INI file and a real SQLite file with the
// whole schema. With a sandbox, the game API's base URL points at a sandbox
// over a copy of the demo data set; without, at a port where nothing listens.
#pragma once

#include "api/cXMLCacheFile.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "shell/RunControl.h"
#include "shell/cApplication.h"
#include "support/RecordingStatusSink.h"
#include "support/SandboxProcess.h"
#include "support/TestApplication.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RefDataTest : public ::testing::Test {
protected:
    explicit RefDataTest(bool withSandbox = false, const std::string& faults = "") {
        run_.State = RunState::Idle;
        run_.Command = RunCommand::Run;
        ctx_.Get().run = &run_;
        ctx_.Get().status = &status_;
        platform::SetPumpHook([this] {
            ++pumps_;
            if (onPump_) onPump_();
        });
        std::string baseURL = "http://127.0.0.1:9";
        if (withSandbox) {
            auto root = ctx_.Dir() / "sandbox";
            CopyFixtureTree(std::string(TARNFETCH_FIXTURES) + "/sandbox", root);
            if (!faults.empty()) std::ofstream(root / "faults.txt") << faults;
            requestLog_ = ctx_.PathOf("requests.log");
            sandbox_ = std::make_unique<SandboxProcess>(
                root, std::vector<std::string>{"--request-log", requestLog_});
            baseURL = sandbox_->BaseUrl();
        }
        app_ = std::make_unique<TestApplication>(
            ctx_, std::vector<IniSetting>{{"EVEApi", "EVEApiBaseURL", baseURL},
                                          {"EVEApi", "XMLConnectTO", "1"},
                                          {"EVEApi", "XMLReceiveTO", "1"}});
        // what start-up wrote is not the test's business
        eventsAtStart_ = ctx_.Events().size();
    }
    ~RefDataTest() override {
        platform::SetPumpHook({});
        app_.reset();
        ctx_.Get().run = nullptr;
        ctx_.Get().status = nullptr;
    }

    db::Connection& Con() { return App().DBCon; }
    const std::string& BaseURL() { return App().EVEApiBaseURL(); }

    // A game API answer around the given rows, as the server sends it.
    static std::string ApiDocument(const std::string& rowsetName, const std::string& rows) {
        return "<?xml version='1.0' encoding='UTF-8'?>\n<eveapi version=\"2\">"
               "<currentTime>2011-12-31 12:00:00</currentTime><result><rowset name=\"" +
               rowsetName + "\">" + rows +
               "</rowset></result><cachedUntil>2099-12-31 12:00:00</cachedUntil></eveapi>";
    }

    // Stores xml in the cache table as a valid copy of the request without body,
    // so that the next request of the url needs no download.
    void StoreValidCopy(const std::string& url, const std::string& xml, int32_t queryType) {
        cXMLCacheFile cache(Con());
        cache.SetURL(url);
        cache.SetXMLFile(xml);
        cache.SetXMLQueryType(queryType);
        cache.SetCachedUntil("2099-12-31 12:00:00");
        cache.SetCRC(cXMLCacheFile::RequestKey(url));
        ASSERT_TRUE(cache.Save());
    }

    // The requests the sandbox answered for one path.
    long SandboxRequests(const std::string& path) const {
        std::ifstream in(requestLog_);
        long n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find("\t" + path) != std::string::npos) ++n;
        return n;
    }

    // A number that one query (its first column) gives.
    long QueryLong(const std::string& sql) { return QueryLong(Con(), sql); }
    static long QueryLong(db::Connection& con, const std::string& sql) {
        auto rs = con.OpenRecordset(sql);
        long v = rs->Field(0).ToLong();
        rs->Close();
        return v;
    }
    // A second connection on the database file, as another reader would open it.
    std::unique_ptr<db::Connection> Reader() {
        auto reader = std::make_unique<db::Connection>();
        reader->Open(db::ConnectionStringForFile(app_->DatabasePath()));
        return reader;
    }

    // The records written since the application started, traces left out.
    std::vector<LoggedEvent> EventsSinceStart() const {
        std::vector<LoggedEvent> all = ctx_.Events();
        all.erase(all.begin(),
                  all.begin() + static_cast<long>(std::min(eventsAtStart_, all.size())));
        std::erase_if(all, [](const LoggedEvent& e) { return e.id == logevent::Trace; });
        return all;
    }
    // The messages of one event number since the start, in order.
    std::vector<std::string> Messages(long event) const {
        std::vector<std::string> out;
        for (const LoggedEvent& e : EventsSinceStart())
            if (e.id == event) out.push_back(e.message);
        return out;
    }

    TestContext ctx_;
    RunControl run_;
    RecordingStatusSink status_;
    int pumps_ = 0;
    std::function<void()> onPump_;
    std::string requestLog_;
    std::unique_ptr<SandboxProcess> sandbox_;
    std::unique_ptr<TestApplication> app_;
    size_t eventsAtStart_ = 0;
};
