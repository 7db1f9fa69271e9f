// The fixture of the reference data tests: a test context with a real SQLite
// file holding the whole schema, a run control, a status line that records
// its texts and a pump hook the test can act in.
#pragma once

#include "api/cXMLCacheFile.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "shell/RunControl.h"
#include "shell/StatusSink.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class RecordingStatus : public StatusSink {
public:
    void ShowMainStatus(const std::string& text) override { texts.push_back(text); }
    void Beep() override {}
    void StartStatusClearTimer() override {}
    std::vector<std::string> texts;
};

class RefDataTest : public ::testing::Test {
protected:
    RefDataTest() : tdb_(ctx_.Dir()) {
        run_.State = RunState::Idle;
        run_.Command = RunCommand::Run;
        ctx_.Get().run = &run_;
        ctx_.Get().status = &status_;
        platform::SetPumpHook([this] {
            ++pumps_;
            if (onPump_) onPump_();
        });
    }
    ~RefDataTest() override { platform::SetPumpHook({}); }

    db::Connection& Con() { return tdb_.Con(); }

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

    // A number that one query (with a column RecCount or a single value) gives.
    long QueryLong(const std::string& sql) { return QueryLong(Con(), sql); }
    static long QueryLong(db::Connection& con, const std::string& sql) {
        auto rs = con.OpenRecordset(sql);
        long v = rs->Field(0).ToLong();
        rs->Close();
        return v;
    }

    // The messages of one event number, in order.
    std::vector<std::string> Messages(long event) const {
        std::vector<std::string> out;
        for (const LoggedEvent& e : ctx_.Events(event))
            out.push_back(e.message);
        return out;
    }

    TestContext ctx_;
    TestDatabase tdb_;
    RunControl run_;
    RecordingStatus status_;
    int pumps_ = 0;
    std::function<void()> onPump_;
};
