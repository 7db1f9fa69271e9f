// The fixture of the reference data tests: the transport and cache tests'
// fixture (run control, recording status line, pump hook, an application
// object over an INI file and a real SQLite file with the whole schema), its
// game API pointed at a sandbox over the demo data set or, without one, at a
// port where nothing listens.
#pragma once

#include "api/cXMLCacheFile.h"
#include "platform/Database.h"
#include "shell/cApplication.h"
#include "support/ApiFixture.h"
#include "support/TestApi.h"

#include <memory>
#include <string>

class RefDataTest : public ApiTest {
protected:
    explicit RefDataTest(bool withSandbox = false, const std::string& faults = "") {
        if (withSandbox) {
            StartSandbox(faults);
            StartApplication(sandbox_->BaseUrl());
        } else {
            StartApplication("http://127.0.0.1:" + std::to_string(ClosedPort()));
        }
    }

    const std::string& BaseURL() { return App().EVEApiBaseURL(); }

    // A game API answer with one rowset of the given rows.
    static std::string RowsetDocument(const std::string& rowsetName, const std::string& rows) {
        return ApiDocument("<rowset name=\"" + rowsetName + "\">" + rows + "</rowset>");
    }

    // Stores xml in the cache table as a valid copy of the request without body,
    // so that the next request of the url needs no download.
    void StoreValidCopy(const std::string& url, const std::string& xml, int32_t queryType) {
        cXMLCacheFile cache(Con(), TestApi());
        cache.SetURL(url);
        cache.SetXMLFile(xml);
        cache.SetXMLQueryType(queryType);
        cache.SetCachedUntil("2099-12-31 12:00:00");
        cache.SetCRC(cXMLCacheFile::RequestKey(url));
        ASSERT_TRUE(cache.Save());
    }

    // The requests the sandbox answered for one path.
    long SandboxRequests(const std::string& path) const {
        return CountSandboxRequests(requestLog_, path);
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
        reader->Open(app_->ConnectionString());
        return reader;
    }
};
