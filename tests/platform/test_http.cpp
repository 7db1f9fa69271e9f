// The HTTP request against real servers on 127.0.0.1: an origin server and a
// small forward proxy, both started here on port 0 and stopped at the end.
#include "platform/http/Request.h"

#include "support/TempDir.h"
#include "support/WireServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A cpp-httplib server on 127.0.0.1 and a free port, listening in its own thread.
class LocalServer {
public:
    // Routes are registered first, then the port is bound, then the thread starts, so Port() and
    // Url() are valid as soon as the constructor returns. A caller may pass its own server, as the
    // TLS test does with an SSLServer; a null pointer gets a plain one. The thread holds this, so
    // the object has to stay at one address for its whole life.
    explicit LocalServer(const std::function<void(httplib::Server&)>& routes,
                         std::unique_ptr<httplib::Server> server = nullptr,
                         const std::string& host = "127.0.0.1")
        : server_(server ? std::move(server) : std::make_unique<httplib::Server>()), host_(host) {
        routes(*server_);
        // One request per connection: the server closes after its answer, so no idle kept-alive
        // connection lingers when stop() is called. A redirect or a repeated proxy request
        // therefore arrives on a new connection.
        server_->set_keep_alive_max_count(1);
        // Binding happens here and not in the thread, so the port the system picked is stored
        // before anyone can ask for it.
        port_ = server_->bind_to_any_port(host_);
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // Waits until the listening loop runs, at most 500 steps of 2 ms, about one second.
        // Without it a short test could reach the destructor and call stop() before the thread had
        // begun to listen.
        for (int i = 0; i < 500 && !server_->is_running(); ++i)
            std::this_thread::sleep_for(2ms);
    }
    // The order matters: stop() makes listen_after_bind() return, and only then can join() finish.
    // Handlers still running are waited for, so whatever they capture by reference must outlive
    // this object.
    ~LocalServer() {
        server_->stop();
        thread_.join();
    }
    int Port() const { return port_; }
    std::string Url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://" + host_ + ":" + std::to_string(port_) + path;
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::string host_;
    int port_ = 0;
    std::thread thread_;
};

// What the origin server saw of the last request.
struct Seen {
    // Guards the fields below, which are written in a server thread and read in the test's thread.
    std::mutex m;
    std::string method, body;
    std::vector<std::pair<std::string, std::string>> headers; // as received, in order
    // Counts without regard to case, so a header sent twice under different spellings counts as
    // two. It takes the lock itself, and the mutex is not recursive: calling it while holding m
    // would deadlock.
    int Count(const std::string& name) {
        std::lock_guard<std::mutex> l(m);
        int n = 0;
        for (auto& h : headers)
            if (strcasecmp(h.first.c_str(), name.c_str()) == 0) ++n;
        return n;
    }
};

// Compared byte for byte with ResponseText(), line breaks included, and also used for its size,
// which is well over the 100 bytes of the answer limit test.
const char* const kApiAnswer =
    "<?xml version='1.0' encoding='UTF-8'?>\n<eveapi version=\"2\">\n  "
    "<currentTime>2011-03-01 10:00:00</currentTime>\n  <result><balance>12.50</balance></result>\n"
    "  <cachedUntil>2011-03-01 11:00:00</cachedUntil>\n</eveapi>";

// The member order is part of the design. release, clientGone and seen are declared before server,
// so they are destroyed after it, when its handlers, which use them through this, have ended.
class HttpRequestTest : public ::testing::Test {
protected:
    // Handlers that wait do so in short steps until released, so the server
    // can always stop at the end of a test.
    std::atomic<bool> release{false};
    std::atomic<bool> clientGone{false};
    Seen seen;

    // Polls every 5 ms and returns early once release is set. The only place that sets it is
    // TearDown(), so during a test body a handler waits the full time: 300 ms for /slow and
    // /trickle, up to 5 s for /hang.
    bool WaitReleased(std::chrono::milliseconds most) {
        auto end = std::chrono::steady_clock::now() + most;
        while (!release && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return release;
    }

    LocalServer server{[this](httplib::Server& s) {
        s.Get("/fast", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(kApiAnswer, "text/xml");
        });
        // The br element is left open, so the page is good HTML but not well-formed XML. That
        // makes it a 200 answer whose document must report a parse error.
        s.Get("/html", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html><body>Service unavailable<br></body></html>", "text/html");
        });
        // Shared by POST and GET /echo. It copies the request under the lock before answering, so
        // once the client has its answer the record is complete.
        auto record = [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> l(seen.m);
            seen.method = q.method;
            seen.body = q.body;
            seen.headers.assign(q.headers.begin(), q.headers.end());
            r.set_content("<ok/>", "text/xml");
        };
        s.Post("/echo", record);
        s.Get("/echo", record);
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& r) {
            WaitReleased(300ms);
            r.set_content(kApiAnswer, "text/xml");
        });
        // headers at once, the body only after a pause
        s.Get("/trickle", [this](const httplib::Request&, httplib::Response& r) {
            // The provider is called repeatedly, with offset being the bytes written so far. The
            // first call, at 0, sends 8 bytes and returns; the next comes with offset 8, waits,
            // sends the closing tag and calls done(), which ends the chunked body.
            r.set_chunked_content_provider("text/xml",
                                           [this](size_t offset, httplib::DataSink& sink) {
                                               if (offset == 0) {
                                                   sink.write("<eveapi>", 8);
                                                   return true;
                                               }
                                               WaitReleased(300ms);
                                               sink.write("</eveapi>", 9);
                                               sink.done();
                                               return true;
                                           });
        });
        // sends a chunk now and then until the client goes away (bounded)
        s.Get("/stream", [this](const httplib::Request&, httplib::Response& r) {
            // The stream has no declared length and lasts at most 200 rows of 20 ms, about 4 s.
            // Tests that use it wait for less than that, so what they see is the client's own
            // limit or abort and not the end of the stream.
            r.set_chunked_content_provider("text/xml", [this](size_t, httplib::DataSink& sink) {
                for (int i = 0; i < 200; ++i) {
                    // Set only when a write fails or the connection is no longer writable. A
                    // stream that simply runs out of rows leaves clientGone false, so the flag
                    // proves that the client hung up.
                    if (!sink.write("<row/>", 6) || !sink.is_writable()) {
                        clientGone = true;
                        return false;
                    }
                    std::this_thread::sleep_for(20ms);
                }
                return false;
            });
        });
        // says nothing until released
        s.Get("/hang", [this](const httplib::Request&, httplib::Response& r) {
            WaitReleased(5s);
            r.set_content("<late/>", "text/xml");
        });
        // promises 1000 bytes, sends 100, then closes the connection
        s.Get("/drop", [](const httplib::Request&, httplib::Response& r) {
            // Returning false cancels the answer after 100 of the 1000 announced bytes. The client
            // can tell it was cut short only by comparing with the announced length.
            r.set_content_provider(1000, "text/xml", [](size_t, size_t, httplib::DataSink& sink) {
                std::string part(100, 'x');
                sink.write(part.data(), part.size());
                return false;
            });
        });
    }};

    // Runs before the members are destroyed. Without it, the server's destructor would have to sit
    // out the rest of a waiting handler, up to 5 s for /hang.
    void TearDown() override { release = true; }
};

// A port on 127.0.0.1 that was bound and closed again, so nothing listens there.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port. getsockname() then reads the choice back into the
    // same structure, in network byte order, hence ntohs() at the end.
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Turns a raised RuntimeError into its number so that tests can compare it. 0 means nothing was
// raised, and description then stays untouched. Exceptions of other types pass through and fail
// the test.
long FailureNumber(const std::function<void()>& f, std::string* description = nullptr) {
    try {
        f();
    } catch (const RuntimeError& e) {
        if (description) *description = e.Description();
        return e.Number();
    }
    return 0;
}

// Waits in small slices as a caller that keeps its window alive would.
bool WaitInSlices(http::Request& r, std::chrono::milliseconds most) {
    // The time is checked before each slice of 0.02 s, so the total can overrun by one slice: 100
    // ms gives about five waits. false means still unanswered; a failure of the request is not
    // turned into false but leaves as an exception.
    auto end = std::chrono::steady_clock::now() + most;
    while (std::chrono::steady_clock::now() < end)
        if (r.WaitForResponse(0.02)) return true;
    return false;
}

// Reading the document of an answer that is not XML raises nothing: it yields a document with a
// non-zero parse error and empty text. A 404 is likewise a completed answer with a status, not a
// failure.
TEST_F(HttpRequestTest, AnswersAreCompleteWithStatusTextAndDocument) {
    struct Case {
        const char* path;
        long status;
        const char* statusText;
        bool isXml;
    };
    for (const auto& [path, status, statusText, isXml] : {
             Case{"/fast", 200, "OK", true},
             Case{"/html", 200, "OK", false},
             Case{"/missing", 404, "Not Found", false},
         }) {
        SCOPED_TRACE(path);
        http::Request r;
        r.Open("GET", server.Url(path));
        r.Send();
        ASSERT_TRUE(r.WaitForResponse(5));
        EXPECT_EQ(r.ReadyState(), http::Done);
        EXPECT_EQ(r.Status(), status);
        EXPECT_EQ(r.StatusText(), statusText);
        const xml::Document& doc = r.ResponseXML();
        if (isXml) {
            EXPECT_EQ(doc.ParseErrorCode(), 0);
            EXPECT_EQ(doc.SelectSingleNode("//eveapi/result/balance").Text(), "12.50");
            EXPECT_NE(doc.Xml().find("<cachedUntil>2011-03-01 11:00:00</cachedUntil>"),
                      std::string::npos);
            EXPECT_EQ(r.ResponseText(), kApiAnswer);
        } else {
            EXPECT_NE(doc.ParseErrorCode(), 0);
            EXPECT_EQ(doc.Xml(), "");
        }
    }
}

// The handler holds its answer back for 300 ms, so Done right after Send(), with no wait in
// between, shows that the third argument false made Send() block.
TEST_F(HttpRequestTest, SynchronousSendReturnsWhenComplete) {
    http::Request r;
    r.Open("GET", server.Url("/slow"), false);
    r.Send();
    EXPECT_EQ(r.ReadyState(), http::Done);
    EXPECT_EQ(r.Status(), 200);
}

TEST_F(HttpRequestTest, ReadyStateTellsNoAnswerFromArrivingFromComplete) {
    http::Request r;
    r.Open("GET", server.Url("/trickle"));
    EXPECT_EQ(r.ReadyState(), http::Opened);
    r.Send();
    bool sawArriving = false;
    bool complete = false;
    // Up to 250 slices of 20 ms, 5 s in all. The pause of 300 ms between the two halves of the
    // body spans many slices, so at least one of them should find the request between Opened and
    // Done.
    for (int i = 0; i < 250 && !complete; ++i) {
        complete = r.WaitForResponse(0.02);
        int state = r.ReadyState();
        if (!complete) {
            EXPECT_LT(state, http::Done);
            if (state == http::HeadersReceived || state == http::Loading) sawArriving = true;
        }
    }
    ASSERT_TRUE(complete);
    EXPECT_TRUE(sawArriving);
    EXPECT_EQ(r.ReadyState(), http::Done);
    EXPECT_EQ(r.ResponseText(), "<eveapi></eveapi>");
}

TEST_F(HttpRequestTest, SlowAnswerIsWaitedForInSlices) {
    http::Request r;
    r.Open("GET", server.Url("/slow"));
    r.Send();
    // the answer is 300 ms away: the first slices end without it
    EXPECT_FALSE(r.WaitForResponse(0.05));
    // Nothing has been received yet, not even headers, so the state may not have moved past Opened
    // although the request is already under way.
    EXPECT_LE(r.ReadyState(), http::Opened);
    // the answer is not there yet, so reading it fails
    EXPECT_EQ(FailureNumber([&] { r.Status(); }), errnum::HttpNotReady);
    EXPECT_EQ(FailureNumber([&] { r.ResponseText(); }), errnum::HttpNotReady);
    ASSERT_TRUE(WaitInSlices(r, 5s));
    EXPECT_EQ(r.Status(), 200);
}

// Runs once with a form body and once with an empty one. In the second case the caller's length is
// "0", and it must still go out exactly once.
TEST_F(HttpRequestTest, HeadersAndBodyGoOutExactlyAsSet) {
    struct Case {
        const char* method;
        std::string body;
    };
    for (const auto& [method, body] : {
             Case{"POST", "keyID=12&vCode=abc&characterID=99&rowCount=2560&fromID=0"},
             Case{"POST", ""},
         }) {
        SCOPED_TRACE(std::string(method) + " " + body);
        http::Request r;
        r.Open(method, server.Url("/echo"));
        r.SetRequestHeader("USER-AGENT", "Tarnfetch 1.0.20");
        r.SetRequestHeader("CONTENT-TYPE", "application/x-www-form-urlencoded");
        r.SetRequestHeader("CONTENT-LENGTH", std::to_string(body.size()));
        r.SetRequestHeader("X-Developer-Contact", "dev@example.invalid");
        r.SetRequestHeader("X-Application-Info", "Tarnfetch 1.0.20");
        r.Send(body);
        ASSERT_TRUE(r.WaitForResponse(5));
        ASSERT_EQ(r.Status(), 200);

        std::lock_guard<std::mutex> l(seen.m);
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.body, body);
        // The multimap compares names with case, unlike the server's own header container. Finding
        // CONTENT-LENGTH here therefore proves that the spelling was kept on the wire.
        std::multimap<std::string, std::string> exact(seen.headers.begin(), seen.headers.end());
        EXPECT_EQ(exact.count("CONTENT-LENGTH"), 1u); // the name as set, once
        EXPECT_EQ(exact.find("CONTENT-LENGTH")->second, std::to_string(body.size()));
        EXPECT_EQ(exact.find("USER-AGENT")->second, "Tarnfetch 1.0.20");
        EXPECT_EQ(exact.find("CONTENT-TYPE")->second, "application/x-www-form-urlencoded");
        EXPECT_EQ(exact.find("X-Developer-Contact")->second, "dev@example.invalid");
        EXPECT_EQ(exact.find("X-Application-Info")->second, "Tarnfetch 1.0.20");
        // The counterpart of the exact lookup: counting without case catches an extra
        // Content-Length or User-Agent that the client might add under its own spelling. Expect
        // must be absent altogether, as it would announce a body held back until the server
        // agrees.
        int lengths = 0, agents = 0;
        for (auto& [name, value] : seen.headers) {
            lengths += strcasecmp(name.c_str(), "Content-Length") == 0;
            agents += strcasecmp(name.c_str(), "User-Agent") == 0;
            EXPECT_NE(strcasecmp(name.c_str(), "Expect"), 0);
        }
        EXPECT_EQ(lengths, 1);
        EXPECT_EQ(agents, 1);
    }
}

// Uses the raw bytes of the request, because a body on a GET and the exact request line are best
// checked without a server library's parsing in between. The body is 30 characters long, which is
// the length searched for in the header.
TEST(HttpRequestWire, GetCarriesItsBodyUnchanged) {
    WireServer wire;
    http::Request r;
    r.Open("GET", wire.Url("/api/marketstat"));
    const std::string body = "typeid=34&regionlimit=10000002";
    r.SetRequestHeader("CONTENT-LENGTH", std::to_string(body.size()));
    r.Send(body);
    ASSERT_TRUE(WaitInSlices(r, 5s));
    EXPECT_EQ(r.Status(), 200);
    std::string got = wire.Received();
    EXPECT_EQ(got.rfind("GET /api/marketstat HTTP/1.1\r\n", 0), 0u) << got;
    EXPECT_NE(got.find("\r\nCONTENT-LENGTH: 30\r\n"), std::string::npos) << got;
    // The body must be the very end of what was received: nothing may follow it.
    EXPECT_EQ(got.substr(got.size() - body.size()), body);
}

TEST_F(HttpRequestTest, PostWithoutCallerLengthGetsOneComputedLength) {
    http::Request r;
    r.Open("POST", server.Url("/echo"));
    std::string body(5000, 'k'); // large enough that a client might ask to continue
    r.Send(body);
    ASSERT_TRUE(r.WaitForResponse(5));
    ASSERT_EQ(r.Status(), 200);
    // Both calls to Count() come before the lock below, since Count() locks the same mutex.
    EXPECT_EQ(seen.Count("Content-Length"), 1);
    EXPECT_EQ(seen.Count("Expect"), 0);
    std::lock_guard<std::mutex> l(seen.m);
    EXPECT_EQ(seen.body, body);
}

// Abort() resets the state to Uninitialized, but the request remembers why: reading or waiting
// afterwards raises the cancelled number, not the one for a wrong call order. A new Open() clears
// that.
TEST_F(HttpRequestTest, AbortDuringAWaitEndsTheRequest) {
    http::Request r;
    r.Open("GET", server.Url("/stream"));
    r.Send();
    EXPECT_FALSE(WaitInSlices(r, 100ms));
    r.Abort();
    EXPECT_EQ(r.ReadyState(), http::Uninitialized);
    EXPECT_EQ(FailureNumber([&] { r.Status(); }), errnum::HttpOperationCancelled);
    EXPECT_EQ(FailureNumber([&] { r.WaitForResponse(0.01); }), errnum::HttpOperationCancelled);
    // the server sees the connection go away
    for (int i = 0; i < 200 && !clientGone; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(clientGone);
    // the same object serves a new request afterwards
    r.Open("GET", server.Url("/fast"));
    r.Send();
    ASSERT_TRUE(r.WaitForResponse(5));
    EXPECT_EQ(r.Status(), 200);
}

// Each case is run twice. The asynchronous request raises from the wait and again from Status(),
// so the failure is kept and not used up by the first report. The synchronous one raises from
// Send().
TEST_F(HttpRequestTest, FailuresRaiseStableNumbersWithClearDescriptions) {
    struct Case {
        const char* what;
        std::string url;
        long timeoutMs;
        long number;
        const char* words;
    };
    const Case cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", 0,
         errnum::HttpCannotConnect, "could not be established"},
        // the reserved top-level domain is answered without asking a name server
        {"unresolvable", "http://api.tarnfetch-test.invalid/eve/RefTypes.xml.aspx", 0,
         errnum::HttpNameNotResolved, "could not be resolved"},
        {"timeout", server.Url("/hang"), 300, errnum::HttpTimeout, "timed out"},
        {"dropped", server.Url("/drop"), 0, errnum::HttpConnectionError, "terminated abnormally"},
        {"scheme", "ftp://127.0.0.1/file", 0, errnum::HttpUnrecognizedScheme, "scheme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        http::Request r;
        // A timeoutMs of 0 leaves the request's own limits in place. Only the /hang case sets one:
        // 300 ms against a handler that keeps silent for up to 5 s.
        if (c.timeoutMs) r.SetTimeouts(0, 5000, 5000, c.timeoutMs);
        r.Open("GET", c.url);
        // Open() and Send() stand outside FailureNumber(), so an asynchronous request must not
        // raise here, not even for the ftp scheme; it has to hold the failure until the wait.
        r.Send();
        std::string description;
        long number = FailureNumber([&] { WaitInSlices(r, 5s); }, &description);
        EXPECT_EQ(number, c.number) << description;
        EXPECT_NE(description.find(c.words), std::string::npos) << description;
        // the answer of a failed request raises the same failure
        EXPECT_EQ(FailureNumber([&] { r.Status(); }), c.number);
        // a synchronous request raises from send
        http::Request s;
        if (c.timeoutMs) s.SetTimeouts(0, 5000, 5000, c.timeoutMs);
        s.Open("GET", c.url, false);
        EXPECT_EQ(FailureNumber([&] { s.Send(); }), c.number);
    }
}

TEST_F(HttpRequestTest, ReceiveLimitCountsTimeWithoutProgress) {
    // the body arrives in pieces 20 ms apart: a 150 ms limit never runs out
    http::Request r;
    r.SetTimeouts(0, 5000, 5000, 150);
    r.Open("GET", server.Url("/stream"));
    r.Send();
    // 500 ms is more than three times the limit of 150 ms, yet the wait must end without a
    // failure, since each row restarts the count. Loading shows that the body was still arriving.
    EXPECT_FALSE(WaitInSlices(r, 500ms));
    EXPECT_EQ(r.ReadyState(), http::Loading);
    r.Abort();
}

// Redirects: followed on the same scheme, host and port (307 and 308 with the
// request as it was, the others by GET without the body and its headers),
// never to another host or scheme, where the body (a key's code) would go.
TEST(HttpRequestRedirect, OnlyTheSameOriginIsFollowedAndNothingReachesAnotherHost) {
    // The counter, seen and otherUrl are captured by reference in handlers, so each is declared
    // before the server that uses it and outlives that server's thread.
    std::atomic<int> otherHostRequests{0};
    LocalServer other(
        [&](httplib::Server& s) {
            s.Post(".*", [&](const httplib::Request&, httplib::Response& r) {
                ++otherHostRequests;
                r.set_content("<stolen/>", "text/xml");
            });
            s.Get(".*", [&](const httplib::Request&, httplib::Response& r) {
                ++otherHostRequests;
                r.set_content("<stolen/>", "text/xml");
            });
        },
        nullptr, "127.0.0.2");
    Seen seen;
    std::string otherUrl = other.Url("/char/AssetList.xml.aspx");
    LocalServer origin([&](httplib::Server& s) {
        for (int code : {301, 302, 303, 307, 308}) {
            const std::string n = std::to_string(code);
            s.Post("/same" + n, [code](const httplib::Request&, httplib::Response& r) {
                r.status = code;
                r.set_header("Location", "/target?from=" + std::to_string(code));
            });
            s.Post("/away" + n, [code, &otherUrl](const httplib::Request&, httplib::Response& r) {
                r.status = code;
                r.set_header("Location", otherUrl + "?vCode=secret");
            });
        }
        // The server learns its own port from the X-Port header, because it is not yet known when
        // the routes are set up. The target then has the same host and port, and only the scheme
        // differs.
        s.Post("/tohttps", [](const httplib::Request& q, httplib::Response& r) {
            r.status = 307;
            r.set_header("Location", "https://127.0.0.1:" + q.get_header_value("X-Port") + "/x");
        });
        s.Post("/loop", [](const httplib::Request&, httplib::Response& r) {
            r.status = 307;
            r.set_header("Location", "/loop");
        });
        auto target = [&](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> l(seen.m);
            seen.method = q.method;
            seen.body = q.body;
            seen.headers.assign(q.headers.begin(), q.headers.end());
            r.set_content("<target/>", "text/xml");
        };
        s.Post("/target", target);
        s.Get("/target", target);
    });
    // Sends synchronously, so a refused redirect raises from Send() inside this helper, and
    // callers that expect one wrap the whole call in FailureNumber(). The body is 28 bytes long,
    // matching the fixed length header.
    const auto post = [&](const std::string& path, bool follow = true) {
        http::Request r;
        r.SetTimeouts(0, 2000, 2000, 2000);
        r.SetFollowRedirects(follow);
        r.Open("POST", origin.Url(path), false);
        r.SetRequestHeader("CONTENT-TYPE", "application/x-www-form-urlencoded");
        r.SetRequestHeader("CONTENT-LENGTH", "28");
        r.SetRequestHeader("X-Port", std::to_string(origin.Port()));
        r.Send("keyID=1&vCode=abcdefghijklmn");
        return r;
    };

    const struct {
        int code;
        const char* method;
        const char* body;
    } same[] = {{301, "GET", ""},
                {302, "GET", ""},
                {303, "GET", ""},
                {307, "POST", "keyID=1&vCode=abcdefghijklmn"},
                {308, "POST", "keyID=1&vCode=abcdefghijklmn"}};
    for (const auto& c : same) {
        SCOPED_TRACE(c.code);
        http::Request r = post("/same" + std::to_string(c.code));
        EXPECT_EQ(r.Status(), 200);
        EXPECT_EQ(r.ResponseText(), "<target/>");
        std::lock_guard<std::mutex> l(seen.m);
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.body, c.body);
    }
    for (const char* path :
         {"/away301", "/away302", "/away303", "/away307", "/away308", "/tohttps"}) {
        SCOPED_TRACE(path);
        std::string why;
        EXPECT_EQ(FailureNumber([&] { post(path); }, &why), errnum::HttpRedirectFailed);
        EXPECT_NE(why.find("another host or scheme"), std::string::npos) << why;
        // The refused address carried vCode=secret in its query. The description may say why the
        // redirect was refused but must not repeat that address, as error texts end up in front of
        // users or in logs.
        EXPECT_EQ(why.find("secret"), std::string::npos) << why;
    }
    EXPECT_EQ(otherHostRequests, 0);
    // /loop answers with a redirect to itself on the same origin, so the origin check lets it
    // pass. Only a bound on the number of redirects can end it.
    EXPECT_EQ(FailureNumber([&] { post("/loop"); }), errnum::HttpRedirectFailed);
    // a request that follows no redirect gets the redirect itself
    EXPECT_EQ(post("/away307", false).Status(), 307);
    EXPECT_EQ(otherHostRequests, 0);
}

TEST_F(HttpRequestTest, AnAnswerLimitBoundsTheWholeAnswerHoweverSteadilyItArrives) {
    // the same steady stream that never runs into the 150 ms limit without progress
    http::Request r;
    // Two limits apply at once. Rows every 20 ms keep the 150 ms one from running out, so the
    // timeout has to come from the 300 ms for the whole answer, and the description must name that
    // one.
    r.SetTimeouts(0, 5000, 5000, 150);
    r.SetAnswerLimit(300);
    r.Open("GET", server.Url("/stream"));
    r.Send();
    std::string why;
    EXPECT_EQ(FailureNumber([&] { WaitInSlices(r, 3s); }, &why), errnum::HttpTimeout);
    EXPECT_NE(why.find("the answer took longer than 300 ms"), std::string::npos) << why;
}

TEST_F(HttpRequestTest, AnAnswerLargerThanTheMostAcceptedFailsCleanly) {
    // told by its length, and counted as it streams in without one
    for (const char* path : {"/fast", "/stream"}) {
        SCOPED_TRACE(path);
        http::Request r;
        // /fast announces its length, which is over 100, so it can be refused early. /stream
        // announces none: at 6 bytes a row, the 17th row brings the count to 102 and goes over.
        r.SetMaxAnswerSize(100);
        r.Open("GET", server.Url(path));
        r.Send();
        std::string why;
        EXPECT_EQ(FailureNumber([&] { WaitInSlices(r, 3s); }, &why), errnum::HttpInvalidResponse);
        EXPECT_EQ(why, "The answer is larger than 100 bytes, the most that is accepted");
    }
    http::Request fits;
    // The limit is inclusive: an answer of exactly the permitted size is accepted.
    fits.SetMaxAnswerSize(std::string(kApiAnswer).size());
    fits.Open("GET", server.Url("/fast"), false);
    fits.Send();
    EXPECT_EQ(fits.ResponseText(), kApiAnswer);
}

TEST_F(HttpRequestTest, EnvironmentProxySettingsAreIgnored) {
    // a proxy named in the environment would refuse: the request still goes direct
    const std::string dead = "http://127.0.0.1:" + std::to_string(ClosedPort());
    ::setenv("http_proxy", dead.c_str(), 1);
    ::setenv("HTTP_PROXY", dead.c_str(), 1);
    http::Request r;
    r.Open("GET", server.Url("/fast"));
    r.Send();
    bool complete = false;
    // FailureNumber() catches a failure of the request, so the variables are removed before any
    // assertion is made. They belong to the whole process, and leaving them set would reach later
    // tests.
    long number = FailureNumber([&] { complete = WaitInSlices(r, 5s); });
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    EXPECT_EQ(number, 0);
    ASSERT_TRUE(complete);
    EXPECT_EQ(r.Status(), 200);
}

TEST(HttpRequestTls, UntrustedCertificateIsRefused) {
    TempDir dir;
    const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                             " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                             key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no openssl command to make a certificate";
    bool answered = false;
    LocalServer tls(
        [&](httplib::Server& s) {
            s.Get("/fast", [&](const httplib::Request&, httplib::Response& r) {
                answered = true;
                r.set_content("<ok/>", "text/xml");
            });
        },
        std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
    http::Request r;
    r.Open("GET", tls.Url("/fast", "https"));
    r.Send();
    std::string description;
    EXPECT_EQ(FailureNumber([&] { WaitInSlices(r, 5s); }, &description), errnum::HttpSecureFailure)
        << description;
    // The refusal must come during the handshake, before the request is sent; a handler that ran
    // would mean the request had already gone out.
    EXPECT_FALSE(answered);
}

TEST_F(HttpRequestTest, CallsOutOfOrderAreRefused) {
    http::Request r;
    // Three wrong orders: sending before Open(), setting a header before Open(), and waiting after
    // Open() but before Send().
    EXPECT_EQ(FailureNumber([&] { r.Send(); }), errnum::HttpIncorrectState);
    EXPECT_EQ(FailureNumber([&] { r.SetRequestHeader("A", "b"); }), errnum::HttpIncorrectState);
    r.Open("GET", server.Url("/fast"));
    EXPECT_EQ(FailureNumber([&] { r.WaitForResponse(0.01); }), errnum::HttpIncorrectState);
    // A line break inside a value would start a second header line on the wire, so it must be
    // refused. Which number is raised is left open.
    EXPECT_NE(FailureNumber([&] { r.SetRequestHeader("X-Bad", "a\r\nInjected: 1"); }), 0);
}

// A forward proxy that wants Basic credentials and answers the absolute-form
// request itself, so the origin host never has to exist.
class ProxyTest : public ::testing::Test {
protected:
    // Guards the records below, which the proxy's thread writes. They are declared before proxy so
    // that they outlive it.
    std::mutex m;
    std::vector<std::string> targets; // request targets with credentials
    int challenged = 0;               // requests answered with 407
    std::string body;
    int contentLengths = 0;

    LocalServer proxy{[this](httplib::Server& s) {
        auto handle = [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> l(m);
            // "user" / "p:ss w0rd" in Basic form
            if (q.get_header_value("Proxy-Authorization") != "Basic dXNlcjpwOnNzIHcwcmQ=") {
                ++challenged;
                r.status = 407;
                r.set_header("Proxy-Authenticate", "Basic realm=\"test proxy\"");
                r.set_content("<denied/>", "text/xml");
                return;
            }
            // Only requests with the right credentials get this far, so targets counts accepted
            // requests and challenged the others. body and contentLengths describe the last
            // accepted request.
            targets.push_back(q.target);
            body = q.body;
            contentLengths = 0;
            for (auto& h : q.headers)
                contentLengths += strcasecmp(h.first.c_str(), "Content-Length") == 0;
            r.set_content("<proxied/>", "text/xml");
        };
        s.Get(".*", handle);
        s.Post(".*", handle);
    }};
    // The host lies under the reserved domain invalid and cannot be resolved. An answer can
    // therefore come only from the proxy, and an attempt to go direct shows up as a name failure.
    const std::string origin = "http://api.tarnfetch-test.invalid/char/WalletJournal.xml.aspx";
};

// Two requests reach the proxy: the first is challenged with 407, the second carries the
// credentials. The second must repeat the body in full with a single length header, and its target
// must be the complete address, not just the path.
TEST_F(ProxyTest, RequestGoesThroughTheNamedProxyWithCredentials) {
    http::Request r;
    r.Open("POST", origin);
    r.SetProxy(http::ProxyNamed, "127.0.0.1:" + std::to_string(proxy.Port()));
    r.SetProxyCredentials("user", "p:ss w0rd");
    const std::string params = "keyID=1&vCode=secret&characterID=2";
    r.SetRequestHeader("CONTENT-LENGTH", std::to_string(params.size()));
    r.Send(params);
    ASSERT_TRUE(WaitInSlices(r, 5s));
    EXPECT_EQ(r.Status(), 200);
    EXPECT_EQ(r.ResponseXML().DocumentElement().NodeName(), "proxied");
    std::lock_guard<std::mutex> l(m);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], origin);
    EXPECT_EQ(body, params);
    EXPECT_EQ(contentLengths, 1);
    EXPECT_EQ(challenged, 1); // the credentials went out once the proxy asked
}

// A 407 after a failed login is handed over as an ordinary answer with its status. No failure is
// raised, so the caller has to look at Status().
TEST_F(ProxyTest, WrongCredentialsLeaveTheProxyAnswer) {
    http::Request r;
    r.Open("GET", origin);
    r.SetProxy(http::ProxyNamed, "127.0.0.1:" + std::to_string(proxy.Port()));
    r.SetProxyCredentials("user", "wrong");
    r.Send();
    ASSERT_TRUE(WaitInSlices(r, 5s));
    EXPECT_EQ(r.Status(), 407);
    std::lock_guard<std::mutex> l(m);
    EXPECT_TRUE(targets.empty());
}

// Nothing listens on the proxy's port. The number differs from the one for an origin server that
// refuses, so a caller can tell which of the two to look into.
TEST_F(ProxyTest, UnreachableProxyIsAProxyFailure) {
    http::Request r;
    r.Open("GET", origin);
    r.SetProxy(http::ProxyNamed, "127.0.0.1:" + std::to_string(ClosedPort()));
    r.Send();
    std::string description;
    EXPECT_EQ(FailureNumber([&] { WaitInSlices(r, 5s); }, &description), errnum::HttpProxyFailure);
    EXPECT_NE(description.find("proxy"), std::string::npos) << description;
}

TEST_F(ProxyTest, DirectModeIgnoresTheProxy) {
    http::Request r;
    r.Open("GET", origin);
    r.SetProxy(http::ProxyDirect, "127.0.0.1:" + std::to_string(proxy.Port()));
    r.Send();
    // The proxy is running and its address is set, so the name failure shows that direct mode
    // tried to reach the origin itself. The zero count below confirms that the proxy was not
    // contacted.
    EXPECT_EQ(FailureNumber([&] { WaitInSlices(r, 5s); }), errnum::HttpNameNotResolved);
    std::lock_guard<std::mutex> l(m);
    EXPECT_EQ(challenged, 0);
}

} // namespace
