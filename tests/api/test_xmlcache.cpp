// The XML cache over a real SQLite file, downloading from the sandbox or from
// small servers on 127.0.0.1; the sandbox's request log shows which requests
// really went out.
#include "api/cXMLCacheFile.h"

#include "api/VCodeMask.h"
#include "api/modEVEAPIUtil.h"
#include "platform/Database.h"
#include "support/ApiFixture.h"
#include "support/LocalHttpServer.h"
#include "support/PgCluster.h"
#include "support/RefuseRows.h"
#include "support/ScopedEnv.h"
#include "support/TestApi.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

const char* const kBalancePath = "/char/AccountBalance.xml.aspx";

// A price-service client that answers from memory and counts its calls.
class FakePriceService : public PriceServiceDownloader {
public:
    // The call is recorded before the check of answer, so refused calls count as well; a refusal
    // returns false and leaves xml as it was.
    bool GetXML(const std::string& url, const std::string& params, std::string& xml) override {
        requests.push_back(url + "|" + params);
        if (!answer) return false;
        // The document carries no cachedUntil of its own, so the expiry of a price copy has to
        // come from the cache's clock.
        xml = "<evec_api><marketstat><type id=\"34\"/></marketstat></evec_api>";
        return true;
    }
    // One "url|params" entry for each call, in call order; the tests read its size as the number
    // of downloads.
    std::vector<std::string> requests;
    bool answer = true;
};

// Drives the cache through short-lived objects, so whatever one Fetch passes on to the next has
// gone through the qbnav_tXMLCache table. The raised states pile up in states_ over the whole test
// unless it clears them, which is why an expected list covers several fetches at once.
class XMLCacheTest : public ApiTest {
protected:
    // One cache object per request, as the callers use it; the states it raised.
    bool Fetch(const std::string& url, const std::string& params, int32_t type,
               std::string* xml = nullptr, PriceServiceDownloader* prices = nullptr) {
        cXMLCacheFile cache(Con(), TestApi());
        // The cache raises 1 when it finds a stored copy that is still valid and 0 when the copy
        // has expired. With no usable row it raises nothing, so a first download leaves states_ as
        // it was.
        cache.CacheState = [this](int32_t s) { states_.push_back(s); };
        // The client is registered for this one query type and has to be in place before GetXML,
        // which looks for it when it downloads.
        if (prices) cache.SetPriceServiceDownloader(type, prices);
        bool ok = cache.GetXML(url, params, type);
        // Read whatever GetXML returned: after a failed download the object still holds the
        // expired copy, and the tests check for it.
        if (xml) *xml = cache.XMLFile();
        last_ = {cache.URL(), cache.DateCachedUntil(), cache.CRC()};
        return ok;
    }

    struct Row {
        std::string url, xml;
        DateTime until;
        int32_t type = 0, importFile = 0, crc = 0;
    };
    // Reads the table directly rather than through the cache, so that a fault in loading cannot
    // hide one in storing. Sorting by ID gives a fixed order, which the tests rely on when they
    // compare rows by position.
    std::vector<Row> Rows(const std::string& where = "") {
        std::vector<Row> rows;
        auto rs = Con().OpenRecordset("SELECT * FROM qbnav_tXMLCache" +
                                      (where.empty() ? "" : " WHERE " + where) + " ORDER BY ID;");
        for (; !rs->IsEOF(); rs->MoveNext())
            rows.push_back(
                {rs->Field("URL").ToStringOrEmpty(), rs->Field("XMLFile").ToStringOrEmpty(),
                 rs->Field("DateCachedUntil").ToDate(), rs->Field("XMLQueryType").ToLong(),
                 rs->Field("ImportFile").ToLong(), rs->Field("CRC").ToLong()});
        return rows;
    }

    // Stores a copy of the request that is valid until `until`.
    void StoreCopy(const std::string& requestText, const std::string& xml, int32_t type,
                   DateTime until) {
        // Storing goes through Save, so the row gets the same key and masking as a downloaded one.
        cXMLCacheFile cache(Con(), TestApi());
        // This must be the full request text, "url?params" when there is a body. No CRC is set
        // here; the key comes from this text, and a later Fetch finds the row only if both texts
        // give the same key.
        cache.SetURL(requestText);
        cache.SetXMLFile(xml);
        cache.SetXMLQueryType(type);
        cache.SetDateCachedUntil(until);
        // A fatal assertion in a helper leaves only the helper: the test is marked as failed but
        // runs on.
        ASSERT_TRUE(cache.Save());
    }

    // Stops the application's clock at the given time until the next call. The installed function
    // reads now_ through this, so it depends on the fixture being alive, and a later change of
    // now_ takes effect at once.
    void SetClock(DateTime when) {
        now_ = when;
        platform::SetClock([this] { return now_; });
    }

    struct Last {
        std::string url;
        DateTime until;
        int32_t crc = 0;
    } last_;
    std::vector<int32_t> states_;
    DateTime now_;
};

TEST_F(XMLCacheTest, ValidCopyIsServedWithoutARequest) {
    StartSandbox();
    StartApplication(sandbox_->BaseUrl());
    const std::string url = SandboxUrl(kBalancePath);
    const std::string params = CharParams(kCharacter1);
    // The key is taken from the unmasked text, with the real vCode in it. Two requests that differ
    // only in the vCode thus get different keys although their stored URLs look alike.
    const int32_t key = cXMLCacheFile::RequestKey(url + "?" + params);

    std::string first, second;
    ASSERT_TRUE(Fetch(url, params, 1, &first));
    EXPECT_TRUE(states_.empty()); // nothing was stored yet
    EXPECT_NE(first.find("184236512.47"), std::string::npos);
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    // The table holds the vCode masked, so the key in the CRC column cannot be worked out again
    // from the URL column.
    EXPECT_EQ(rows[0].url, url + "?keyID=1234567&vCode=*****&characterID=91830001");
    EXPECT_EQ(rows[0].crc, key);
    EXPECT_EQ(rows[0].type, 1);
    EXPECT_EQ(rows[0].importFile, 0);
    EXPECT_EQ(rows[0].xml, first);
    // cachedUntil in the document is server time; the column holds it converted to local time,
    // which is what the clock is compared with.
    EXPECT_EQ(rows[0].until,
              cXMLCacheFile::TQTime2SystemTime(GetXMLNodeValue("//eveapi/cachedUntil", first)));
    EXPECT_GT(rows[0].until, platform::Now());
    // Storing logs two entries: the statement with placeholders instead of values, and the key
    // under the label "ID". The log therefore shows neither the document nor the request.
    EXPECT_EQ(
        Messages(logevent::DBNewRecord),
        (std::vector<std::string>{"INSERT INTO qbnav_tXMLCache (URL, XMLFile, DateCachedUntil, "
                                  "XMLQueryType, ImportFile, CRC) VALUES (?, ?, ?, ?, ?, ?);",
                                  "ID: " + std::to_string(key)}));

    ASSERT_TRUE(Fetch(url, params, 1, &second));
    // One state for two fetches: the first found no row and raised none, the second found a valid
    // one.
    EXPECT_EQ(states_, std::vector<int32_t>{1});
    EXPECT_EQ(second, first);
    // The sandbox's own log is the proof that the second answer came from the table; equal
    // documents alone would not show it.
    EXPECT_EQ(SandboxRequests().size(), 1u);
    EXPECT_FALSE(LogMentions(kVCode));
}

TEST_F(XMLCacheTest, ExpiredCopyIsDownloadedAgainAndReplaced) {
    StartSandbox();
    StartApplication(sandbox_->BaseUrl());
    const std::string url = SandboxUrl(kBalancePath);
    const std::string params = CharParams(kCharacter1);
    const std::string key = std::to_string(cXMLCacheFile::RequestKey(url + "?" + params));
    ASSERT_TRUE(Fetch(url, params, 1));

    // the sandbox's copies stay valid for an hour
    SetClock(platform::SystemNow().AddSeconds(2 * 3600));
    std::string xml;
    ASSERT_TRUE(Fetch(url, params, 1, &xml));
    EXPECT_EQ(states_, std::vector<int32_t>{0});
    EXPECT_EQ(SandboxRequests().size(), 2u);
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].xml, xml);
    // each download first deletes the copies of its key, if there are any
    EXPECT_EQ(Messages(logevent::DBDeleteRecord),
              (std::vector<std::string>{"ID: " + key, "ID: " + key}));
    // Two stores with two entries each, the statement and the ID.
    EXPECT_EQ(Messages(logevent::DBNewRecord).size(), 4u);
}

// The stored copy expires at T; nothing answers, so a download fails.
TEST_F(XMLCacheTest, CopyIsValidUpToAndIncludingItsExpiryTime) {
    // A port where nothing listens makes a download fail, so a true result can only come from the
    // stored copy.
    const std::string base = "http://127.0.0.1:" + std::to_string(ClosedPort());
    StartApplication(base);
    const std::string url = base + kBalancePath;
    const std::string params = CharParams(kCharacter1);
    // The expiry goes into the column as local time and the clock is set relative to it, so the
    // cases hold in any time zone.
    const DateTime expiry = DateTime::FromParts(2011, 12, 31, 18, 0, 0);
    const std::string stored = ApiDocument("<balance>1.00</balance>", "2011-12-31 17:00:00");
    StoreCopy(url + "?" + params, stored, 1, expiry);

    struct Case {
        double secondsAfterExpiry;
        bool result;
        int32_t state;
    };
    // Around an expiry of 18:00:00: at 17:59:59 and at 18:00:00 the copy is served with state 1.
    // At 18:00:01 it counts as expired, state 0, and the download that follows fails, so the
    // result is false.
    for (const Case& c : {Case{-1, true, 1}, Case{0, true, 1}, Case{1, false, 0}}) {
        SCOPED_TRACE(c.secondsAfterExpiry);
        states_.clear();
        SetClock(expiry.AddSeconds(c.secondsAfterExpiry));
        std::string xml;
        EXPECT_EQ(Fetch(url, params, 1, &xml), c.result);
        EXPECT_EQ(states_, std::vector<int32_t>{c.state});
        // a failed download leaves the expired copy, in the object and in the table
        EXPECT_EQ(xml, stored);
        ASSERT_EQ(Rows().size(), 1u);
        EXPECT_EQ(Rows()[0].xml, stored);
    }
}

TEST_F(XMLCacheTest, DocumentWithoutExpiryIsFetchedEveryTime) {
    // The handler runs on a thread of the server while the test reads the count, hence the atomic;
    // the mutex does the same for answer.
    std::atomic<int> requests{0};
    std::string answer;
    std::mutex m;
    LocalHttpServer server([&](httplib::Server& s) {
        s.Post("/eve/RefTypes.xml.aspx", [&](const httplib::Request&, httplib::Response& r) {
            ++requests;
            std::lock_guard<std::mutex> l(m);
            r.set_content(answer, "text/xml");
        });
    });
    StartApplication(server.BaseUrl());
    const std::string url = server.BaseUrl() + "/eve/RefTypes.xml.aspx";
    for (const std::string& doc :
         {ApiDocument("<rowset/>", ""),
          std::string("<eveapi version=\"2\"><result/><cachedUntil/></eveapi>")}) {
        SCOPED_TRACE(doc);
        {
            std::lock_guard<std::mutex> l(m);
            answer = doc;
        }
        // Without this the row of the first document would still be there in the second round, and
        // its first fetch would raise a 0 too many.
        Con().Execute("DELETE FROM qbnav_tXMLCache;");
        requests = 0;
        states_.clear();
        ASSERT_TRUE(Fetch(url, "", 7));
        ASSERT_TRUE(Fetch(url, "", 7));
        EXPECT_EQ(requests, 2);
        // The first fetch finds no row and raises nothing. The second finds one with an empty
        // date, which counts as expired, so it raises 0 and downloads again.
        EXPECT_EQ(states_, std::vector<int32_t>{0});
        ASSERT_EQ(Rows().size(), 1u);
        // A missing expiry and an empty one are both stored as the empty date, and the second
        // download has replaced the first row instead of adding to it.
        EXPECT_EQ(Rows()[0].until, DateTime());
    }
}

// The server's word on validity holds for at most 48 hours after its currentTime,
// and after the local time.
TEST_F(XMLCacheTest, FarFutureExpiryIsCutTo48HoursAfterTheServerTime) {
    std::string answer;
    LocalHttpServer server([&](httplib::Server& s) {
        s.Post("/eve/RefTypes.xml.aspx", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content(answer, "text/xml");
        });
    });
    StartApplication(server.BaseUrl());
    const std::string url = server.BaseUrl() + "/eve/RefTypes.xml.aspx";
    // Builds the document by hand because these cases need to choose currentTime as well as
    // cachedUntil.
    auto document = [](const std::string& current, const std::string& until) {
        return "<eveapi version=\"2\"><currentTime>" + current + "</currentTime><result/>" +
               "<cachedUntil>" + until + "</cachedUntil></eveapi>";
    };
    struct Case {
        const char* name;
        std::string doc;
        DateTime until; // local time
    };
    // The first case gives 31 December 17:00 plus 48 hours, 2 January 17:00. The second, twelve
    // hours ahead, is kept as it is. Without a currentTime the 48 hours count from the local
    // clock. In the last case six hours are within the limit by the server's clock, so only the
    // local limit can cut them.
    const std::vector<Case> cases = {
        {"far future", document("2011-12-31 17:00:00", "9999-12-31 23:59:59"),
         DateTime::FromParts(2012, 1, 2, 17, 0, 0).UtcToLocal()},
        {"within 48 hours", document("2011-12-31 17:00:00", "2012-01-01 05:00:00"),
         DateTime::FromParts(2012, 1, 1, 5, 0, 0).UtcToLocal()},
        {"no server time", document("", "9999-12-31 23:59:59"),
         platform::Now().AddSeconds(48 * 3600.0)},
        // a server clock decades ahead holds no more than our own clock's 48 hours
        {"a wrong server clock", document("2099-01-01 00:00:00", "2099-01-01 06:00:00"),
         platform::Now().AddSeconds(48 * 3600.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.doc;
        Con().Execute("DELETE FROM qbnav_tXMLCache;");
        ASSERT_TRUE(Fetch(url, "", 7));
        ASSERT_EQ(Rows().size(), 1u);
        // DateTime values count in days, so 5.0 / 86400 is five seconds. The slack is needed
        // because two of the expected times were taken from the running clock when the table was
        // built, a little before the fetch.
        EXPECT_NEAR(Rows()[0].until.Value(), c.until.Value(), 5.0 / 86400);
    }
}

TEST_F(XMLCacheTest, RequestWithoutBodyIsKeyedByTheUrlAlone) {
    StartSandbox();
    StartApplication(sandbox_->BaseUrl());
    const std::string url = SandboxUrl("/eve/RefTypes.xml.aspx");
    ASSERT_TRUE(Fetch(url, "", 7));
    ASSERT_EQ(Rows().size(), 1u);
    // An empty body adds no "?" to the text. If it did, the stored URL and the key would both
    // differ from those of the plain address.
    EXPECT_EQ(Rows()[0].url, url);
    EXPECT_EQ(Rows()[0].crc, cXMLCacheFile::RequestKey(url));
}

TEST_F(XMLCacheTest, SameUrlWithAnotherBodyIsAnotherDocument) {
    StartSandbox();
    StartApplication(sandbox_->BaseUrl());
    const std::string url = SandboxUrl(kBalancePath);
    // The first round downloads both documents, the second must find each under its own key. If
    // the body were left out of the key, the second character would be served the first one's
    // balance.
    for (int round = 0; round < 2; ++round) {
        std::string one, two;
        ASSERT_TRUE(Fetch(url, CharParams(kCharacter1), 1, &one));
        ASSERT_TRUE(Fetch(url, CharParams(kCharacter2), 1, &two));
        EXPECT_NE(one.find("184236512.47"), std::string::npos);
        EXPECT_NE(two.find("27450000.00"), std::string::npos);
    }
    // Both states come from the second round, and the two requests from the first.
    EXPECT_EQ(states_, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(SandboxRequests().size(), 2u);
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].crc, rows[1].crc);
}

TEST_F(XMLCacheTest, QueryTypesAbovePriceServicesDownloadNothing) {
    StartSandbox();
    StartApplication(sandbox_->BaseUrl());
    const std::string url = SandboxUrl("/eve/RefTypes.xml.aspx");
    // Types 100 and 101 belong to the price services. Above them the cache has no source, so
    // GetXML fails before any request goes out and stores no row.
    EXPECT_FALSE(Fetch(url, "", 102));
    EXPECT_FALSE(Fetch(url, "", 1000));
    EXPECT_TRUE(SandboxRequests().empty());
    EXPECT_TRUE(Rows().empty());
    // any type up to 99 is a game API document, also one that no caller uses
    EXPECT_TRUE(Fetch(url, "", 12));
    EXPECT_EQ(SandboxRequests().size(), 1u);
}

TEST_F(XMLCacheTest, LongRequestTextIsCutOnlyForOldDatabases) {
    std::atomic<int> requests{0};
    LocalHttpServer server([&](httplib::Server& s) {
        s.Post(".*", [&](const httplib::Request&, httplib::Response& r) {
            ++requests;
            r.set_content(ApiDocument("<balance>1.00</balance>"), "text/xml");
        });
    });
    const std::string url = server.BaseUrl() + kBalancePath;
    // The padding takes the text past 255 characters, with the vCode well before the cut.
    const std::string params = CharParams(kCharacter1) + "&padding=" + std::string(300, 'x');
    const std::string masked = MaskVCode(url + "?" + params);
    // With database version 13 the URL column gets the first 255 characters, with 14 the whole
    // text. The cut applies to the masked text: masking shifts what follows the vCode, so cutting
    // first would end at another character.
    for (const auto& [version, stored] : {std::pair{std::string("13"), masked.substr(0, 255)},
                                          std::pair{std::string("14"), masked}}) {
        SCOPED_TRACE(version);
        StartApplication(server.BaseUrl(), {{"Database", "Version", version}});
        Con().Execute("DELETE FROM qbnav_tXMLCache;");
        requests = 0;
        states_.clear();
        ASSERT_TRUE(Fetch(url, params, 1));
        ASSERT_TRUE(Fetch(url, params, 1));
        EXPECT_EQ(requests, 1); // found again by the key of the full text
        EXPECT_EQ(states_, std::vector<int32_t>{1});
        ASSERT_EQ(Rows().size(), 1u);
        // In the version 13 round the stored text is shorter than the request, and yet the second
        // fetch accepted the row as its own. The comparison that turns away rows of other requests
        // has to allow for the cut.
        EXPECT_EQ(Rows()[0].url, stored);
        EXPECT_EQ(Rows()[0].crc, cXMLCacheFile::RequestKey(url + "?" + params));
        // Ends this application so that the next round can start one with the other database
        // version.
        app_.reset();
    }
}

TEST_F(XMLCacheTest, PriceDocumentsStayValidForOneHourLocalTime) {
    StartApplication("http://127.0.0.1:1");
    const DateTime t = DateTime::FromParts(2011, 7, 1, 12, 0, 0);
    // With the clock standing still, the expiry can be compared exactly instead of within a
    // tolerance.
    SetClock(t);
    FakePriceService central;
    const std::string url = "http://prices.example/api/marketstat";
    ASSERT_TRUE(Fetch(url, "typeid=34", 100, nullptr, &central));
    EXPECT_TRUE(states_.empty());
    EXPECT_EQ(status_.texts,
              std::vector<std::string>{"Saving downloaded EVE Central API file " + url + " ..."});
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    // The hour counts from the time of the download: 12:00 gives 13:00, with no conversion from
    // server time.
    EXPECT_EQ(rows[0].until, t.AddSeconds(3600));
    EXPECT_EQ(rows[0].type, 100);

    SetClock(t.AddSeconds(1800));
    ASSERT_TRUE(Fetch(url, "typeid=34", 100, nullptr, &central));
    // Half an hour later the copy is still valid, so the client was not asked again.
    EXPECT_EQ(central.requests.size(), 1u);

    // expired: the new copy goes in, the old one goes with the expired rows
    SetClock(t.AddSeconds(2 * 3600));
    ASSERT_TRUE(Fetch(url, "typeid=34", 100, nullptr, &central));
    EXPECT_EQ(central.requests.size(), 2u);
    // Three fetches but two states: none for the first, 1 at half an hour, 0 at two hours.
    EXPECT_EQ(states_, (std::vector<int32_t>{1, 0}));
    rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    // The second copy was downloaded two hours after t, so it expires at three hours and not one
    // hour after the first expiry.
    EXPECT_EQ(rows[0].until, t.AddSeconds(3 * 3600));

    // a failed download keeps the expired copy
    SetClock(t.AddSeconds(4 * 3600));
    central.answer = false;
    std::string xml;
    EXPECT_FALSE(Fetch(url, "typeid=34", 100, &xml, &central));
    // The call reports failure, but the object still hands out the expired document.
    EXPECT_NE(xml.find("<evec_api>"), std::string::npos);
    EXPECT_EQ(Rows().size(), 1u);

    // Type 101 has a client of its own and another service name in the status text; the storing is
    // the same.
    FakePriceService marketdata;
    status_.texts.clear();
    ASSERT_TRUE(Fetch(url + ".xml", "", 101, nullptr, &marketdata));
    EXPECT_EQ(status_.texts, std::vector<std::string>{"Saving downloaded EVE Marketdata API file " +
                                                      url + ".xml ..."});
    // without a client there is nothing to download from
    EXPECT_FALSE(Fetch(url + "?other", "", 101));
}

TEST_F(XMLCacheTest, GameDownloadRemovesExpiredPriceDocuments) {
    StartSandbox();
    StartApplication(sandbox_->BaseUrl());
    // The offsets are taken from the system time because no test clock is set here; a minute past
    // and fifty minutes ahead leave room for a slow run.
    const DateTime now = platform::SystemNow();
    StoreCopy("http://prices.example/old", "<evec_api/>", 100, now.AddSeconds(-60));
    StoreCopy("http://prices.example/fresh", "<evec_api/>", 100, now.AddSeconds(3000));
    StoreCopy("http://prices.example/old.xml", "<eve/>", 101, now.AddSeconds(-60));
    StoreCopy("http://api.example/expired", "<eveapi/>", 5, now.AddSeconds(-60));
    // A download of type 7 also sweeps out expired rows of types 100 and 101. The valid price row
    // stays, and so does the expired row of type 5: the sweep goes by type as well as by date.
    ASSERT_TRUE(Fetch(SandboxUrl("/eve/RefTypes.xml.aspx"), "", 7));
    std::vector<std::string> urls;
    for (const Row& r : Rows())
        urls.push_back(r.url);
    EXPECT_EQ(urls,
              (std::vector<std::string>{"http://prices.example/fresh", "http://api.example/expired",
                                        SandboxUrl("/eve/RefTypes.xml.aspx")}));
}

// The old copy goes and the new one comes in one transaction: when storing the
// new copy fails, the old one is still there.
TEST_F(XMLCacheTest, FailedStoreKeepsTheOldCopy) {
    StartSandbox();
    StartApplication(sandbox_->BaseUrl());
    const std::string url = SandboxUrl("/eve/RefTypes.xml.aspx");
    // A date long past makes the copy expired, so that Fetch downloads and tries to replace it.
    StoreCopy(url, "<eveapi>old</eveapi>", 7, DateTime::FromParts(2000, 1, 1));
    RefuseInserts(Con(), "refuse_copies", "qbnav_tXMLCache", "", "no more copies");
    std::string xml;
    ASSERT_TRUE(Fetch(url, "", 7, &xml)); // the caller still gets the new document
    EXPECT_NE(xml.find("<rowset"), std::string::npos);
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].xml, "<eveapi>old</eveapi>");
    const std::vector<std::string> errors = Messages(logevent::ApplicationError);
    ASSERT_FALSE(errors.empty());
    // rfind with position 0 looks at the start only, so this tests that the message begins with
    // the name of the failing method.
    EXPECT_EQ(errors[0].rfind("cXMLCacheFile:Save->", 0), 0u) << errors[0];
    // the delete rolled back with the insert: the log does not claim it
    EXPECT_EQ(Messages(logevent::DBDeleteRecord), std::vector<std::string>{});

    AllowInserts(Con(), "refuse_copies", "qbnav_tXMLCache");
    Con().Execute("UPDATE qbnav_tXMLCache SET DateCachedUntil = #2000-01-01 00:00:00#;");
    ASSERT_TRUE(Fetch(url, "", 7));
    // One entry after two replacements: only the delete that was committed is in the log.
    EXPECT_EQ(Messages(logevent::DBDeleteRecord),
              std::vector<std::string>{"ID: " + std::to_string(cXMLCacheFile::RequestKey(url))});
}

// Another program holds the write lock past the wait, so the new copy cannot
// be stored, and lets go once that is logged: the caller gets the new
// document, not the expired copy it had loaded.
TEST_F(XMLCacheTest, CopyThatCannotBeStoredIsStillHandedOn) {
    SKIP_UNLESS_SQLITE(); // the server locks rows, not the database
    StartSandbox();
    StartApplication(sandbox_->BaseUrl());
    const std::string url = SandboxUrl("/eve/RefTypes.xml.aspx");
    StoreCopy(url, "<eveapi>old</eveapi>", 7, DateTime::FromParts(2000, 1, 1));
    // Taken before Close, since it serves twice: to reopen the fixture's connection with a shorter
    // wait and to open the rival one.
    const std::string connection = Con().ConnectionString();
    Con().Close();
    Con().Open(connection + ";Busy Timeout=300");
    db::Connection other;
    other.Open(connection);
    other.BeginTrans();
    // SQLite locks the whole database for writing, so a change to a table the cache does not use
    // is enough. It is the write that takes the lock, and it is held until the commit.
    other.Execute("UPDATE qbnav_tEVEChar SET DefaultChar = 0;");
    // Waiting for the logged error makes sure that the store has given up before the lock goes.
    // The ten-second limit lets the thread end, and the join return, even if no error is ever
    // logged.
    std::thread release([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ctx_.Events(logevent::ApplicationError).empty() &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        other.CommitTrans();
    });

    std::string xml;
    bool fetched = false;
    // An exception must not leave the test here: the thread would be destroyed while joinable,
    // which ends the whole program.
    EXPECT_NO_THROW(fetched = Fetch(url, "", 7, &xml));
    // The thread uses the other connection, so it has to be finished before that goes out of
    // scope.
    release.join();
    EXPECT_TRUE(fetched);
    EXPECT_NE(xml.find("<rowset"), std::string::npos) << xml;
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].xml, "<eveapi>old</eveapi>");
}

// A stored row of another request under the same key is never served for this one.
TEST_F(XMLCacheTest, ARowOfAnotherRequestWithTheSameKeyIsNotServed) {
    StartSandbox();
    StartApplication(sandbox_->BaseUrl());
    const std::string url = SandboxUrl("/eve/RefTypes.xml.aspx");
    // Written with plain SQL because Save would take the key from the row's own URL. Type, key and
    // a date in 2099 all fit the request; only the URL shows that the row belongs to another.
    Con().ExecuteNative(
        "INSERT INTO qbnav_tXMLCache (URL, XMLFile, DateCachedUntil, XMLQueryType, "
        "ImportFile, CRC) VALUES ('http://elsewhere/other', '<eveapi>other</eveapi>', "
        "'2099-01-01 00:00:00', 7, 0, " +
        std::to_string(cXMLCacheFile::RequestKey(url)) + ");");
    std::string xml;
    ASSERT_TRUE(Fetch(url, "", 7, &xml));
    EXPECT_NE(xml.find("<rowset"), std::string::npos) << xml;
    // The foreign row is turned down before its validity is judged, so not even an "expired" is
    // raised.
    EXPECT_EQ(states_, std::vector<int32_t>{});
    // The download deletes by key, so the foreign row had to make way for the new one.
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].url, url);
    // the copy it stored is served from now on
    ASSERT_TRUE(Fetch(url, "", 7, &xml));
    EXPECT_EQ(states_, std::vector<int32_t>{1});
}

TEST_F(XMLCacheTest, LoadDeleteAndClearByKeyAndType) {
    StartApplication("http://127.0.0.1:1");
    const DateTime now = DateTime::FromParts(2011, 12, 31, 12, 0, 0);
    SetClock(now);
    // Two rows expired a second ago, one of each type, and a third of type 2 that expires right
    // now and so is still valid.
    StoreCopy("http://a/1", "<one/>", 1, now.AddSeconds(-1));
    StoreCopy("http://a/2", "<two/>", 2, now.AddSeconds(-1));
    StoreCopy("http://a/3", "<three/>", 2, now);

    cXMLCacheFile cache(Con(), TestApi());
    EXPECT_FALSE(cache.Load(cXMLCacheFile::RequestKey("http://a/none")));
    cache.SetCRC(cXMLCacheFile::RequestKey("http://a/2"));
    // Without an argument Load uses the key set before; the call above passes one instead.
    ASSERT_TRUE(cache.Load());
    EXPECT_EQ(cache.XMLFile(), "<two/>");
    EXPECT_EQ(cache.URL(), "http://a/2");
    EXPECT_EQ(cache.XMLQueryType(), 2);
    EXPECT_EQ(cache.DateCachedUntil(), now.AddSeconds(-1));

    cache.ClearXMLCache(2); // only the expired row of type 2
    EXPECT_EQ(Rows().size(), 2u);
    // Type -1 stands for all types: it removes the expired row of type 1 that the call before had
    // left.
    cache.ClearXMLCache(-1);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].url, "http://a/3");

    // Starts at a value that is not the key, so the check below shows that Delete wrote the
    // deleted key into it.
    int32_t crc = -1;
    cache.SetCRC(cXMLCacheFile::RequestKey("http://a/3"));
    EXPECT_TRUE(cache.Delete(crc));
    EXPECT_EQ(crc, cXMLCacheFile::RequestKey("http://a/3"));
    EXPECT_TRUE(Rows().empty());
}

TEST(XMLCacheKey, IsTheStandardCrc32OfTheRequestBytes) {
    // The usual check value of CRC-32. Its top bit is set, so as a signed 32-bit number the key is
    // negative, -873187034; code that handles keys must not take a negative one for "none".
    EXPECT_EQ(cXMLCacheFile::RequestKey("123456789"), static_cast<int32_t>(0xCBF43926u));
    EXPECT_EQ(cXMLCacheFile::RequestText("http://h/p", ""), "http://h/p");
    EXPECT_EQ(cXMLCacheFile::RequestText("http://h/p", "a=1"), "http://h/p?a=1");
}

TEST(XMLCacheMask, HidesEveryVCodeValue) {
    // The field name counts without regard to case and after decoding, so "%43" is read as "C",
    // but it must match as a whole: "vCodes" and "myvCode" stay. The mask is five stars whatever
    // the value's length, even for an empty value, while a name without "=" has nothing to hide.
    const std::pair<std::string, std::string> cases[] = {
        {"keyID=1&vCode=abc&characterID=2", "keyID=1&vCode=*****&characterID=2"},
        {"http://h/p.aspx?vCode=abc&keyID=1", "http://h/p.aspx?vCode=*****&keyID=1"},
        {"VCODE=abc", "VCODE=*****"},
        {"v%43ode=abc&x=1", "v%43ode=*****&x=1"},
        {"keyID=1&vCode=", "keyID=1&vCode=*****"},
        {"vCodes=1&myvCode=2&vCode", "vCodes=1&myvCode=2&vCode"},
        // a "?" inside a value is part of it; only the one that ends a URL starts fields
        {"keyID=1&vCode=ab?cd&x=1", "keyID=1&vCode=*****&x=1"},
        {"http://h/p.aspx?keyID=1&vCode=ab?cd", "http://h/p.aspx?keyID=1&vCode=*****"},
        {"http://h/a=b/p.aspx?vCode=abc", "http://h/a=b/p.aspx?vCode=*****"},
        {"?vCode=abc", "?vCode=*****"},
        {"", ""},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(MaskVCode(text), masked) << text;
}

// A game transport that answers from memory and counts its calls: the cache
// over it needs no server at all.
class FakeGameTransport : public GameTransport {
public:
    bool GetXML(const std::string& url, const std::string& params, std::string& xml) override {
        requests.push_back(url + "|" + params);
        if (!answer) return false;
        xml = "<eveapi><currentTime>2011-03-15 12:00:00</currentTime><result/>"
              "<cachedUntil>2011-03-15 13:00:00</cachedUntil></eveapi>";
        // Parsed again on each call because TakeDocument moves the document out; without this a
        // second download would hand over what the first had left.
        document_.LoadXML(xml);
        return true;
    }
    const std::string& CachedUntil() const override { return cachedUntil_; }
    const std::string& CurrentTime() const override { return currentTime_; }
    xml::Document TakeDocument() override { return std::move(document_); }

    std::vector<std::string> requests;
    bool answer = true;

private:
    // These repeat the two times inside the document that GetXML returns, so the cache gets the
    // same expiry whether it asks the transport or reads the text.
    std::string cachedUntil_ = "2011-03-15 13:00:00", currentTime_ = "2011-03-15 12:00:00";
    xml::Document document_;
};

TEST_F(XMLCacheTest, AGivenTransportDownloadsTheStoredCopyAndIsAskedAgainOnlyOnceItExpired) {
    StartApplication(std::vector<IniSetting>{});
    const std::string url = "http://127.0.0.1:1/char/AccountBalance.xml.aspx"; // nothing listens
    const std::string params = "keyID=1&vCode=secret";
    // Converted like a server time, so that the clock settings below are right in any time zone.
    const DateTime until = cXMLCacheFile::TQTime2SystemTime("2011-03-15 13:00:00");
    FakeGameTransport transport;
    // Does what Fetch does, but installs the transport, which must happen before GetXML; again
    // each call gets a new cache object.
    auto fetch = [&](std::string& xml) {
        cXMLCacheFile cache(Con(), TestApi());
        cache.SetTransport(&transport);
        cache.CacheState = [this](int32_t s) { states_.push_back(s); };
        const bool ok = cache.GetXML(url, params, 1);
        xml = cache.XMLFile();
        return ok;
    };

    std::string xml;
    SetClock(until.AddSeconds(-1800));
    ASSERT_TRUE(fetch(xml));
    EXPECT_NE(xml.find("<result/>"), std::string::npos);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].url, url + "?keyID=1&vCode=*****");
    EXPECT_EQ(Rows()[0].until, until);
    ASSERT_TRUE(fetch(xml)); // valid: from the table
    // One entry for two fetches. The transport gets the real vCode, as the server would need it,
    // while the stored row has only the mask.
    EXPECT_EQ(transport.requests, std::vector<std::string>{url + "|" + params});

    // expired, and the transport fails: the expired copy is the answer
    SetClock(until.AddSeconds(60));
    transport.answer = false;
    EXPECT_FALSE(fetch(xml));
    EXPECT_NE(xml.find("<result/>"), std::string::npos);
    EXPECT_EQ(transport.requests.size(), 2u);
    // The first fetch raised nothing, the second 1, the third 0 before it asked the failing
    // transport.
    EXPECT_EQ(states_, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(Rows().size(), 1u);
}

TEST(XMLCacheTime, ServerTimeBecomesLocalTime) {
    {
        // a POSIX rule, so that no zone files are needed
        ScopedEnv tz("TZ", std::string("CET-1CEST,M3.5.0,M10.5.0/3"));
        // The C library keeps the zone it has read, so a changed TZ takes effect for certain only
        // after this call.
        tzset();
        // Summer time is two hours ahead of UTC, so 12:00 becomes 14:00. In January it is one
        // hour, which takes 23:30 past midnight to 00:30 of the next day.
        EXPECT_EQ(cXMLCacheFile::TQTime2SystemTime("2011-07-01 12:00:00"),
                  DateTime::FromParts(2011, 7, 1, 14, 0, 0));
        EXPECT_EQ(cXMLCacheFile::TQTime2SystemTime("2011-01-01 23:30:00"),
                  DateTime::FromParts(2011, 1, 2, 0, 30, 0));
    }
    // The variable has its former value again once the block ends; this makes the library read it,
    // so that later tests do not run in the zone set above.
    tzset();
    // Empty and unreadable times both give the empty date rather than an error, and a copy stored
    // with that date counts as expired.
    EXPECT_EQ(cXMLCacheFile::TQTime2SystemTime(""), DateTime());
    EXPECT_EQ(cXMLCacheFile::TQTime2SystemTime("soon"), DateTime());
}

} // namespace
