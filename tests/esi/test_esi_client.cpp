// The ESI client's manners against a peer of the test's own: the headers it
// sends, the error limit it keeps, redirects it does not follow, and the
// request key of the cache that never holds the token.
#include "esi/Client.h"
#include "esi/DocumentCache.h"
#include "support/ApiFixture.h"
#include "support/LocalHttpServer.h"

#include <atomic>
#include <mutex>

namespace {

// The first two tests run an HTTP server inside the test and judge the client from both ends: by
// the result Get returns and by what the server's handlers saw or counted. The handlers answer
// while the test waits in Get, so the counters are atomic and the copied headers sit behind a
// mutex. Time passes by swapping the platform clock, not by sleeping. The remaining tests need no
// server: they compare the cache's key text and parse header dates.
class EsiClientTest : public ApiTest {
protected:
    EsiClientTest() { StartApplication(std::vector<IniSetting>{}); }

    esi::Client MakeClient(const std::string& baseURL) {
        esi::Settings s;
        s.baseURL = baseURL;
        s.userAgent = "Tarnfetch/9.9";
        s.contact = "dev@example.org";
        s.compatibilityDate = "2026-08-04";
        s.connectSeconds = 2;
        s.receiveSeconds = 5;
        return esi::Client(s);
    }
};

TEST_F(EsiClientTest, SendsItsHeadersAndKeepsTheErrorLimitAndRetryAfter) {
    std::mutex m;
    httplib::Headers seen;
    std::atomic<int> requests{0};
    std::atomic<int> remain{100};
    LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/ok", [&](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            {
                std::lock_guard lock(m);
                seen = req.headers;
            }
            // Read anew for each answer, so the test can lower or raise the reported count between
            // two calls.
            res.set_header("X-ESI-Error-Limit-Remain", std::to_string(remain.load()));
            res.set_header("X-ESI-Error-Limit-Reset", "30");
            res.set_content("[]", "application/json");
        });
        s.Get("/limited", [&](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.status = 420;
            res.set_header("Retry-After", "120");
            res.set_content(R"({"error":"error limited"})", "application/json");
        });
    });
    esi::Client client = MakeClient(server.BaseUrl());
    const esi::Response ok = client.Get("/ok", "secret-token-123");
    EXPECT_EQ(ok.result, esi::Result::Ok);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(seen.find("X-Compatibility-Date")->second, "2026-08-04");
        EXPECT_EQ(seen.find("User-Agent")->second, "Tarnfetch/9.9 (dev@example.org)");
        EXPECT_EQ(seen.find("Authorization")->second, "Bearer secret-token-123");
        EXPECT_EQ(seen.count("If-None-Match"), 0u);
    }

    // fewer than 10 errors left: nothing goes out until the window resets
    remain = 9;
    // The answer that reports 9 is still delivered as Ok. The limit takes hold from the next call,
    // which returns Limited while the server's count stays at 2.
    EXPECT_EQ(client.Get("/ok", "t").result, esi::Result::Ok);
    EXPECT_EQ(client.Get("/ok", "t").result, esi::Result::Limited);
    EXPECT_EQ(requests, 2);
    platform::SetClock([] { return platform::SystemNow().AddSeconds(31); });
    // Raised before the next answer: another 9 would hold back the /limited request below before
    // it reached the server.
    remain = 100;
    EXPECT_EQ(client.Get("/ok", "t").result, esi::Result::Ok);
    EXPECT_EQ(requests, 3);

    // a 420 holds every request back for Retry-After seconds
    EXPECT_EQ(client.Get("/limited", "t").result, esi::Result::Limited);
    EXPECT_EQ(client.Get("/ok", "t").result, esi::Result::Limited);
    // The fourth request is the one answered with 420; the /ok after it never left the client.
    EXPECT_EQ(requests, 4);
    // The offset counts from the system clock, not from the last setting. The 420 came at +31 and
    // holds for 120 seconds, up to +151, so +152 is just past it.
    platform::SetClock([] { return platform::SystemNow().AddSeconds(31 + 121); });
    EXPECT_EQ(client.Get("/ok", "t").result, esi::Result::Ok);
    EXPECT_FALSE(LogMentions("secret-token-123"));
}

TEST_F(EsiClientTest, ARequestWithATokenFollowsNoRedirectAndA5xxFails) {
    std::atomic<int> elsewhere{0};
    LocalHttpServer other([&](httplib::Server& s) {
        s.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
            // Counts whatever arrives at the redirect's target. The error text alone would not
            // prove that the token stayed away from there.
            ++elsewhere;
            res.set_content("[]", "application/json");
        });
    });
    LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(other.BaseUrl() + "/steal");
        });
        s.Get("/down", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_content("down", "text/plain");
        });
    });
    esi::Client client = MakeClient(server.BaseUrl());
    const esi::Response moved = client.Get("/moved", "secret-token-123");
    EXPECT_EQ(moved.result, esi::Result::Failed);
    EXPECT_NE(moved.error.find("redirect not followed"), std::string::npos);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(client.Get("/down", "t").result, esi::Result::Failed);
}

TEST_F(EsiClientTest, TheCacheKeysARequestByAddressPageAndCharacterNeverByToken) {
    esi::Client client = MakeClient("https://esi.example.org");
    esi::DocumentCache cache(Con(), client);
    const esi::CacheRequest page2{"/characters/1/wallet/journal", "page=2", 1, esi::kJournal};
    EXPECT_EQ(cache.RequestText(page2),
              "ESI https://esi.example.org/characters/1/wallet/journal?page=2 character=1");
    esi::CacheRequest corp{"/corporations/9/wallets", "", 1, esi::kBalance};
    esi::CacheRequest otherMember = corp;
    // Same address, different member: with equal keys, an answer fetched with one member's token
    // would be served to the other.
    otherMember.characterID = 2;
    EXPECT_NE(cache.RequestText(corp), cache.RequestText(otherMember));
}

TEST(EsiHttpDate, ReadsTheDatesOfTheCachingHeaders) {
    EXPECT_EQ(esi::HttpDateToUtcText("Sun, 06 Nov 1994 08:49:37 GMT"), "1994-11-06 08:49:37");
    // Text that is no date gives an empty string, not a made-up time.
    EXPECT_EQ(esi::HttpDateToUtcText("soon"), "");
    EXPECT_EQ(esi::HttpDateToUtcText(""), "");
}

} // namespace
