// End-to-end tests of the eveapi-sandbox program: the real binary on
// 127.0.0.1, a copy of the demo fixture folder, cpp-httplib as the client.
#include "support/ChildProcess.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"

#include <httplib.h>
#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

// The start of a form body; tests append further fields to it with an ampersand. Key id and code
// must belong together, or the sandbox answers with error 203.
const std::string kCharKey =
    "keyID=1234567&vCode=vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA";
const std::string kCorpKey =
    "keyID=2345678&vCode=Hq4Lw8Nc2Vx6Rb0Tz3Mk7Pf1Jd5Gs9YaEu4Io8Ct2Wn6Xh0Qm3Lv7Bp1Kr5Fz9Sj";
const char* kForm = "application/x-www-form-urlencoded";

// Reads the text as UTC: timegm, unlike mktime, ignores the time zone of the machine that runs the
// tests. Text that does not parse gives 0, which no current server time equals.
std::time_t ParseServerTime(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
    return in.fail() ? 0 : timegm(&tm);
}

// Replaces the whole file and makes its folder if needed. Tests call it while the sandbox is
// running and expect the next request to see the change.
void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own copy of the fixtures, its own sandbox process and a client for its port,
// so that files or faults changed by one test do not reach another.
class EveApiSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        CopyFixtureTree(std::string(TARNFETCH_FIXTURES) + "/sandbox", root());
        // The 120 seconds are what the cachedUntil check expects. The request log lies beside the
        // served root, not inside it.
        sandbox_ = std::make_unique<SandboxProcess>(
            root(), std::vector<std::string>{"--cache-seconds", "120", "--request-log",
                                             (dir_ / "requests.log").string()});
        client_ = std::make_unique<httplib::Client>("127.0.0.1", sandbox_->Port());
    }

    std::filesystem::path root() const { return dir_ / "root"; }

    // The result is false when no HTTP answer came at all, so a test has to check it before it
    // reads the status or the body. An error status such as 404 is still an answer.
    httplib::Result Post(const std::string& path, const std::string& body) {
        return client_->Post(path.c_str(), body, kForm);
    }

    // The answer parsed; fails the test unless it is a 200 XML document.
    void PostXml(const std::string& path, const std::string& body, pugi::xml_document& doc) {
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // goes on with whatever doc then holds.
        auto res = Post(path, body);
        ASSERT_TRUE(res) << path;
        ASSERT_EQ(res->status, 200) << path;
        ASSERT_TRUE(doc.load_string(res->body.c_str())) << res->body;
    }

    // The ids of the rows of a wallet page, in the order served.
    std::vector<std::string> PageIds(const std::string& path, const std::string& body,
                                     const char* idName) {
        // If the request fails, the list comes back empty and the failure is already recorded by
        // PostXml.
        pugi::xml_document doc;
        PostXml(path, body, doc);
        std::vector<std::string> ids;
        for (auto row : doc.select_nodes("/eveapi/result/rowset/row"))
            ids.push_back(row.node().attribute(idName).value());
        return ids;
    }

    // Members are destroyed from the last to the first: the client, then the sandbox process, then
    // the folder that the process reads and writes.
    TempDir dir_;
    std::unique_ptr<SandboxProcess> sandbox_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(EveApiSandbox, WrapsTheStoredResultWithCurrentTimeAndCachedUntil) {
    pugi::xml_document doc;
    // The key alone is the whole body here, as this call needs no character id.
    PostXml("/account/Characters.xml.aspx", kCharKey, doc);
    pugi::xml_node eveapi = doc.child("eveapi");
    EXPECT_STREQ(eveapi.attribute("version").value(), "2");
    std::time_t current = ParseServerTime(eveapi.child_value("currentTime"));
    std::time_t until = ParseServerTime(eveapi.child_value("cachedUntil"));
    EXPECT_LE(std::abs(current - std::time(nullptr)), 5); // server time is UTC
    // The difference is exactly the --cache-seconds value given in SetUp, so both times must come
    // from the same reading of the clock.
    EXPECT_EQ(until - current, 120);
    auto rows = doc.select_nodes("/eveapi/result/rowset[@name='characters']/row");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows.first().node().attribute("name").value(), "Ilsa Tarn");

    // result content without a rowset, and ${now+30d} counted from the start
    PostXml("/account/AccountStatus.xml.aspx", kCharKey, doc);
    // 30 days are 30 * 86400 = 2592000 seconds; the 10 seconds of tolerance cover the start of the
    // sandbox and the requests made since.
    std::time_t paidUntil =
        ParseServerTime(doc.select_node("/eveapi/result/paidUntil").node().child_value());
    EXPECT_NEAR(static_cast<double>(paidUntil - std::time(nullptr)), 30 * 86400.0, 10.0);
    EXPECT_STREQ(doc.select_node("/eveapi/result/logonCount").node().child_value(), "1834");
}

TEST_F(EveApiSandbox, ServesAResultElementWrappedAndAFullDocumentAsItIs) {
    // The stored file already has a result element, unlike a file that holds only its content. The
    // sandbox must add the eveapi element around it but no second result.
    WriteFile(root() / "eve/RefTypes.xml",
              "<result><rowset name=\"refTypes\"><row refTypeID=\"2\"/></rowset></result>");
    pugi::xml_document doc;
    PostXml("/eve/RefTypes.xml.aspx", "", doc);
    EXPECT_EQ(doc.select_nodes("/eveapi/result/rowset/row").size(), 1u);
    EXPECT_FALSE(doc.select_node("/eveapi/result/result"));

    // A document with its own eveapi element, with old times and an error in it. It must come back
    // byte for byte, without fresh times put in.
    const std::string full = "<?xml version='1.0' encoding='UTF-8'?>\n<eveapi version=\"2\">"
                             "<currentTime>2011-01-01 00:00:00</currentTime>"
                             "<error code=\"222\">Key has expired.</error>"
                             "<cachedUntil>2011-01-01 01:00:00</cachedUntil></eveapi>";
    WriteFile(root() / "char/MarketOrders.xml", full);
    auto res = Post("/char/MarketOrders.xml.aspx", kCharKey + "&characterID=1");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, full);
}

TEST_F(EveApiSandbox, RefusesAWrongOrMissingKeyWithError203) {
    const std::string badVCode = "keyID=1234567&vCode=wrong";
    // The second key id with the code of the first: both values are known to the sandbox, but they
    // do not belong together.
    const std::string swapped =
        "keyID=2345678&vCode=vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA";
    // Four bodies: a wrong code, the mixed pair, an id without a code, and no key at all.
    for (const std::string& body :
         {badVCode, swapped, std::string("keyID=1234567"), std::string()}) {
        pugi::xml_document doc;
        // A refusal still arrives as status 200, which PostXml insists on; only the error element
        // in the document tells it from a success.
        PostXml("/char/AccountBalance.xml.aspx", body + "&characterID=91830001", doc);
        pugi::xml_node error = doc.select_node("/eveapi/error").node();
        EXPECT_STREQ(error.attribute("code").value(), "203") << body;
        EXPECT_STREQ(error.child_value(), "Authentication failure.");
        EXPECT_FALSE(doc.select_node("/eveapi/result"));
        EXPECT_TRUE(doc.select_node("/eveapi/cachedUntil"));
    }
    // the public lists need no key
    pugi::xml_document doc;
    // The body is empty, so an answer with rows shows that no key was asked for.
    PostXml("/eve/ConquerableStationList.xml.aspx", "", doc);
    EXPECT_EQ(doc.select_nodes("/eveapi/result/rowset/row").size(), 3u);
}

TEST_F(EveApiSandbox, TheMostSpecificFixtureFileWins) {
    // The first two cases differ only in the character id, so the balance shows which file was
    // chosen.
    struct Case {
        std::string path, body;
        const char* balance;
    } cases[] = {
        {"/char/AccountBalance.xml.aspx", kCharKey + "&characterID=91830001", "184236512.47"},
        {"/char/AccountBalance.xml.aspx", kCharKey + "&characterID=91830002", "27450000.00"},
        {"/corp/AccountBalance.xml.aspx", kCorpKey, "1250000000.00"},
    };
    for (const auto& c : cases) {
        pugi::xml_document doc;
        PostXml(c.path, c.body, doc);
        EXPECT_STREQ(
            doc.select_node("//row[@accountKey='1000']").node().attribute("balance").value(),
            c.balance)
            << c.body;
    }
    // a file for the key and character beats the one for the character
    WriteFile(root() / "char/AccountBalance.key1234567.char91830001.xml",
              "<rowset name=\"accounts\"><row accountKey=\"1000\" balance=\"1.00\"/></rowset>");
    // This request gave 184236512.47 in the loop above. Now it must give 1.00, which also shows
    // that a file added while the sandbox runs is used.
    pugi::xml_document doc;
    PostXml("/char/AccountBalance.xml.aspx", kCharKey + "&characterID=91830001", doc);
    EXPECT_STREQ(doc.select_node("//row").node().attribute("balance").value(), "1.00");

    // a character without a file of its own and no general file: 404
    auto res = Post("/char/AccountBalance.xml.aspx", kCharKey + "&characterID=99");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

TEST_F(EveApiSandbox, PagesWalletListsByRowCountAndFromIdLikeTheGame) {
    const std::string journal = "/char/WalletJournal.xml.aspx";
    const std::string base = kCharKey + "&characterID=91830001&rowCount=2&fromID=";
    // Collects the pages as a client would, each starting below the last id of the page before.
    std::vector<std::string> all;
    std::string fromID = "0";
    // The six journal rows come as pages of 2, 2 and 2, then an empty fourth page ends the loop.
    // The limit of 10 stops a server that would repeat a page forever.
    for (int page = 0; page < 10; ++page) {
        auto ids = PageIds(journal, base + fromID, "refID");
        all.insert(all.end(), ids.begin(), ids.end());
        // A page shorter than rowCount is the last one. Leaving here also keeps back() from being
        // called on an empty list.
        if (ids.size() < 2) break;
        fromID = ids.back();
    }
    EXPECT_EQ(all, (std::vector<std::string>{"6123459013", "6123459012", "6123452280", "6123448001",
                                             "6123440555", "6123431977"}));

    // transactions: newest first whatever the file order, only ids below fromID
    const std::string transactions = "/char/WalletTransactions.xml.aspx";
    // The bound itself is left out: fromID 4723111002 gives only the two smaller ids, although the
    // page could hold 2560.
    EXPECT_EQ(PageIds(transactions,
                      kCharKey + "&characterID=91830001&rowCount=2560&fromID=4723111002",
                      "transactionID"),
              (std::vector<std::string>{"4723108431", "4723098870"}));
    // Without rowCount and fromID all five transactions fit on the default page.
    EXPECT_EQ(PageIds(transactions, kCharKey + "&characterID=91830001", "transactionID").size(),
              5u);

    // corporation divisions by accountKey; a division without a file of its own
    // gets the general (empty) one
    EXPECT_EQ(PageIds("/corp/WalletTransactions.xml.aspx",
                      kCorpKey + "&accountKey=1000&rowCount=2560&fromID=0", "transactionID")
                  .size(),
              3u);
    // PageIds demands status 200, so the empty list here is an answer without rows, not a missing
    // file.
    EXPECT_TRUE(PageIds("/corp/WalletJournal.xml.aspx",
                        kCorpKey + "&accountKey=1003&rowCount=2560&fromID=0", "refID")
                    .empty());
}

TEST_F(EveApiSandbox, AnswersOnlyTheRequestedItemTypesOfThePriceServices) {
    // This service takes one typeid field for each item, the other one below a list separated by
    // commas.
    auto res = Post("/api/marketstat", "typeid=34&typeid=587&typeid=99999");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(res->body.c_str()));
    auto types = doc.select_nodes("/evec_api/marketstat/type");
    // Three types were asked for; 99999 is left out of the answer without making the request fail.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_STREQ(doc.select_node("//type[@id=34]/sell/avg").node().child_value(), "5.52");
    EXPECT_TRUE(doc.select_node("//type[@id=587]/buy/median"));

    res = client_->Get("/api/item_prices.xml?email=dev%40example.org&type_ids=34,35");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    // Loading replaces the document parsed before, so the paths below can match only the new
    // answer.
    ASSERT_TRUE(doc.load_string(res->body.c_str()));
    EXPECT_EQ(doc.select_nodes("/eve/price").size(), 2u);
    EXPECT_STREQ(doc.select_node("/eve/price[@id='35']").node().child_value(), "10.87");
}

TEST_F(EveApiSandbox, PlaysEachFaultFromTheFaultsFile) {
    const std::string path = "/char/MarketOrders.xml.aspx";
    const std::string body = kCharKey + "&characterID=91830001";
    // Fetched before the test writes any rule; the truncated answer is later compared with the
    // beginning of this one.
    auto full = Post(path, body);
    ASSERT_TRUE(full);
    ASSERT_EQ(full->status, 200);

    // The rule text goes into the faults file after the path. For a dropped connection there is no
    // status to compare, hence the 0.
    struct Case {
        const char* rule;
        bool answered;
        int status;
        const char* expect; // "empty", "html", "truncated", "" for nothing more
    } cases[] = {
        {"status 503", true, 503, ""}, {"empty", true, 200, "empty"},
        {"html", true, 200, "html"},   {"truncate", true, 200, "truncated"},
        {"drop", false, 0, ""},
    };
    for (const auto& c : cases) {
        // Each round overwrites the file, so exactly one rule is in force, and it must apply from
        // the very next request.
        WriteFile(root() / "faults.txt", "# test\n" + path + " " + c.rule + "\n");
        auto res = Post(path, body);
        // The cast is needed because the result converts to bool only explicitly. ASSERT stops the
        // test before an absent answer is read.
        ASSERT_EQ(static_cast<bool>(res), c.answered) << c.rule;
        if (!res) continue;
        EXPECT_EQ(res->status, c.status) << c.rule;
        pugi::xml_document doc;
        std::string kind = c.expect;
        if (kind == "empty") {
            EXPECT_TRUE(res->body.empty());
        }
        // Both kinds come with status 200, so only the failed parse tells a client that the answer
        // is unusable.
        if (kind == "html" || kind == "truncated") {
            EXPECT_FALSE(doc.load_string(res->body.c_str())) << c.rule << ": " << res->body;
        }
        if (kind == "html") {
            EXPECT_NE(res->body.find("<html>"), std::string::npos);
        }
        if (kind == "truncated") {
            // An empty body would pass the next comparison as a beginning of any text, so it is
            // ruled out first.
            EXPECT_FALSE(res->body.empty());
            EXPECT_EQ(res->body, full->body.substr(0, res->body.size()));
        }
    }
    // another path is not touched
    auto other = Post("/char/AssetList.xml.aspx", body);
    // The last rule, a drop, is still in the file here, but it names only the path of the market
    // orders.
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
}

TEST_F(EveApiSandbox, ASlowFirstAnswerSucceedsOnRetry) {
    // The rule delays only the first matching request, by 5000 ms; the ones after it are answered
    // at once.
    WriteFile(root() / "faults.txt", "/eve/RefTypes.xml.aspx delay 5000 first 1\n");
    // One second, well below the delay, so the client gives up on the first request and the test
    // need not wait the 5 s.
    client_->set_read_timeout(1, 0);
    EXPECT_FALSE(Post("/eve/RefTypes.xml.aspx", "")) << "the first answer waits 5 s";
    auto retry = Post("/eve/RefTypes.xml.aspx", "");
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->status, 200);
}

TEST_F(EveApiSandbox, ControlRequestSetsAndClearsFaults) {
    // The star matches every path and the two uses are counted together: the first RefTypes
    // request and the marketstat request use them up, and the third request gets 200.
    auto set = Post("/_sandbox/faults", "* status 500 first 2\n");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    EXPECT_EQ(Post("/eve/RefTypes.xml.aspx", "")->status, 500);
    EXPECT_EQ(Post("/api/marketstat", "typeid=34")->status, 500);
    EXPECT_EQ(Post("/eve/RefTypes.xml.aspx", "")->status, 200) << "only the first two";

    // The new body replaces the list of rules as a whole.
    EXPECT_EQ(Post("/_sandbox/faults", "/eve/RefTypes.xml.aspx drop\n")->status, 200);
    EXPECT_FALSE(Post("/eve/RefTypes.xml.aspx", ""));
    // A body with an unknown rule is refused as a whole, so the drop rule set just before must
    // still be in force.
    EXPECT_EQ(Post("/_sandbox/faults", "/x explode\n")->status, 400);
    EXPECT_FALSE(Post("/eve/RefTypes.xml.aspx", "")) << "a wrong rule changes nothing";
    // An empty body is a valid list without rules and so clears the faults.
    EXPECT_EQ(Post("/_sandbox/faults", "")->status, 200);
    EXPECT_EQ(Post("/eve/RefTypes.xml.aspx", "")->status, 200);
}

TEST_F(EveApiSandbox, LogsEveryRequestWithTheVCodeMasked) {
    // The answers are not looked at; only the log counts. The code is sent in a form body, in a
    // query and with its name in small letters, the last time to a path that does not exist.
    Post("/char/WalletTransactions.xml.aspx",
         kCharKey + "&characterID=91830001&rowCount=2560&fromID=0");
    client_->Get("/account/Characters.xml.aspx?vCode=secret1&keyID=1234567");
    Post("/no/such/path", "vcode=secret2");
    Post("/_sandbox/faults", ""); // control requests are not logged

    // The sandbox is still running, so each line must have been written out by the time its
    // request was answered.
    std::istringstream log(ReadFile(dir_ / "requests.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    // Four requests were sent; the control request leaves no line. This also guards the indexes
    // used below.
    ASSERT_EQ(lines.size(), 3u);
    // Tabs separate time, method, target and body. Only the value of the code is replaced; the
    // other fields stay readable and in their order.
    EXPECT_NE(lines[0].find("\tPOST\t/char/WalletTransactions.xml.aspx\tkeyID=1234567&vCode=*****"
                            "&characterID=91830001&rowCount=2560&fromID=0"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("\tGET\t/account/Characters.xml.aspx?vCode=*****&keyID=1234567"),
              std::string::npos)
        << lines[1];
    // The name is matched without regard to case but logged as it was sent.
    EXPECT_NE(lines[2].find("vcode=*****"), std::string::npos) << lines[2];
    for (const std::string& line : lines) {
        // The first search is for the beginning of the code in kCharKey, the second covers both
        // secret1 and secret2.
        EXPECT_EQ(line.find("vK7pQ2"), std::string::npos);
        EXPECT_EQ(line.find("secret"), std::string::npos);
        // A time such as 2011-01-01 00:00:00 is 19 characters long; text that does not parse would
        // give 0.
        EXPECT_GT(ParseServerTime(line.substr(0, 19)), 0) << line;
    }
}

TEST_F(EveApiSandbox, NoRequestReachesAFileOutsideTheServedDocuments) {
    // The list mixes files by their stored names, dot segments both plain and percent-encoded, and
    // a path with a double slash. Documents are served only under their request paths, so even a
    // fixture file that exists must give 404.
    for (const char* path :
         {"/keys.txt", "/faults.txt", "/../keys.txt", "/char/../keys.txt", "/%2e%2e/keys.txt",
          "/char/AccountBalance.char91830001.xml", "/char/../../../etc/passwd", "//etc/passwd",
          "/prices/marketstat.xml"}) {
        auto res = client_->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        // The status alone is not enough: the body must not hold a piece of the key file or of a
        // balance either.
        EXPECT_EQ(res->body.find("vK7pQ2"), std::string::npos) << path;
        EXPECT_EQ(res->body.find("balance"), std::string::npos) << path;
    }
    // ids that would make a file name are plain digits only
    auto res = Post("/char/AccountBalance.xml.aspx", kCharKey + "&characterID=../../keys");
    // The request itself is well formed and its key is right, so the 404 comes from the character
    // id.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

TEST_F(EveApiSandbox, RefusesAPortAnotherSandboxListensOn) {
    // The second program gets the port of the one started in SetUp and must end by itself, since
    // RunToEnd waits for it.
    ProgramResult second = RunToEnd({SandboxProcess::ProgramPath(), "--root", root().string(),
                                     "--port", std::to_string(sandbox_->Port())},
                                    {}, dir_ / "second");
    EXPECT_EQ(second.status, 1);
    // Nothing on standard output, where a caller such as SandboxProcess would look for the port.
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err,
              "eveapi-sandbox: cannot listen on 127.0.0.1:" + std::to_string(sandbox_->Port()) +
                  ": the port is in use by another program\n");
    // The failed start must not disturb the program that holds the port.
    EXPECT_TRUE(Post("/eve/RefTypes.xml.aspx", "")) << "the first one still answers";
}

TEST_F(EveApiSandbox, StopsCleanlyOnSigtermAndSigint) {
    ASSERT_TRUE(Post("/eve/RefTypes.xml.aspx", "")); // a kept-alive connection stays open
    // 0 is the program's own exit status; had the signal itself ended it, Stop would return -1,
    // and -2 if it were still running.
    EXPECT_EQ(sandbox_->Stop(SIGTERM), 0);

    // The first sandbox has ended, so the second signal needs a program of its own, on the same
    // fixture folder.
    SandboxProcess second(root());
    httplib::Client client("127.0.0.1", second.Port());
    // The delay of 60 s is longer than the 10 s that Stop waits, so a program that sat it out
    // would make Stop return -2.
    WriteFile(root() / "faults.txt", "* delay 60000\n");
    // The call blocks until an answer comes or the connection ends, so it runs beside the test.
    std::thread pending([&] { client.Post("/eve/RefTypes.xml.aspx", "", kForm); });
    // Gives the request time to reach the sandbox, so that the signal comes while the delay is
    // pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(second.Stop(SIGINT), 0) << "a pending delay does not hold the exit";
    // The end of the program breaks the connection and so ends the call. The thread uses client by
    // reference and must be joined before client goes.
    pending.join();
}

} // namespace
