// The price calculations against both services on 127.0.0.1: batches, request
// parameters, the one-hour cache, and every way an answer can fail, after
// which the stored values are the ones from before.
#include "valuation/cEVEItemValues.h"

#include "PriceServer.h"
#include "ValuationFixture.h"
#include "shell/cApplication.h"
#include "support/TestApi.h"

namespace {

using Fault = PriceServer::Fault;

// Start time of the tests here. They set now_ relative to this constant rather than to its last
// value, so each offset counts from the first calculation.
const DateTime kNow = DateTime::FromParts(2011, 3, 15, 14, 30, 5);

// One row per service lets a test run the same steps against both. The name is also the prefix
// expected in log and status texts, and source is the ValueSource its rows are stored under.
struct Service {
    const char* name;
    int32_t source;
    // A pointer to member, so Calculate can call either calculation on a fresh object through the
    // .* operator.
    int32_t (cEVEItemValues::*calculate)(ProgressView*, int32_t);
};
const Service kCentral{"EVE Central", ivsEVECentral, &cEVEItemValues::CalculateIVFromEVECentral};
const Service kMarketdata{"EVE Marketdata", ivsEVEMarketdata,
                          &cEVEItemValues::CalculateIVFromEVEMetrics};

Money M(const std::string& text) {
    return Money::Parse(text);
}

class PriceServiceTest : public ValuationTest {
protected:
    void SetUp() override {
        // The lambda captures this and reads now_ at every call, so a test moves the application's
        // time by assigning now_. The clock is set before the application starts, so start-up sees
        // the fixed time as well.
        platform::SetClock([this] { return now_; });
        // Both base URLs lead to the one local server, which therefore records the requests of
        // both services in a single list.
        StartApplication({{"EVEApi", "ECBaseURL", prices_.BaseUrl()},
                          {"EVEApi", "EMBaseURL", prices_.BaseUrl()}});
    }
    // Another application in place of the one SetUp started.
    void Restart(std::vector<IniSetting> settings) {
        // The old application is destroyed before its successor is started, so the two do not
        // exist side by side. Callers add their asset types after this call.
        app_.reset();
        StartApplication(std::move(settings));
    }
    // Each call builds a new cEVEItemValues, so nothing held in that object carries over between
    // calculations. The default of -1 days sets no period; the null pointer means no progress
    // window is given.
    int32_t Calculate(const Service& service, int32_t days = -1) {
        cEVEItemValues values(Con(), TestApi());
        return (values.*service.calculate)(nullptr, days);
    }
    // The six values EVE Central's figures give a type, by value type.
    static std::map<int32_t, Money> CentralValues(int type) {
        auto f = [type](const char* figure) { return M(PriceServer::Figure(type, figure)); };
        return {{ivtAverageAll, f("all/avg")},   {ivtAverageBuy, f("buy/avg")},
                {ivtAverageSell, f("sell/avg")}, {ivtMedianAll, f("all/median")},
                {ivtMedianBuy, f("buy/median")}, {ivtMedianSell, f("sell/median")}};
    }
    // Checks that a type still has the six amounts of 77.7 it was given before the calculation.
    // The size check comes first because the loop would pass on an empty map. A failing ASSERT
    // here leaves this helper but not the calling test.
    void ExpectEarlierValues(int32_t type, int32_t source) {
        const auto stored = StoredAmounts(type, source);
        ASSERT_EQ(stored.size(), 6u) << type;
        for (const auto& [valueType, amount] : stored)
            EXPECT_EQ(amount, M("77.7")) << type << " " << valueType;
    }

    PriceServer prices_;
    DateTime now_ = kNow;
};

} // namespace

TEST_F(PriceServiceTest, TypesGoOutInBatchesOfAHundred) {
    struct Case {
        int32_t types;
        std::vector<size_t> batches;
    };
    // A full batch, one type too many, and an exact multiple. With 200 types a third, empty
    // request would show up as a wrong batch count.
    const Case cases[] = {{100, {100}}, {101, {100, 1}}, {200, {100, 100}}};
    // Moves on by 1000 per case and service, more than the largest case of 200. The id ranges
    // therefore stay apart: no cached answer can replace a request, and the row count at the end
    // sees just this case's types.
    int32_t first = 1000;
    for (const Service& service : {kCentral, kMarketdata}) {
        for (const Case& c : cases) {
            // Without this the assets of the case before would be asked for again and change both
            // the batches and the returned count.
            Con().Execute("DELETE FROM qbnav_tAssets;");
            const std::vector<int32_t> types = TypesFrom(first, c.types);
            first += 1000;
            AddAssetTypes(types);
            // The server's list keeps growing through the test, so this case's requests are the
            // ones from this index on.
            const size_t before = prices_.Requests().size();

            EXPECT_EQ(Calculate(service), c.types) << service.name << " " << c.types;

            const auto ids = prices_.RequestedIds();
            // Has to be an ASSERT, since the loop below indexes ids by the expected number of
            // batches.
            ASSERT_EQ(ids.size() - before, c.batches.size()) << service.name << " " << c.types;
            std::vector<int32_t> sent;
            for (size_t b = 0; b < c.batches.size(); ++b) {
                EXPECT_EQ(ids[before + b].size(), c.batches[b]);
                sent.insert(sent.end(), ids[before + b].begin(), ids[before + b].end());
            }
            // The batches joined together must equal the asset list in the same order, which shows
            // that no type is lost, doubled or moved where one batch ends and the next begins.
            EXPECT_EQ(sent, types) << service.name;
            EXPECT_EQ(ValueRows("ValueSource = " + std::to_string(service.source) +
                                " AND typeID >= " + std::to_string(types.front()) +
                                " AND typeID <= " + std::to_string(types.back())),
                      6 * c.types);
        }
    }
}

// Having nothing to value is no failure: the result is 0, not the -1 of a failed download.
TEST_F(PriceServiceTest, EmptyAssetsSendNothing) {
    EXPECT_EQ(Calculate(kCentral), 0);
    EXPECT_EQ(Calculate(kMarketdata), 0);
    EXPECT_TRUE(prices_.Requests().empty());
    EXPECT_EQ(ValueRows(), 0);
}

TEST_F(PriceServiceTest, EveCentralIsAskedByPostWithTheHoursOfThePeriod) {
    // Two types are enough to show how ids are joined: this service gets a repeated typeid
    // parameter, the other one a comma-separated list.
    AddAssetTypes({34, 35});
    ASSERT_EQ(Calculate(kCentral, -1), 2);
    now_ = kNow.AddMinutes(90); // past the cached copy's hour
    // A period of 2 days becomes 2 * 24 = 48 hours in the request body, while the -1 above leaves
    // the hours parameter out altogether.
    ASSERT_EQ(Calculate(kCentral, 2), 2);

    const auto seen = prices_.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/marketstat");
    EXPECT_EQ(seen[0].body, "typeid=34&typeid=35");
    EXPECT_EQ(seen[1].body, "hours=48&typeid=34&typeid=35");
    EXPECT_EQ(seen[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].userAgent, "Tarnfetch 1.0.20");

    EXPECT_EQ(StoredAmounts(34, ivsEVECentral), CentralValues(34));
    EXPECT_EQ(StoredAmounts(35, ivsEVECentral), CentralValues(35));
    for (const auto& [valueType, row] : Values(34, ivsEVECentral)) {
        EXPECT_EQ(row.userSet, 0);
        // now_ is already 90 minutes on, so this holds only if the second calculation renewed the
        // time of the rows the first one wrote.
        EXPECT_EQ(row.when, now_);
    }
}

TEST_F(PriceServiceTest, EveMarketdataIsAskedByGetWithTheContactAddress) {
    AddAssetTypes({34, 35});
    // The period of 7 days is given on purpose: the exact comparison of the query below shows that
    // none of it reaches this service.
    ASSERT_EQ(Calculate(kMarketdata, 7), 2);
    const auto seen = prices_.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/api/item_prices.xml");
    EXPECT_EQ(seen[0].query,
              std::string("email=") + appdefaults::DeveloperContact + "&type_ids=34,35");
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[0].userAgent, "Tarnfetch 1.0.20");
    for (const auto& [valueType, amount] : StoredAmounts(35, ivsEVEMarketdata))
        EXPECT_EQ(amount, M("35.5")) << valueType;
}

TEST_F(PriceServiceTest, AMarketdataPriceIsRoundedToFourDecimalsInAllSixTypes) {
    AddAssetTypes({34});
    // The fifth decimal is 7, so cutting it off would give 12.3456 instead of the expected
    // 12.3457.
    prices_.SetFigure(34, "price", "12.34567");
    ASSERT_EQ(Calculate(kMarketdata), 1);
    const auto stored = StoredAmounts(34, ivsEVEMarketdata);
    // The service has one price per type, yet six rows are stored; the count keeps the loop from
    // passing with fewer.
    ASSERT_EQ(stored.size(), 6u);
    for (const auto& [valueType, amount] : stored)
        EXPECT_EQ(amount, M("12.3457")) << valueType;
}

TEST_F(PriceServiceTest, ARepeatedCalculationWithinTheHourAsksTheServicesNothing) {
    // 150 types make two batches, of 100 and 50, for each service, hence the 4 requests below.
    AddAssetTypes(TypesFrom(2000, 150));
    ASSERT_EQ(Calculate(kCentral), 150);
    ASSERT_EQ(Calculate(kMarketdata), 150);
    ASSERT_EQ(prices_.Requests().size(), 4u);

    now_ = kNow.AddMinutes(59);
    EXPECT_EQ(Calculate(kCentral), 150);
    EXPECT_EQ(Calculate(kMarketdata), 150);
    EXPECT_EQ(prices_.Requests().size(), 4u);
    // the values are written again from the cached answers
    EXPECT_EQ(Values(2149, ivsEVECentral)[ivtMedianSell].when, now_);
    // 2 services * 6 values * 150 types = 1800 rows, the same as after the first round, so the
    // second round replaced rows and added none.
    EXPECT_EQ(ValueRows(), 2 * 6 * 150);

    // Two minutes after the copies were last used but 61 after they were fetched: using a copy
    // does not extend its hour. EVE Central's two batches raise the count from 4 to 6.
    now_ = kNow.AddMinutes(61);
    EXPECT_EQ(Calculate(kCentral), 150);
    EXPECT_EQ(prices_.Requests().size(), 6u);
}

TEST_F(PriceServiceTest, ATypeTheAnswerLacksKeepsItsStoredValues) {
    // Three different situations: 34 has an answer and a name, 35 an answer but no name, and 27
    // neither. The log message at the end lists the nameless ones in ascending order, not in the
    // order given here.
    AddAssetTypes({34, 35, 27});
    AddItemType(34, "Tritanium");
    prices_.Leave(27);
    for (const Service& service : {kCentral, kMarketdata}) {
        StoreEarlierValues({27}, service.source);
        // The count is of types gone through, so type 27 is included although nothing was stored
        // for it.
        EXPECT_EQ(Calculate(service), 3) << service.name;
        ExpectEarlierValues(27, service.source);
        EXPECT_EQ(StoredAmounts(34, service.source).size(), 6u);
        EXPECT_TRUE(LogMentions(std::string(service.name) + ": the answer lacks item type 27"));
    }
    EXPECT_EQ(StoredAmounts(34, ivsEVECentral), CentralValues(34));
    // the status line names each type; one the static data lack by its id
    EXPECT_NE(std::find(status_.texts.begin(), status_.texts.end(), "Tritanium"),
              status_.texts.end());
    EXPECT_NE(std::find(status_.texts.begin(), status_.texts.end(), "Item type 35"),
              status_.texts.end());
    EXPECT_TRUE(LogMentions("2 item types of the assets are not in the static data: 27, 35"));
}

TEST_F(PriceServiceTest, AFigureThatIsNoNumberLeavesThatTypeAlone) {
    AddAssetTypes({34, 35});
    // One unreadable figure out of EVE Central's set is enough: the check below expects all six
    // earlier values, including those whose new figures could be read.
    prices_.SetFigure(34, "sell/median", "n/a");
    prices_.SetFigure(34, "price", "<b>");
    prices_.SetFigure(34, "price", "unknown");
    for (const Service& service : {kCentral, kMarketdata}) {
        StoreEarlierValues({34}, service.source);
        // The type with the bad figure still counts, and the calculation goes on to type 35.
        EXPECT_EQ(Calculate(service), 2) << service.name;
        ExpectEarlierValues(34, service.source);
        EXPECT_EQ(StoredAmounts(35, service.source).size(), 6u) << service.name;
    }
    EXPECT_TRUE(
        LogMentions("EVE Central: the figure sell/median of item type 34 is no number: n/a"));
    EXPECT_TRUE(LogMentions("EVE Marketdata: the price of item type 34 is no number: unknown"));
}

TEST_F(PriceServiceTest, AFigureBeyondTheMoneyRangeEndsTheCalculation) {
    AddAssetTypes({34, 35, 36});
    prices_.SetFigure(35, "price", "1e30");
    StoreEarlierValues({35, 36}, ivsEVEMarketdata);
    // the types before it are valued, the rest keep what they had
    EXPECT_EQ(Calculate(kMarketdata), 1);
    EXPECT_EQ(StoredAmounts(34, ivsEVEMarketdata).size(), 6u);
    ExpectEarlierValues(35, ivsEVEMarketdata);
    ExpectEarlierValues(36, ivsEVEMarketdata);
    const auto errors = Messages(logevent::ApplicationError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "cEVEItemValues:CalculateIVFromEVEMetrics->6, Tarnfetch, Overflow");
}

TEST_F(PriceServiceTest, AnEmptyEveCentralSectionLeavesThatSectionsStoredValues) {
    AddAssetTypes({34, 35});
    // All six rows start at 77.7, so a row that is left alone can be told from one that is
    // written.
    StoreEarlierValues({35}, ivsEVECentral);
    prices_.EmptySection(35, "buy");
    ASSERT_EQ(Calculate(kCentral), 2);
    const std::map<int32_t, Money> stored = StoredAmounts(35, ivsEVECentral);
    // Starts from a complete answer and then puts back the two buy values; the other four must be
    // the new ones.
    std::map<int32_t, Money> expected = CentralValues(35);
    // not type 34's buy figures, nor 0: the values of the last answer that had them
    expected[ivtAverageBuy] = M("77.7");
    expected[ivtMedianBuy] = M("77.7");
    EXPECT_EQ(stored, expected);
}

TEST_F(PriceServiceTest, AFigureBeyondTheMoneyRangeCountsAsAFailedDownload) {
    AddAssetTypes({34, 35});
    // Each service reads a different figure, so both are set out of range for the same type.
    prices_.SetFigure(35, "price", "1e30");
    prices_.SetFigure(35, "all/avg", "1e30");
    for (const Service& service : {kCentral, kMarketdata}) {
        // The counter is not reset between the services, so the rise is measured: exactly one per
        // calculation.
        const long before = run_.DownloadFailures;
        Calculate(service);
        EXPECT_EQ(run_.DownloadFailures, before + 1) << service.name;
    }
}

TEST_F(PriceServiceTest, AFailedAnswerEndsWithMinusOneAndKeepsEveryStoredValue) {
    struct Case {
        Fault fault;
        const char* logged; // in the event 201 of the failure
    };
    const Case cases[] = {
        {Fault::NotFound, "HTTP Error: 404, Not Found"}, {Fault::Html, "Error: -2147221504, "},
        {Fault::Xhtml, "Error: -2147221504, "},          {Fault::Truncated, "Error: -2147221504, "},
        {Fault::EmptyBody, "Error: -2147221504, "},      {Fault::Slow, "Error: -2147012894, "},
    };
    // 120 types need two batches. Type 3000 is in the first and 3119 in the second, so the checks
    // below cover both ends of the list.
    AddAssetTypes(TypesFrom(3000, 120));
    for (const Service& service : {kCentral, kMarketdata}) {
        StoreEarlierValues({3000, 3119}, service.source);
        for (const Case& c : cases) {
            prices_.SetFault(Fault::None);
            // The clock stands still in this test, so a copy from an earlier case would still be
            // within its hour and could hide the fault.
            Con().Execute("DELETE FROM qbnav_tXMLCache;");
            // Messages accumulate over the cases; this count is the index of the first one the
            // current case logs.
            const size_t eventsBefore = Messages(logevent::XMLError).size();
            prices_.SetFault(c.fault);
            // Drops the texts of the case before, so that the searches below cannot find an old
            // one.
            status_.texts.clear();
            EXPECT_EQ(Calculate(service), -1) << service.name << " " << c.logged;
            ExpectEarlierValues(3000, service.source);
            ExpectEarlierValues(3119, service.source);
            const auto errors = Messages(logevent::XMLError);
            ASSERT_GT(errors.size(), eventsBefore) << service.name << " " << c.logged;
            // rfind with position 0 tests for a prefix, as the rest of the message is not fixed
            // here.
            EXPECT_EQ(errors[eventsBefore].rfind(c.logged, 0), 0u) << errors[eventsBefore];
            ASSERT_FALSE(status_.texts.empty());
            EXPECT_EQ(status_.texts.back(),
                      std::string("Unable to retrieve ") + service.name + " data.");
            // In the other four cases a page does arrive but is no usable document, and the user
            // is told of an empty page even when it was HTML or cut short. A 404 or a timeout ends
            // before that step.
            if (c.fault != Fault::NotFound && c.fault != Fault::Slow) {
                EXPECT_NE(std::find(status_.texts.begin(), status_.texts.end(),
                                    std::string(service.name) +
                                        " API Error: Server returned an empty page"),
                          status_.texts.end());
            }
        }
    }
    // 404: the URL and the parameters are logged with the status
    bool logged404 = false;
    // Compares beginnings only, because the parameters go on with the remaining ids of the batch.
    // The loop covers every case's messages, and one match is enough.
    for (const std::string& m : Messages(logevent::XMLError))
        logged404 |= m.find("HTTP Error: 404, Not Found\r\nURL: " + prices_.BaseUrl() +
                            "/api/marketstat\r\nParams: typeid=3000&typeid=3001") == 0;
    EXPECT_TRUE(logged404);
}

TEST_F(PriceServiceTest, AServiceNobodyListensOnEndsWithMinusOne) {
    // Only EVE Central's address is replaced, by a port that was closed when it was picked.
    Restart({{"EVEApi", "ECBaseURL", "http://127.0.0.1:" + std::to_string(ClosedPort())}});
    AddAssetTypes({34});
    StoreEarlierValues({34}, ivsEVECentral);
    EXPECT_EQ(Calculate(kCentral), -1);
    ExpectEarlierValues(34, ivsEVECentral);
    const auto errors = Messages(logevent::XMLError);
    // One batch that cannot connect leaves a single message, with a code different from that of
    // the slow answer.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Error: -2147012867, ", 0), 0u) << errors[0];
}

TEST_F(PriceServiceTest, PauseEndsTheSecondPassBetweenTypes) {
    // 25 types fit into one batch, so the download is complete before the pause and only the
    // storing is cut short.
    AddAssetTypes(TypesFrom(4000, 25));
    // the window's events run every tenth type; the user pauses in the first of them
    onPump_ = [this] { run_.Command = RunCommand::Pause; };
    // A pause gives the number of types done so far, not -1, and their 6 * 10 = 60 rows stay
    // stored. One pump means that no further events were run afterwards.
    EXPECT_EQ(Calculate(kCentral), 10);
    EXPECT_EQ(ValueRows(), 6 * 10);
    EXPECT_EQ(pumps_, 1);
}

TEST_F(PriceServiceTest, TheProxySettingsCarryBothServicesRequests) {
    // The handler runs on the server's threads while the test waits, so the list and the counter
    // are shared under this lock. They are declared before the proxy and so outlive it.
    std::mutex mutex;
    std::vector<std::string> proxied; // targets that came with the right credentials
    int challenged = 0;
    auto answer = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        // The expected header must match the ProxyUser and ProxyPW settings given to Restart
        // below; change them together.
        if (req.get_header_value("Proxy-Authorization") != "Basic dHJhZGVyOnMzY3JldA==") {
            ++challenged;
            // The usual proxy challenge: the client has to repeat the request with credentials,
            // and only the repeat is recorded and answered.
            res.status = 407;
            res.set_header("Proxy-Authenticate", "Basic realm=\"test proxy\"");
            return;
        }
        // A client talking to a proxy sends the absolute URL as its target, which is why the
        // expected entries contain the host.
        proxied.push_back(req.method + " " + req.target);
        // each service's own kind of document (another kind is no answer)
        res.set_content(req.method == "POST"
                            ? "<evec_api><marketstat><type id=\"34\"/></marketstat></evec_api>"
                            : "<eve><price id=\"34\">5</price></eve>",
                        "text/xml");
    };
    LocalHttpServer proxy([&](httplib::Server& s) {
        s.Post(".*", answer);
        s.Get(".*", answer);
    });
    // The .invalid domain is reserved and does not resolve, so a request that went round the proxy
    // could not succeed.
    Restart({{"EVEApi", "ECBaseURL", "http://prices.invalid"},
             {"EVEApi", "EMBaseURL", "http://prices.invalid"},
             {"Proxy", "ProxyUse", "1"},
             {"Proxy", "ProxyServer", "127.0.0.1:" + std::to_string(proxy.Port())},
             {"Proxy", "ProxyAuthUse", "1"},
             {"Proxy", "ProxyUser", "trader"},
             {"Proxy", "ProxyPW", "s3cret"}});
    AddAssetTypes({34});
    // The type element in this answer has no sections. Missing sections read as 0, and the type
    // still counts as handled.
    EXPECT_EQ(Calculate(kCentral), 1);
    EXPECT_EQ(Calculate(kMarketdata), 1);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(proxied, (std::vector<std::string>{
                           "POST http://prices.invalid/api/marketstat",
                           std::string("GET http://prices.invalid/api/item_prices.xml?email=") +
                               appdefaults::DeveloperContact + "&type_ids=34"}));
    // At least one challenge per service. A lower bound is used because the client may be
    // challenged more often.
    EXPECT_GE(challenged, 2);
}
