// The API transport against real peers on 127.0.0.1: the sandbox, small
// cpp-httplib servers (origin and proxy) and a server that keeps the request
// bytes as they came over the wire.
#include "accounts/cEVEChars.h"
#include "api/cEVEAPICore.h"

#include "platform/Database.h"
#include "shell/cApplication.h"
#include "support/ApiFixture.h"
#include "support/LocalHttpServer.h"
#include "support/TestApi.h"
#include "support/WireServer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A server whose one route, POST /answer, gives the text the test set last.
class SwappedAnswer {
public:
    // The handler captures this and runs on a thread of the server, so the object must stay where
    // it was built for as long as the server lives.
    SwappedAnswer()
        : server_([this](httplib::Server& s) {
              s.Post("/answer", [this](const httplib::Request&, httplib::Response& r) {
                  std::lock_guard<std::mutex> l(m_);
                  r.set_content(body_, "text/xml");
              });
          }) {}
    void Answer(const std::string& body) {
        // The test thread sets the text while a server thread may be reading it for an answer;
        // both sides take the same lock.
        std::lock_guard<std::mutex> l(m_);
        body_ = body;
    }
    std::string BaseUrl() const { return server_.BaseUrl(); }

private:
    // The mutex and the text stand before server_ on purpose of lifetime: members are built in
    // this order and destroyed in reverse, so a handler never finds them missing.
    std::mutex m_;
    std::string body_;
    LocalHttpServer server_;
};

class ApiCoreTest : public ApiTest {
protected:
    ~ApiCoreTest() override { release_ = true; }

    // Waits in short steps until the test releases it (bounded, so that a
    // server can always stop).
    bool WaitReleased(std::chrono::milliseconds most) {
        // The steady clock is not moved when the system time changes. The function returns false
        // when the time ran out before the release.
        auto end = std::chrono::steady_clock::now() + most;
        while (!release_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return release_;
    }

    // Atomic because the test thread sets it while handlers on server threads poll it.
    std::atomic<bool> release_{false};
};

TEST_F(ApiCoreTest, FastAnswerIsReturnedWithoutWaitingText) {
    StartSandbox();
    StartApplication(sandbox_->BaseUrl());
    cEVEAPICore core(TestApi());
    std::string xml;
    ASSERT_TRUE(
        core.GetXML(SandboxUrl("/char/AccountBalance.xml.aspx"), CharParams(kCharacter1), xml));
    EXPECT_NE(xml.find("184236512.47"), std::string::npos) << xml;
    EXPECT_EQ(core.ErrorCode(), 0);
    // The answer arrives within the first waiting period, so no "Waiting for answer" text is
    // shown.
    EXPECT_TRUE(status_.texts.empty());
    EXPECT_TRUE(Messages(logevent::XMLError).empty());
}

TEST_F(ApiCoreTest, HeadersGoOutInOrderWithTheLengthOfTheBody) {
    // The second round sends an empty body, for which CONTENT-LENGTH must still go out, with the
    // value 0.
    for (const std::string params : {"keyID=1&vCode=abc&characterID=2", ""}) {
        SCOPED_TRACE(params);
        WireServer wire(ApiDocument("<ok/>"));
        StartApplication(wire.Url(""));
        cEVEAPICore core(TestApi());
        std::string xml;
        EXPECT_TRUE(core.GetXML(wire.Url("/char/WalletJournal.xml.aspx"), params, xml));
        const std::string raw = wire.Received();
        EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "POST /char/WalletJournal.xml.aspx HTTP/1.1");
        std::vector<std::string> ours;
        std::istringstream lines(raw.substr(0, raw.find("\r\n\r\n")));
        for (std::string line; std::getline(lines, line);) {
            // The lines end in CR LF and getline cuts at the LF only, so the CR has to go before
            // the comparison.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string name = line.substr(0, line.find(':'));
            // Headers the HTTP library adds by itself, such as the host, are left out. Everything
            // starting with "X-" is kept, so an additional header of that kind would fail the
            // test, and so would a different order or spelling of the names.
            if (name == "USER-AGENT" || name == "CONTENT-TYPE" || name == "CONTENT-LENGTH" ||
                name.rfind("X-", 0) == 0)
                ours.push_back(line);
        }
        const std::vector<std::string> expected = {
            "USER-AGENT: Tarnfetch 1.0.20",
            "CONTENT-TYPE: application/x-www-form-urlencoded",
            "CONTENT-LENGTH: " + std::to_string(params.size()),
            std::string("X-Developer-Contact: ") + appdefaults::DeveloperContact,
            "X-Application-Info: Tarnfetch 1.0.20",
        };
        EXPECT_EQ(ours, expected);
        // The 4 skips the CR LF CR LF that ends the headers; what follows must be the parameters
        // byte for byte.
        EXPECT_EQ(raw.substr(raw.find("\r\n\r\n") + 4), params);
        app_.reset();
    }
}

// The answer's headers come at once and its body trickles in, so that it is
// still arriving when the receive phase starts; it completes once the status
// line shows the second retry.
TEST_F(ApiCoreTest, SlowAnswerShowsEachRetryAndThenSucceeds) {
    // Set from the status line callback and read by the content provider on a server thread, hence
    // atomic.
    std::atomic<bool> secondRetryShown{false};
    LocalHttpServer server([&](httplib::Server& s) {
        s.Post("/char/WalletTransactions.xml.aspx", [&](const httplib::Request&,
                                                        httplib::Response& r) {
            r.set_chunked_content_provider("text/xml", [&](size_t offset, httplib::DataSink& sink) {
                // The offset counts the body bytes sent so far, so 0 marks the first call. The
                // library calls the provider again and again until it reports done or returns
                // false.
                if (offset == 0) {
                    const std::string head = "<?xml version='1.0'?>\n<eveapi version=\"2\">";
                    sink.write(head.data(), head.size());
                    return true;
                }
                // One line feed every 100 ms keeps the answer unfinished. It falls between
                // elements, where blank space does not harm the document.
                if (!secondRetryShown && !release_) {
                    std::this_thread::sleep_for(100ms);
                    return sink.write("\n", 1);
                }
                const std::string tail = "<result><rowset name=\"transactions\"/></result>"
                                         "<cachedUntil>2099-01-01 00:00:00</cachedUntil></eveapi>";
                sink.write(tail.data(), tail.size());
                sink.done();
                return true;
            });
        });
    });
    status_.onText = [&](const std::string& text) {
        if (text.find("retry 2") != std::string::npos) secondRetryShown = true;
    };
    // the six waiting periods share the receive time-out: a second each
    StartApplication(server.BaseUrl(), {{"EVEApi", "XMLReceiveTO", "6"}});
    const std::string url = server.BaseUrl() + "/char/WalletTransactions.xml.aspx";
    cEVEAPICore core(TestApi());
    std::string xml;
    ASSERT_TRUE(core.GetXML(url, CharParams(kCharacter1), xml));
    EXPECT_NE(xml.find("<rowset name=\"transactions\""), std::string::npos);
    const std::vector<std::string> expected = {"Waiting for answer from " + url + ", retry 1",
                                               "Waiting for answer from " + url + ", retry 2"};
    // With a second for each period, retry 1 shows after about one second and retry 2 after about
    // two. The server then finishes at its next step, well before a third text is due.
    EXPECT_EQ(status_.texts, expected);
    EXPECT_TRUE(MessagesBesidesTraces().empty());
}

// The waiting period is a minute, so only a wait in short slices lets the
// request end while the server still says nothing.
TEST_F(ApiCoreTest, PauseOrExitDuringAWaitAbortsWithoutLogEntry) {
    LocalHttpServer server([&](httplib::Server& s) {
        s.Post(".*", [&](const httplib::Request&, httplib::Response& r) {
            // Bounded at 10 seconds, far below the 60 of the waiting period, so a request that
            // ignored the command would get an answer and fail the test instead of hanging.
            WaitReleased(10s);
            r.set_content(ApiDocument("<late/>"), "text/xml");
        });
    });
    StartApplication(server.BaseUrl(), {{"EVEApi", "XMLConnectTO", "60"},
                                        {"EVEApi", "XMLReceiveTO", "60"},
                                        {"General", "TraceLevel", "1"}});
    for (RunCommand command : {RunCommand::Pause, RunCommand::Exit}) {
        SCOPED_TRACE(static_cast<int>(command));
        run_.Command = RunCommand::Run;
        // The counter still stands at 3 after the first round; without the reset the second round
        // would never meet the condition in the callback.
        pumps_ = 0;
        onPump_ = [&] {
            if (pumps_ == 3) run_.Command = command;
        };
        cEVEAPICore core(TestApi());
        std::string xml = "before";
        EXPECT_FALSE(core.GetXML(server.BaseUrl() + "/eve/RefTypes.xml.aspx", "", xml));
        EXPECT_EQ(xml, "before");
        // The command changes during the third pump and no fourth follows, so the wait looks at
        // the command right after letting events run. The caller's text is left untouched.
        EXPECT_EQ(pumps_, 3);
    }
    EXPECT_TRUE(MessagesBesidesTraces().empty());
    EXPECT_TRUE(status_.texts.empty());
    // Lets the handlers that are still waiting return now; otherwise the server, which goes out of
    // scope here, could be held up until their 10 seconds are over.
    release_ = true;
}

TEST_F(ApiCoreTest, HttpErrorIsLoggedWithTheVCodeMasked) {
    StartSandbox();
    StartApplication(sandbox_->BaseUrl(), {{"General", "TraceLevel", "1"}});
    const std::string url = SandboxUrl("/char/NoSuchThing.xml.aspx");
    cEVEAPICore core(TestApi());
    std::string xml = "before";
    EXPECT_FALSE(core.GetXML(url, CharParams(kCharacter1), xml));
    EXPECT_EQ(xml, "before");
    // The entry joins status, URL and parameters with CR LF. Only the value of vCode is replaced,
    // by five stars; keyID and characterID stay readable, so the entry still tells which request
    // failed.
    EXPECT_EQ(Messages(logevent::XMLError),
              std::vector<std::string>{
                  "HTTP Error: 404, Not Found\r\nURL: " + url +
                  "\r\nParams: keyID=1234567&vCode=*****&characterID=" + kCharacter1});
    // The status line gets the first part of the log entry alone, without URL and parameters.
    EXPECT_EQ(status_.texts, std::vector<std::string>{"HTTP Error: 404, Not Found"});
    EXPECT_TRUE(LogMentions("cEVEAPICore:GetXML->"));
    EXPECT_FALSE(LogMentions(kVCode));
}

TEST_F(ApiCoreTest, ApiErrorDocumentFromTheServerFailsWithItsCode) {
    StartSandbox();
    StartApplication(sandbox_->BaseUrl());
    cEVEAPICore core(TestApi());
    std::string xml;
    // The call fails, yet xml receives the document, so a caller can look at the error itself.
    // After an HTTP error the caller's text stays as it was.
    EXPECT_FALSE(core.GetXML(SandboxUrl("/char/AccountBalance.xml.aspx"),
                             CharParams(kCharacter1, "wrong"), xml));
    EXPECT_EQ(core.ErrorCode(), 203);
    EXPECT_EQ(core.ErrorText(), "Authentication failure.");
    EXPECT_NE(xml.find("<error code=\"203\">"), std::string::npos) << xml;
    // The logged number is -2147221504 plus the API code: with 203 that is -2147221301. The empty
    // page entries of the next test carry the code 0 and therefore the bare base number.
    EXPECT_EQ(Messages(logevent::XMLError),
              std::vector<std::string>{
                  "Error: -2147221301, EVE API Error: 203, Authentication failure."});
    EXPECT_EQ(status_.texts,
              std::vector<std::string>{"EVE API Error: 203, Authentication failure."});

    // the next call starts without the earlier error
    EXPECT_TRUE(core.GetXML(SandboxUrl("/eve/RefTypes.xml.aspx"), "", xml));
    EXPECT_EQ(core.ErrorCode(), 0);
    EXPECT_EQ(core.ErrorText(), "");
}

TEST_F(ApiCoreTest, AnswersOfStatus200) {
    struct Case {
        const char* name;
        std::string body;
        bool result;
        std::string xmlPart; // what the returned text holds
        std::string logged;  // event 201, empty for none
        std::string status;  // the status line, empty for none
        std::string reason;  // the trace beside the empty-page entry, empty for none
    };
    const std::string emptyPageLog =
        "Error: -2147221504, EVE API Error: 0, EVE API returned empty page.";
    const std::string emptyPageStatus = "EVE API Error: Server returned empty page";
    // An answer fails as an empty page when it is not well-formed or when its root is not eveapi.
    // An error element fails the call only with a code above 0, so a missing code and a code of 0
    // both pass, and "222x" reads as 222. Offset 37 in the first case is counted from 0: the text
    // up to and including the br tag takes 35 characters and the "</" two more, so it points at
    // the name of the closing body tag.
    const std::vector<Case> cases = {
        {"html page", "<html><body>Service unavailable<br></body></html>", false, "", emptyPageLog,
         emptyPageStatus, "not XML at offset 37: Start-end tags mismatch"},
        {"well-formed maintenance page",
         "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
         "<p>Down for maintenance</p></body></html>",
         false, "", emptyPageLog, emptyPageStatus, "root element <html>"},
        {"truncated answer", "<eveapi version=\"2\"><result><rowset name=\"accounts\">", false, "",
         emptyPageLog, emptyPageStatus, "not XML at offset "},
        {"empty body", "", false, "", emptyPageLog, emptyPageStatus, "not XML at offset 0: "},
        {"error with code",
         "<eveapi version=\"2\"><error code=\"106\">Must provide userID.</error></eveapi>", false,
         "<error code=\"106\">", "Error: -2147221398, EVE API Error: 106, Must provide userID.",
         "EVE API Error: 106, Must provide userID.", ""},
        {"error without code", "<eveapi version=\"2\"><error>odd</error></eveapi>", true,
         "<error>odd", "", "", ""},
        {"error with code 0", "<eveapi version=\"2\"><error code=\"0\">none</error></eveapi>", true,
         "code=\"0\"", "", "", ""},
        {"code with text after its digits",
         "<eveapi><error code=\"222x\">Key expired.</error></eveapi>", false, "222x",
         "Error: -2147221282, EVE API Error: 222, Key expired.", "EVE API Error: 222, Key expired.",
         ""},
        {"normal document", ApiDocument("<balance>1.00</balance>"), true, "<balance>1.00</balance>",
         "", "", ""},
    };
    SwappedAnswer server;
    StartApplication(server.BaseUrl());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Answer(c.body);
        // One application serves all the cases and its log keeps growing, so the entries that were
        // there before are counted now and cut off after the call.
        const size_t logBefore = Messages(logevent::XMLError).size();
        const size_t tracesBefore = Messages(logevent::Trace).size();
        status_.texts.clear();
        cEVEAPICore core(TestApi());
        std::string xml = "before";
        EXPECT_EQ(core.GetXML(server.BaseUrl() + "/answer", "", xml), c.result);
        // A page that is no API document clears the caller's text: "before" must be gone, not
        // merely left unchanged.
        if (c.xmlPart.empty())
            EXPECT_EQ(xml, "");
        else
            EXPECT_NE(xml.find(c.xmlPart), std::string::npos) << xml;
        std::vector<std::string> logged = Messages(logevent::XMLError);
        logged.erase(logged.begin(), logged.begin() + static_cast<long>(logBefore));
        EXPECT_EQ(logged, c.logged.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{c.logged});
        EXPECT_EQ(status_.texts, c.status.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.status});
        std::vector<std::string> traces = Messages(logevent::Trace);
        traces.erase(traces.begin(), traces.begin() + static_cast<long>(tracesBefore));
        // For a case without a reason the second search is for an empty text, which is found in
        // every trace. The fixed phrase then decides alone, and no trace may contain it.
        const bool reasonTraced = std::any_of(traces.begin(), traces.end(), [&](const auto& t) {
            return t.find("is no API document: ") != std::string::npos &&
                   t.find(c.reason) != std::string::npos;
        });
        EXPECT_EQ(reasonTraced, !c.reason.empty()) << c.reason;
    }
}

// An answer is read in one pass over its text and kept as received; what the
// transport reads of it (error, cachedUntil, currentTime) is what the
// document tree reads. Texts the pass leaves alone (a DOCTYPE, another
// encoding) go through the tree as before.
TEST_F(ApiCoreTest, AnAnswerIsKeptAsReceivedAndReadAsItsTreeReadsIt) {
    struct Case {
        const char* name;
        std::string body;
        bool keptAsReceived; // else the tree's text
    };
    // The second case has an error and a date inside result, which must not be taken for those of
    // the document. The third has two error elements, of which the first counts, and a code with a
    // leading blank that still reads as 203.
    const std::vector<Case> cases = {
        {"indented, a comment inside a date",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eveapi version=\"2\">\n  <currentTime>"
         "2012-10-05 15:00:00</currentTime>\n  <result>\n    <rowset name=\"r\">\n    </rowset>\n"
         "  </result>\n  <cachedUntil> 2012-10-05 <!-- x -->16:00:00</cachedUntil>\n</eveapi>\n",
         true},
        {"only the dates right below eveapi count",
         "<eveapi><result><cachedUntil>2001-01-01 00:00:00</cachedUntil><error code=\"9\">no"
         "</error></result><cachedUntil>2012-10-05 16:00:00</cachedUntil></eveapi>",
         true},
        {"an error whose text has markup, CDATA and references",
         "<eveapi><error code=\" 203\"><![CDATA[ ]]>Auth<b>ent</b>&amp;ication &#x41;\n  "
         "</error><error code=\"1\">second</error><currentTime>x</currentTime></eveapi>",
         true},
        {"a DOCTYPE",
         "<!DOCTYPE eveapi><eveapi><currentTime>2012-10-05 15:00:00</currentTime>"
         "</eveapi>",
         false},
        {"Latin-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><eveapi><result>caf\xe9</result>"
         "<cachedUntil>2012-10-05 16:00:00</cachedUntil></eveapi>",
         false},
    };
    SwappedAnswer server;
    StartApplication(server.BaseUrl());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Answer(c.body);
        xml::Document tree;
        // The tree is given the same bytes as the transport and serves as the reference, so the
        // expected values are worked out here and not written into the cases.
        tree.LoadBytes(c.body);
        const xml::Node error = tree.SelectSingleNode("//eveapi/error");
        const std::string code = error.Attribute("code").NodeValue();
        cEVEAPICore core(TestApi());
        std::string xml;
        const bool ok = core.GetXML(server.BaseUrl() + "/answer", "", xml);
        // Without an error element the code is empty, atoi gives 0 and the call is expected to
        // succeed. With " 203" atoi skips the blank and the call is expected to fail.
        EXPECT_EQ(ok, std::atoi(code.c_str()) <= 0) << code;
        // Kept as received means equal to the body down to its line feeds and comments. The other
        // texts come back as the tree writes them, which may differ from what was sent.
        EXPECT_EQ(xml, c.keptAsReceived ? c.body : tree.Xml());
        EXPECT_EQ(core.CachedUntil(), tree.SelectSingleNode("//eveapi/cachedUntil").Text());
        EXPECT_EQ(core.CurrentTime(), tree.SelectSingleNode("//eveapi/currentTime").Text());
        EXPECT_EQ(core.ErrorText(), ok ? std::string() : error.Text());
    }
}

// A time-out of 0 is none: the request waits for a late answer.
TEST_F(ApiCoreTest, ATimeOutOfZeroWaitsUntilTheAnswerComes) {
    LocalHttpServer late([&](httplib::Server& s) {
        s.Post(".*", [&](const httplib::Request&, httplib::Response& r) {
            // If 0 were taken as a limit, the request would have ended long before these 1.5
            // seconds are over.
            std::this_thread::sleep_for(1500ms);
            r.set_content(ApiDocument("<late/>"), "text/xml");
        });
    });
    StartApplication(late.BaseUrl(), {{"EVEApi", "XMLResolveTO", "0"},
                                      {"EVEApi", "XMLConnectTO", "0"},
                                      {"EVEApi", "XMLSendTO", "0"},
                                      {"EVEApi", "XMLReceiveTO", "0"}});
    cEVEAPICore core(TestApi());
    std::string xml;
    EXPECT_TRUE(core.GetXML(late.BaseUrl() + "/eve/RefTypes.xml.aspx", "", xml));
    EXPECT_NE(xml.find("<late"), std::string::npos);
    EXPECT_EQ(Messages(logevent::XMLError), std::vector<std::string>{});
}

// The receive time-out limits the whole answer: a server that sends a byte now
// and then cannot hold the request for its six waiting periods; a negative
// time-out reads as the default, and the log says so.
TEST_F(ApiCoreTest, AnAnswerThatTricklesInEndsAtTheReceiveTimeOut) {
    LocalHttpServer trickle([&](httplib::Server& s) {
        s.Post(".*", [&](const httplib::Request&, httplib::Response& r) {
            r.set_chunked_content_provider("text/xml", [&](size_t, httplib::DataSink& sink) {
                // 400 steps of 25 ms make about 10 seconds, far beyond the limit of 1 second under
                // test, and they keep the handler from running forever if the release never comes.
                for (int i = 0; i < 400 && !release_; ++i) {
                    if (!sink.write(" ", 1)) return false;
                    std::this_thread::sleep_for(25ms);
                }
                // Returning false without calling done breaks the answer off, so it can never pass
                // for a complete one.
                return false;
            });
        });
    });
    StartApplication(trickle.BaseUrl(), {{"EVEApi", "XMLReceiveTO", "1"}});
    cEVEAPICore core(TestApi());
    std::string xml;
    // The gaps between the bytes are only about 25 ms. A limit that started anew with each byte
    // would not expire; this one has to run over the whole answer.
    EXPECT_FALSE(core.GetXML(trickle.BaseUrl() + "/eve/RefTypes.xml.aspx", "", xml));
    EXPECT_EQ(Messages(logevent::XMLError),
              (std::vector<std::string>{"Error: -2147012894, EVE API Error: 0, The operation "
                                        "timed out: the answer took longer than 1 seconds"}));
    release_ = true;
    app_.reset();

    // No request is made in this part: the setting is read when the application starts, and that
    // is also when the log entry is written.
    StartApplication(trickle.BaseUrl(), {{"EVEApi", "XMLReceiveTO", "-1"}});
    EXPECT_EQ(TestApi().apiTimeOuts.receive, 3600);
    EXPECT_TRUE(LogMentions("XMLReceiveTO=-1 is negative: the default of 3600 seconds is used."));
}

TEST_F(ApiCoreTest, AnAnswerLargerThanMaxAnswerMBIsAFailedDownload) {
    // 2 << 20 is 2097152, so the blanks alone take 2 MB, twice the limit set below. They stand
    // inside the rowset and the document stays well-formed, which leaves the size as the one
    // reason to refuse it.
    const std::string large =
        ApiDocument("<rowset name=\"assets\">" + std::string(2 << 20, ' ') + "</rowset>");
    LocalHttpServer server([&](httplib::Server& s) {
        s.Post(".*", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content(large, "text/xml");
        });
    });
    StartApplication(server.BaseUrl(), {{"EVEApi", "MaxAnswerMB", "1"}});
    cEVEAPICore core(TestApi());
    std::string xml = "before";
    EXPECT_FALSE(core.GetXML(server.BaseUrl() + "/char/AssetList.xml.aspx", "", xml));
    // A refused answer leaves no partial text behind; the caller keeps what it had.
    EXPECT_EQ(xml, "before");
    EXPECT_EQ(Messages(logevent::XMLError),
              (std::vector<std::string>{"Error: -2147012744, EVE API Error: 0, The answer is "
                                        "larger than 1 MB, the most that is accepted"}));
    app_.reset();
    // the default takes it
    StartApplication(server.BaseUrl());
    cEVEAPICore withDefault(TestApi());
    EXPECT_TRUE(withDefault.GetXML(server.BaseUrl() + "/char/AssetList.xml.aspx", "", xml));
}

TEST_F(ApiCoreTest, TransportFailuresAreLogged) {
    // Time-outs of 1 s: the client gives up on a server that keeps silent.
    LocalHttpServer silent([&](httplib::Server& s) {
        s.Post(".*", [&](const httplib::Request&, httplib::Response& r) {
            WaitReleased(10s);
            r.set_content("<late/>", "text/xml");
        });
    });
    StartApplication(silent.BaseUrl(),
                     {{"EVEApi", "XMLConnectTO", "1"}, {"EVEApi", "XMLReceiveTO", "1"}});
    const std::string url = silent.BaseUrl() + "/char/AssetList.xml.aspx";
    cEVEAPICore core(TestApi());
    std::string xml;
    EXPECT_FALSE(core.GetXML(url, CharParams(kCharacter1), xml));
    // The number is the same as for an answer that trickles in too slowly; the text after it tells
    // the two time-outs apart.
    EXPECT_EQ(Messages(logevent::XMLError),
              (std::vector<std::string>{"Error: -2147012894, EVE API Error: 0, The operation "
                                        "timed out while waiting for the answer"}));
    // Frees the waiting handler, so that the server can stop without sitting out the 10 seconds.
    release_ = true;
    app_.reset();

    // nobody listening
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
    StartApplication(closed);
    EXPECT_FALSE(core.GetXML(closed + "/eve/RefTypes.xml.aspx", "", xml));
    const std::vector<std::string> logged = Messages(logevent::XMLError);
    // One entry is expected although the time-out above was logged too, because the messages start
    // over with the new application.
    ASSERT_EQ(logged.size(), 1u);
    // rfind with position 0 matches only at the start, so this compares a prefix and leaves open
    // what follows it in the message.
    EXPECT_EQ(logged[0].rfind("Error: -2147012867, EVE API Error: 0, A connection with the server "
                              "could not be established",
                              0),
              0u)
        << logged[0];
}

class ApiProxyTest : public ApiCoreTest {
protected:
    // Guards the three values below, which handlers change on server threads. They are declared
    // before the servers, so they exist before the first request and outlast the last one.
    std::mutex m_;
    std::vector<std::string> proxied_; // targets that came with the right credentials
    int challenged_ = 0;
    int originRequests_ = 0;

    // "user" / "p:ss w0rd" in Basic form
    LocalHttpServer proxy_{[this](httplib::Server& s) {
        s.Post(".*", [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> l(m_);
            // In Basic form the first colon ends the user name. The password contains a colon and
            // a blank itself, so the comparison holds only if both arrive unchanged.
            if (q.get_header_value("Proxy-Authorization") != "Basic dXNlcjpwOnNzIHcwcmQ=") {
                ++challenged_;
                // The answer 407 asks for credentials and gives the client the chance to repeat
                // the request with them. Such a round is counted in challenged_ and not recorded
                // in proxied_.
                r.status = 407;
                r.set_header("Proxy-Authenticate", "Basic realm=\"test proxy\"");
                return;
            }
            // A request sent through a proxy names its target as a full URL with scheme and host,
            // which is why the test can compare this with the URL it asked for.
            proxied_.push_back(q.target);
            r.set_content(ApiDocument("<proxied/>"), "text/xml");
        });
    }};
    LocalHttpServer origin_{[this](httplib::Server& s) {
        s.Post(".*", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard<std::mutex> l(m_);
            ++originRequests_;
            r.set_content(ApiDocument("<direct/>"), "text/xml");
        });
    }};

    // The parameter changes ProxyUse alone. Server, user and password are filled in either way, so
    // a test with "0" shows that complete settings are ignored, not that they are missing.
    std::vector<IniSetting> ProxySettings(const std::string& use) const {
        return {{"Proxy", "ProxyUse", use},
                {"Proxy", "ProxyServer", "127.0.0.1:" + std::to_string(proxy_.Port())},
                {"Proxy", "ProxyAuthUse", "1"},
                {"Proxy", "ProxyUser", "user"},
                {"Proxy", "ProxyPW", "p:ss w0rd"}};
    }
};

TEST_F(ApiProxyTest, RequestGoesThroughTheProxyWithItsCredentials) {
    // the host does not exist: only the proxy can answer for it
    const std::string url = "http://api.tarnfetch-test.invalid/char/WalletJournal.xml.aspx";
    StartApplication("http://api.tarnfetch-test.invalid", ProxySettings("1"));
    cEVEAPICore core(TestApi());
    std::string xml;
    ASSERT_TRUE(core.GetXML(url, CharParams(kCharacter1), xml));
    EXPECT_NE(xml.find("<proxied/>"), std::string::npos);
    // The values were written on server threads, so reading them takes the lock as well.
    std::lock_guard<std::mutex> l(m_);
    EXPECT_EQ(proxied_, std::vector<std::string>{url});
    EXPECT_EQ(originRequests_, 0);
}

TEST_F(ApiProxyTest, ProxyUseZeroIgnoresEveryProxySetting) {
    StartApplication(origin_.BaseUrl(), ProxySettings("0"));
    cEVEAPICore core(TestApi());
    std::string xml;
    ASSERT_TRUE(core.GetXML(origin_.BaseUrl() + "/eve/RefTypes.xml.aspx", "", xml));
    EXPECT_NE(xml.find("<direct/>"), std::string::npos);
    std::lock_guard<std::mutex> l(m_);
    EXPECT_EQ(originRequests_, 1);
    EXPECT_TRUE(proxied_.empty());
    // Needed beside the check of proxied_: a request that reached the proxy without credentials
    // would be recorded here only.
    EXPECT_EQ(challenged_, 0);
}

TEST_F(ApiCoreTest, CharacterListComesThroughTheCache) {
    StartSandbox();
    StartApplication(sandbox_->BaseUrl());
    // The first round downloads the list and the second has to find it stored, with the same
    // character in both answers.
    for (int round = 0; round < 2; ++round) {
        std::string chars;
        ASSERT_TRUE(GetCharsAsXML(Con(), TestApi(sandbox_->BaseUrl()), 1234567, kVCode, chars));
        EXPECT_NE(chars.find("Ilsa Tarn"), std::string::npos);
    }
    EXPECT_EQ(SandboxRequests().size(), 1u); // the second came from the cache
    auto rs = Con().OpenRecordset("SELECT XMLQueryType, URL FROM qbnav_tXMLCache;");
    ASSERT_FALSE(rs->IsEOF());
    EXPECT_EQ(rs->Field("XMLQueryType").ToLong(), 0);
    // The cache records the parameters behind a question mark, although GetXML sends them as the
    // body of a POST, and with the vCode masked as in the log.
    EXPECT_EQ(rs->Field("URL").ToString(),
              SandboxUrl("/account/Characters.xml.aspx") + "?keyID=1234567&vCode=*****");
}

} // namespace
