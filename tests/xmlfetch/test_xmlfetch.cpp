// The fetch code of qbEVE and XMLProbe1: the settings with the database check,
// and the fetch against real servers on 127.0.0.1 (an origin, a forward proxy
// that wants credentials, one that never answers).
#include "xmlfetch/modXMLFetch.h"

#include "platform/RuntimeError.h"
#include "support/FileText.h"
#include "support/LocalHttpServer.h"
#include "support/PgCluster.h"
#include "support/TempDir.h"
#include "support/TestApplication.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Accepts connections into its backlog and never answers.
class SilentServer {
public:
    // The kernel accepts the connection on its own, so a client gets past connecting and sending
    // and is left waiting. It is the receive time-out that ends such a fetch, not the connect
    // time-out. Port 0 lets the kernel choose a free port.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/never.xml"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Every test gets a new fixture, so messages starts empty and the folder is fresh. Settings go
// through a real ini file, and what the library reports through out lands in messages, where the
// tests compare it line by line.
class FetchTest : public ::testing::Test {
protected:
    // The path is the same on each call, so a test works with one ini file at a time.
    std::string WriteIni(const std::vector<IniSetting>& settings) {
        const std::string path = (dir / "Tarnlog.ini").string();
        WriteFileText(path, TestApplication::IniText(settings));
        return path;
    }
    // Messages from reading stay in the list along with those of a later Fetch. A test that wants
    // only the latter has to clear it.
    xmlfetch::FetchSettings Read(const std::vector<IniSetting>& settings) {
        xmlfetch::FetchSettings s;
        xmlfetch::ReadSettings(WriteIni(settings), s, out);
        return s;
    }
    // The text starts as "before", so getting that back means the library left it alone. GetXML is
    // expected to answer 0 even when the fetch fails, so the text is what tells success from
    // failure.
    std::string Fetch(const xmlfetch::FetchSettings& s, const std::string& url,
                      const std::string& params = "") {
        std::string text = "before";
        EXPECT_EQ(xmlfetch::GetXML(url, params, text, s, out), 0);
        return text;
    }

    TempDir dir;
    std::vector<std::string> messages;
    // The callback holds a pointer to the fixture and appends to its messages, which is declared
    // earlier and so outlives it.
    xmlfetch::FetchOutput out{false, [this](const std::string& m) { messages.push_back(m); }};
    // Paths without a handler get the 404 of httplib, which the test with "/missing.xml" relies
    // on.
    LocalHttpServer origin{[](httplib::Server& s) {
        s.Get("/doc.xml", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<eveapi version=\"2\"/>", "text/xml");
        });
        s.Get("/slow.xml", [](const httplib::Request&, httplib::Response& r) {
            // Chosen to lie inside the receive time-out of 3 seconds that the time-out test sets.
            std::this_thread::sleep_for(1200ms);
            r.set_content("<slow/>", "text/xml");
        });
    }};
};

TEST_F(FetchTest, TheDatabaseCheckShowsTheTimeOutsAndTheConnectionWithoutItsPassword) {
    SKIP_UNLESS_SQLITE(); // the server's connection refuses a password (tested with the provider)
    TestDatabase database(dir);
    const std::string cs = database.ConnectionString() + ";Password=hunter2";
    Read({{"Database", "Connection", cs}});
    // ASSERT and not EXPECT: with fewer messages the indexing below would read past the end.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "CommandTimeout: 30");
    // The messages are compared letter by letter, so this spelling is part of what the library has
    // to produce.
    EXPECT_EQ(messages[1], "ConneczionTimeOut: 15");
    // rfind with position 0 can match only at the start, which makes it a test for the prefix. The
    // rest holds a path that differs between runs.
    EXPECT_EQ(messages[2].rfind("Connection: Provider=SQLite;Data Source=", 0), 0u) << messages[2];
    EXPECT_EQ(messages[2].find("hunter2"), std::string::npos);
}

TEST_F(FetchTest, AConnectionThatDoesNotOpenIsShownWithItsErrorFirst) {
    // The provider is unknown, so opening fails and the error number comes ahead of the usual
    // three lines, four in all. The password is under the key PWD this time and must be hidden as
    // well.
    Read({{"Database", "Connection", "Provider=Jet;Data Source=/nowhere.mdb;PWD=hunter2"}});
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "Error: " + std::to_string(errnum::DbProviderNotFound));
    EXPECT_EQ(messages[1], "CommandTimeout: 30");
    EXPECT_EQ(messages[3].find("hunter2"), std::string::npos) << messages[3];
}

TEST_F(FetchTest, AMissingOrUnreadableFileGivesTheDefaultsWithoutACheck) {
    // A path with no file and a path that is a folder have to end alike: answer 0 and defaults in
    // every field.
    for (const std::string& path : {(dir / "none.ini").string(), dir.Str()}) {
        xmlfetch::FetchSettings s;
        EXPECT_EQ(xmlfetch::ReadSettings(path, s, out), 0);
        EXPECT_EQ(s.proxyUse, 0);
        EXPECT_EQ(s.proxyServer, "");
        EXPECT_EQ(s.resolveTO, 0);
        EXPECT_EQ(s.connectTO, 60);
        EXPECT_EQ(s.sendTO, 300);
        EXPECT_EQ(s.receiveTO, 3600);
    }
    // Without a connection setting there is no database check, and so none of its lines.
    EXPECT_TRUE(messages.empty());
}

// The main program refuses a proxy switch above a byte; so does the library,
// instead of keeping its low byte (256 would turn the proxy off).
TEST_F(FetchTest, AProxySwitchAboveAByteOverflowsAsInTheMainProgram) {
    for (const char* key : {"ProxyUse", "ProxyAuthUse"}) {
        // The two values would go wrong differently if only the low byte were kept: 256 becomes 0,
        // switched off, while 70000 becomes 112, which still looks switched on.
        for (const char* value : {"256", "70000"}) {
            xmlfetch::FetchSettings s;
            try {
                xmlfetch::ReadSettings(WriteIni({{"Proxy", key, value}}), s, out);
                // Reached only when ReadSettings returns normally, so a missing exception fails
                // the test.
                ADD_FAILURE() << key << "=" << value << " was read";
            } catch (const RuntimeError& e) {
                EXPECT_EQ(e.Number(), errnum::Overflow) << key << "=" << value;
            }
        }
    }
    // The largest value that fits in a byte is still read unchanged.
    EXPECT_EQ(Read({{"Proxy", "ProxyUse", "255"}}).proxyUse, 255);
}

TEST_F(FetchTest, TheTextIsReplacedOnlyByAnAnswerWithStatus200) {
    // With the default of 3600 seconds a hanging fetch would hold up the whole run; 5 seconds
    // bounds it.
    xmlfetch::FetchSettings s = Read({{"EVEApi", "XMLReceiveTO", "5"}});
    EXPECT_EQ(Fetch(s, origin.BaseUrl() + "/doc.xml"), "<eveapi version=\"2\"/>");
    EXPECT_EQ(Fetch(s, origin.BaseUrl() + "/missing.xml"), "before");
    EXPECT_EQ(Fetch(s, ""), "before");
    // Port 1 on the loopback address is expected to have no listener, so this stands for a refused
    // connection.
    EXPECT_EQ(Fetch(s, "http://127.0.0.1:1/doc.xml"), "before");
    // Outside the probe build a failed fetch reports nothing; the unchanged text is the only sign.
    EXPECT_TRUE(messages.empty());
}

TEST_F(FetchTest, TimeOutsAreSecondsAsInTheMainProgram) {
    // an answer after 1.2 s arrives within a receive time-out of 3
    xmlfetch::FetchSettings s = Read({{"EVEApi", "XMLReceiveTO", "3"}});
    EXPECT_EQ(s.connectTO, 60);
    EXPECT_EQ(Fetch(s, origin.BaseUrl() + "/slow.xml"), "<slow/>");

    // a server that never answers ends the fetch after the receive time-out
    SilentServer silent;
    s = Read({{"EVEApi", "XMLReceiveTO", "1"}});
    // The steady clock is not moved by changes to the system time. The limit of 10 seconds leaves
    // a slow machine ample room over the 1 second set.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(s, silent.Url()), "before");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// A negative time-out reads as the default and says so; a server that sends a
// byte now and then is cut off at the receive time-out of the whole answer.
TEST_F(FetchTest, ANegativeTimeOutIsTheDefaultAndATrickleEndsAtTheReceiveTimeOut) {
    // The receive setting is written first, yet its message comes second below: the messages
    // follow the order in which the library reads the settings, not their order in the file.
    xmlfetch::FetchSettings s =
        Read({{"EVEApi", "XMLReceiveTO", "-1"}, {"EVEApi", "XMLConnectTO", "-5"}});
    EXPECT_EQ(s.receiveTO, 3600);
    EXPECT_EQ(s.connectTO, 60);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "XMLConnectTO=-5 is negative: the default of 60 seconds is used.");
    EXPECT_EQ(messages[1], "XMLReceiveTO=-1 is negative: the default of 3600 seconds is used.");

    // Declared ahead of the server because the handler reads it by reference, so it has to be
    // destroyed after the server.
    std::atomic<bool> stop{false};
    LocalHttpServer trickle([&](httplib::Server& srv) {
        srv.Get("/trickle.xml", [&](const httplib::Request&, httplib::Response& r) {
            r.set_chunked_content_provider("text/xml", [&](size_t, httplib::DataSink& sink) {
                // 400 bytes at 25 ms each last about 10 seconds. No single gap comes near 1
                // second, so a limit on each read would never fire; only a limit on the whole
                // answer ends this fetch.
                for (int i = 0; i < 400 && !stop; ++i) {
                    // A failed write means the client has gone, so the handler stops early.
                    if (!sink.write(" ", 1)) return false;
                    std::this_thread::sleep_for(25ms);
                }
                return false;
            });
        });
    });
    s = Read({{"EVEApi", "XMLReceiveTO", "1"}});
    EXPECT_EQ(Fetch(s, trickle.BaseUrl() + "/trickle.xml"), "before");
    // Lets a handler that is still sending leave its loop, so that shutting the server down does
    // not wait for the remaining bytes.
    stop = true;
}

// (the parameters as the body: the Python caller's test, whose server reads GET bodies)
TEST_F(FetchTest, TheRequestIsAGetWithTheSystemsHeaders) {
    // Filled on the server's thread and read only after Fetch has the answer. It is declared
    // before the server so that the reference in the handler stays valid.
    httplib::Request seen;
    LocalHttpServer wire([&](httplib::Server& srv) {
        srv.Get("/probe.xml", [&](const httplib::Request& q, httplib::Response& r) {
            seen = q;
            r.set_content("<ok/>", "text/xml");
        });
    });
    xmlfetch::FetchSettings s = Read({{"EVEApi", "XMLReceiveTO", "5"}});
    EXPECT_EQ(Fetch(s, wire.BaseUrl() + "/probe.xml", "keyID=1&vCode=x"), "<ok/>");
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.get_header_value("User-Agent"), "Tarnlog");
    EXPECT_EQ(seen.get_header_value("X-Developer-Contact"), "tarnfetch-developers@example.org");
    EXPECT_EQ(seen.get_header_value("X-Application-Info"), "Tarnlog");
}

// "user" / "p:ss w0rd" in Basic form
TEST_F(FetchTest, TheProxyCredentialsComeFromProxyUserAndProxyPW) {
    // Records only requests that carried the right credentials; a refused one returns before the
    // push.
    std::vector<std::string> targets;
    LocalHttpServer proxy([&](httplib::Server& srv) {
        // A client sends a forward proxy the complete URL as its target, so the pattern has to
        // match everything.
        srv.Get(".*", [&](const httplib::Request& q, httplib::Response& r) {
            // In Basic form the user name ends at the first colon, so the second colon here
            // belongs to the password and has to arrive intact, like the space.
            if (q.get_header_value("Proxy-Authorization") != "Basic dXNlcjpwOnNzIHcwcmQ=") {
                r.status = 407;
                r.set_header("Proxy-Authenticate", "Basic realm=\"test proxy\"");
                return;
            }
            targets.push_back(q.target);
            r.set_content("<proxied/>", "text/xml");
        });
    });
    const std::string server = "127.0.0.1:" + std::to_string(proxy.Port());
    // Names under .invalid are reserved and do not resolve, so an answer can only have come
    // through the proxy.
    const std::string url = "http://api.tarnfetch-test.invalid/doc.xml";
    std::vector<IniSetting> ini = {{"Proxy", "ProxyUse", "1"},
                                   {"Proxy", "ProxyServer", server},
                                   {"Proxy", "ProxyUser", "user"},
                                   {"Proxy", "ProxyPW", "p:ss w0rd"},
                                   {"EVEApi", "XMLReceiveTO", "5"}};
    // without the authentication switch the proxy's refusal leaves the text
    EXPECT_EQ(Fetch(Read(ini), url), "before");
    ini.push_back({"Proxy", "ProxyAuthUse", "1"});
    EXPECT_EQ(Fetch(Read(ini), url), "<proxied/>");
    // Exactly one accepted request, with the full URL and not just "/doc.xml", as a proxy needs it
    // to find the host.
    EXPECT_EQ(targets, std::vector<std::string>{url});
}

TEST_F(FetchTest, TheProbeBuildWritesItsSendLinesAndTheErrorLine) {
    // Set before reading and fetching, since both are handed this same object.
    out.probe = true;
    xmlfetch::FetchSettings s = Read({{"EVEApi", "XMLReceiveTO", "5"}});
    EXPECT_EQ(Fetch(s, origin.BaseUrl() + "/doc.xml"), "<eveapi version=\"2\"/>");
    EXPECT_EQ(messages, (std::vector<std::string>{"Vor Send", "Nach Send"}));
    // Leaves only the lines of the second fetch for the comparison below.
    messages.clear();
    // When the connection is refused, the error line takes the place of "Nach Send", so that line
    // marks a send that came back without an error.
    EXPECT_EQ(Fetch(s, "http://127.0.0.1:1/doc.xml"), "before");
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Vor Send",
                            "Error: " + std::to_string(errnum::HttpCannotConnect) + " at line 0"}));
}

} // namespace
