// The calculations of the two live sources against the services on
// 127.0.0.1: the aggregates' batches and market, ESI's one document with its
// ETag and Expires, which values each source stores, and the failures after
// which the stored values are the ones from before.
#include "valuation/MarketAggregates.h"
#include "valuation/cEVEItemValues.h"

#include "PriceServer.h"
#include "ValuationFixture.h"
#include "shell/cApplication.h"
#include "support/TestApi.h"

namespace {

using Fault = PriceServer::Fault;

const DateTime kNow = DateTime::FromParts(2026, 3, 15, 14, 30, 5);

Money M(const std::string& text) {
    return Money::Parse(text);
}

class LivePriceTest : public ValuationTest {
protected:
    void SetUp() override {
        // The application and the price server read the same now_, so moving it ages the stored
        // documents and shifts the server's dates together, without any waiting.
        platform::SetClock([this] { return now_; });
        prices_.SetServerClock([this] { return now_.ToTimeT(); });
        // Both sources are pointed at the local server. Its address is known by now because
        // prices_ is a member and thus built before SetUp runs.
        StartApplication({{"EVEApi", "MarketAggregatesURL", prices_.BaseUrl() + "/aggregates/"},
                          {"ESI", "ESIBaseURL", prices_.BaseUrl() + "/"}});
    }
    // The old application is destroyed first; a plain assignment would build the new one while the
    // old one still exists.
    void Restart(std::vector<IniSetting> settings) {
        app_.reset();
        StartApplication(std::move(settings));
    }
    // Each call uses a new cEVEItemValues, so whatever carries over from one calculation to the
    // next comes from outside that object, such as the database. The result is the number of item
    // types handled, including those for which nothing was stored, or -1 after a failure.
    int32_t Aggregates() {
        return cEVEItemValues(Con(), TestApi()).CalculateIVFromMarketAggregates(nullptr, -1);
    }
    int32_t EsiPrices() {
        return cEVEItemValues(Con(), TestApi()).CalculateIVFromESIPrices(nullptr, -1);
    }
    // The counterpart of StoreEarlierValues: a type whose amounts equal this map was left
    // untouched by the calculation.
    std::map<int32_t, Money> Earlier() const {
        std::map<int32_t, Money> all;
        for (int32_t valueType = 0; valueType < kItemValueTypeCount; ++valueType)
            all[valueType] = M("77.7");
        return all;
    }
    // The server records the requests of both sources in one list; the path separates them.
    std::vector<PriceServer::Seen> RequestsTo(const std::string& path) {
        std::vector<PriceServer::Seen> seen;
        for (const PriceServer::Seen& s : prices_.Requests())
            if (s.path == path) seen.push_back(s);
        return seen;
    }
    // The expiry of the stored ESI document, or the zero date if none is stored.
    DateTime CachedUntil() {
        auto rs = Con().OpenRecordset(
            "SELECT DateCachedUntil FROM qbnav_tXMLCache WHERE XMLQueryType = 103;");
        return rs->IsEOF() ? DateTime() : rs->Field("DateCachedUntil").ToDate();
    }

    PriceServer prices_;
    DateTime now_ = kNow;
};

// Expected amounts come from the server class that also makes up the answers, so the tests hold no
// copies of its numbers.
Money Figure(int type, const std::string& figure) {
    return M(PriceServer::Figure(type, figure));
}

} // namespace

TEST_F(LivePriceTest, AggregatesGoOutInBatchesOfAHundredForTheConfiguredMarket) {
    // 201 types make two full batches of 100 and a rest of one: 1000 to 1099, 1100 to 1199, and
    // 1200 alone.
    AddAssetTypes(TypesFrom(1000, 201));
    EXPECT_EQ(Aggregates(), 201);
    auto ids = prices_.RequestedIds();
    ASSERT_EQ(ids.size(), 3u);
    const std::vector<int32_t> first = TypesFrom(1000, 100);
    EXPECT_EQ(ids[0], std::vector<int>(first.begin(), first.end()));
    EXPECT_EQ(ids[2], std::vector<int>{1200});
    const auto seen = prices_.Requests();
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[2].query, "region=10000002&types=1200");
    EXPECT_EQ(seen[0].userAgent,
              std::string("Tarnfetch 1.0.20 (") + appdefaults::DeveloperContact + ")");
    // Both sides have orders here, so each type gets all six values, 1206 rows in all.
    EXPECT_EQ(ValueRows("ValueSource = 3"), 6 * 201);

    // a station instead of the region
    ApiSettings settings = TestApi();
    settings.marketRegionID = 10000043;
    // The last two arguments are the index of the first type and the number of types: 0 and 2 take
    // both, while 1 and 1 below take only 35.
    EXPECT_EQ(MarketAggregates::Params(settings, {34, 35}, 0, 2), "region=10000043&types=34,35");
    // The region is still set, so this also shows that a station takes precedence and the region
    // drops out of the query.
    settings.marketStationID = 60008494;
    EXPECT_EQ(MarketAggregates::Params(settings, {34, 35}, 1, 1), "station=60008494&types=35");
}

TEST_F(LivePriceTest, AggregatesStoreWhatEachSideHasAndTheMeansOfBoth) {
    AddAssetTypes({34, 35, 36, 37, 38});
    // 35 has no buy orders, 36 no buy block, 37 no orders at all, 38 is not in the answer
    prices_.SetFigure(35, "buy/orderCount", "0");
    prices_.SetFigure(35, "buy/weightedAverage", "0");
    prices_.SetFigure(35, "buy/median", "0");
    prices_.SetFigure(36, "buy", "");
    prices_.SetFigure(37, "buy/orderCount", "0");
    prices_.SetFigure(37, "sell/orderCount", "0");
    prices_.Leave(38);
    // Type 34 gets no earlier values, so its rows can only come from the calculation. For the
    // others, 77.7 marks each amount that was not written.
    StoreEarlierValues({35, 36, 37, 38}, ivsMarketAggregates);
    // The count is 5 although 37 and 38 store nothing: a type without figures is not a failure.
    ASSERT_EQ(Aggregates(), 5);

    // The sum is halved as a double and turned back into Money, which rounds an odd last digit:
    // 0.0003 / 2 cannot be held in four decimals.
    auto mean = [](Money a, Money b) { return Money::FromDouble((a + b).ToDouble() / 2); };
    EXPECT_EQ(StoredAmounts(34, ivsMarketAggregates),
              (std::map<int32_t, Money>{
                  {ivtAverageAll,
                   mean(Figure(34, "buy/weightedAverage"), Figure(34, "sell/weightedAverage"))},
                  {ivtAverageBuy, Figure(34, "buy/weightedAverage")},
                  {ivtAverageSell, Figure(34, "sell/weightedAverage")},
                  {ivtMedianAll, mean(Figure(34, "buy/median"), Figure(34, "sell/median"))},
                  {ivtMedianBuy, Figure(34, "buy/median")},
                  {ivtMedianSell, Figure(34, "sell/median")}}));
    // A buy count of 0 and a missing buy block must come out the same: the values over all equal
    // the sell side instead of being averaged with a zero.
    for (int type : {35, 36}) {
        std::map<int32_t, Money> expected = Earlier(); // the buy values stay as they were
        expected[ivtAverageAll] = expected[ivtAverageSell] = Figure(type, "sell/weightedAverage");
        expected[ivtMedianAll] = expected[ivtMedianSell] = Figure(type, "sell/median");
        EXPECT_EQ(StoredAmounts(type, ivsMarketAggregates), expected) << type;
    }
    // Type 37 is in the answer but has no orders on either side; its old values stay and are not
    // overwritten with zeros.
    EXPECT_EQ(StoredAmounts(37, ivsMarketAggregates), Earlier());
    EXPECT_EQ(StoredAmounts(38, ivsMarketAggregates), Earlier());
    EXPECT_TRUE(
        LogMentions("Market aggregates: the answer lacks item type 38; its stored values stay"));
    // a figure that is no number leaves that type alone
    prices_.SetFigure(34, "sell/median", "n/a");
    StoreEarlierValues({34}, ivsMarketAggregates);
    // Forces a new request; an answer still held in the cache would not contain the changed
    // figure.
    Con().Execute("DELETE FROM qbnav_tXMLCache;");
    ASSERT_EQ(Aggregates(), 5);
    // Only the sell median is unreadable, yet the averages and the buy values stay as well: a type
    // is updated from a readable entry or not at all.
    EXPECT_EQ(StoredAmounts(34, ivsMarketAggregates), Earlier());
}

TEST_F(LivePriceTest, EsiPricesAreOneRequestAndGiveTheTwoAllValues) {
    AddAssetTypes(TypesFrom(5000, 250));
    AddAssetTypes({34, 27});
    const std::vector<int32_t> types = TypesFrom(5000, 250);
    std::set<int> listed(types.begin(), types.end());
    // Type 27 is among the assets but not in the server's list, so it stands for a type without an
    // ESI price.
    listed.insert(34);
    prices_.SetEsiTypes(listed);
    StoreEarlierValues({27}, ivsESIMarketPrices);
    // 250 types and the two added ones; 27 counts although it gets no new value.
    EXPECT_EQ(EsiPrices(), 252);

    const auto seen = RequestsTo("/markets/prices");
    // The same number of types would need three batches from the aggregates; ESI sends its whole
    // list at once.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query, "");
    // Nothing is stored yet, so there is no ETag to send.
    EXPECT_EQ(seen[0].ifNoneMatch, "");
    EXPECT_EQ(seen[0].userAgent,
              std::string("Tarnfetch 1.0.20 (") + appdefaults::DeveloperContact + ")");
    // ESI gives a single average price, which fills both the average and the median over all. The
    // buy and sell values get no rows, since comparing whole maps would reveal them.
    EXPECT_EQ(StoredAmounts(34, ivsESIMarketPrices),
              (std::map<int32_t, Money>{{ivtAverageAll, Figure(34, "average_price")},
                                        {ivtMedianAll, Figure(34, "average_price")}}));
    // 251 listed types with two rows each, plus the six earlier rows of 27: 508.
    EXPECT_EQ(ValueRows("ValueSource = 4"), 2 * 251 + 6);
    EXPECT_EQ(StoredAmounts(27, ivsESIMarketPrices), Earlier());
}

TEST_F(LivePriceTest, EsiPricesHoldUntilExpiresAndAnUnchangedDocumentIsNotSentAgain) {
    AddAssetTypes({34, 35});
    // The server now sets Expires 1800 seconds after its clock, which gives the 30 minutes checked
    // below.
    prices_.SetServerClock([this] { return now_.ToTimeT(); }, 1800);
    ASSERT_EQ(EsiPrices(), 2);
    EXPECT_EQ(CachedUntil(), kNow.AddMinutes(30));

    // within Expires: nothing asked, the values written again from the copy
    now_ = kNow.AddMinutes(29);
    ASSERT_EQ(EsiPrices(), 2);
    EXPECT_EQ(RequestsTo("/markets/prices").size(), 1u);
    // The date of a value is that of the calculation, not of the download 29 minutes before.
    EXPECT_EQ(Values(34, ivsESIMarketPrices)[ivtAverageAll].when, now_);

    // expired: asked with the ETag, the 304 renews the stored copy
    now_ = kNow.AddMinutes(31);
    ASSERT_EQ(EsiPrices(), 2);
    auto seen = RequestsTo("/markets/prices");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].ifNoneMatch, PriceServer::EsiETag(1));
    // The new validity counts from the 304 at 15:01:05 and ends at 15:31:05; it does not extend
    // the old expiry of 15:00:05.
    EXPECT_EQ(CachedUntil(), now_.AddMinutes(30));
    EXPECT_EQ(ValueRows("XMLQueryType = 103", "qbnav_tXMLCache"), 1);
    // A 304 carries no document, so this price was read from the stored copy.
    EXPECT_EQ(StoredAmounts(35, ivsESIMarketPrices)[ivtMedianAll], Figure(35, "average_price"));
    EXPECT_TRUE(LogMentions("Not modified, valid again until "));

    // a new document replaces the copy and its ETag
    prices_.ChangeEsiPrices();
    prices_.SetFigure(35, "average_price", "99.5");
    // One minute past the renewed expiry; any step of 30 minutes or less would not surely lead to
    // a request.
    now_ = now_.AddMinutes(31);
    ASSERT_EQ(EsiPrices(), 2);
    seen = RequestsTo("/markets/prices");
    ASSERT_EQ(seen.size(), 3u);
    // The request still carries the tag of the old copy, because the new one arrives only with its
    // answer. That the new tag was stored can be seen only in a further request, which is why a
    // fourth calculation follows.
    EXPECT_EQ(seen[2].ifNoneMatch, PriceServer::EsiETag(1));
    EXPECT_EQ(StoredAmounts(35, ivsESIMarketPrices)[ivtMedianAll], M("99.5"));
    now_ = now_.AddMinutes(31);
    ASSERT_EQ(EsiPrices(), 2);
    EXPECT_EQ(RequestsTo("/markets/prices").back().ifNoneMatch, PriceServer::EsiETag(2));
    EXPECT_EQ(ValueRows("XMLQueryType = 103", "qbnav_tXMLCache"), 1);
}

TEST_F(LivePriceTest, AFailedAnswerEndsWithMinusOneAndKeepsEveryStoredValue) {
    const Fault faults[] = {Fault::NotFound,  Fault::Html,      Fault::Xhtml,
                            Fault::Truncated, Fault::EmptyBody, Fault::Slow};
    AddAssetTypes({34, 35});
    struct Source {
        const char* name;
        int32_t source;
        std::function<int32_t()> calculate;
    };
    const Source sources[] = {
        {"Market aggregates", ivsMarketAggregates, [this] { return Aggregates(); }},
        {"ESI market prices", ivsESIMarketPrices, [this] { return EsiPrices(); }}};
    for (const Source& s : sources) {
        // The earlier values are stored once for the whole series of faults, so a value changed by
        // one fault would also show in the rounds after it.
        StoreEarlierValues({34, 35}, s.source);
        for (Fault fault : faults) {
            // With an answer left in the cache the calculation might not ask the server, and the
            // fault would go untested.
            Con().Execute("DELETE FROM qbnav_tXMLCache;");
            prices_.SetFault(fault);
            // Cleared so that the last status text below is sure to come from this calculation.
            status_.texts.clear();
            EXPECT_EQ(s.calculate(), -1) << s.name << " " << static_cast<int>(fault);
            EXPECT_EQ(StoredAmounts(34, s.source), Earlier()) << s.name;
            ASSERT_FALSE(status_.texts.empty());
            EXPECT_EQ(status_.texts.back(), std::string("Unable to retrieve ") + s.name + " data.");
        }
        prices_.SetFault(Fault::None);
    }
    // The log shows the address and the parameters on separate lines, here for the request that
    // got the 404.
    EXPECT_TRUE(LogMentions("HTTP Error: 404, Not Found\r\nURL: " + prices_.BaseUrl() +
                            "/aggregates/\r\nParams: region=10000002&types=34,35"));
    EXPECT_TRUE(LogMentions("is no ESI market prices document: no JSON array"));
}

TEST_F(LivePriceTest, TheProxySettingsCarryTheLiveSourcesRequests) {
    // The handler runs on the server's threads while the test runs on its own, so the list is
    // guarded. Both are declared before the proxy because its handler refers to them and must not
    // outlive them.
    std::mutex mutex;
    std::vector<std::string> proxied;
    LocalHttpServer proxy([&](httplib::Server& s) {
        s.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            // A request without the expected credentials gets a 407 and is not recorded, so the
            // list below holds only accepted requests, even if a client first tries without
            // credentials.
            if (req.get_header_value("Proxy-Authorization") != "Basic dHJhZGVyOnMzY3JldA==") {
                res.status = 407;
                res.set_header("Proxy-Authenticate", "Basic realm=\"test proxy\"");
                return;
            }
            // A client that goes through a proxy sends the full address as the target, so host and
            // path can be checked together.
            proxied.push_back(req.target);
            // The smallest answers that count as success: one ESI price, or an aggregates entry
            // without any orders.
            res.set_content(req.target.find("/markets/") != std::string::npos
                                ? "[{\"type_id\": 34, \"average_price\": 5}]"
                                : "{\"34\": {}}",
                            "application/json");
        });
    });
    // Names ending in .invalid are reserved and never resolve, so an answer can only come through
    // the proxy.
    Restart({{"EVEApi", "MarketAggregatesURL", "http://prices.invalid/aggregates/"},
             {"ESI", "ESIBaseURL", "http://esi.invalid"},
             {"Proxy", "ProxyUse", "1"},
             {"Proxy", "ProxyServer", "127.0.0.1:" + std::to_string(proxy.Port())},
             {"Proxy", "ProxyAuthUse", "1"},
             {"Proxy", "ProxyUser", "trader"},
             {"Proxy", "ProxyPW", "s3cret"}});
    AddAssetTypes({34});
    EXPECT_EQ(Aggregates(), 1);
    EXPECT_EQ(EsiPrices(), 1);
    std::lock_guard<std::mutex> lock(mutex);
    // The ESI address was given without a closing slash, unlike in SetUp, and the request still
    // has exactly one before the path.
    EXPECT_EQ(proxied, (std::vector<std::string>{
                           "http://prices.invalid/aggregates/?region=10000002&types=34",
                           "http://esi.invalid/markets/prices"}));
}
