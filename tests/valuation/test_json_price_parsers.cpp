// Reading the two live sources' answers: the market aggregates' buy and sell
// blocks (figures as texts, a side without orders absent) and ESI's list of
// prices, against the services' example answers and broken ones.
#include "valuation/EsiMarketPrices.h"
#include "valuation/JsonPriceAnswer.h"
#include "valuation/MarketAggregates.h"

#include "ValuationFixture.h"
#include "support/FileText.h"

namespace {

Money M(const std::string& text) {
    return Money::Parse(text);
}

class JsonParserTest : public ValuationTest {
protected:
    // The application runs without any settings; it is needed here for the log, where the tests
    // look up figures that could not be read.
    void SetUp() override { StartApplication(std::vector<IniSetting>{}); }
};

// One aggregates entry of type 34 with the given blocks.
std::string Aggregate(const std::string& blocks) {
    return "{\"34\": {" + blocks + "}}";
}
// The figures are pasted in as raw JSON, quotes included, so the caller picks the kind of value:
// "\"4\"" gives a text, "4" a number and "null" a null. The order count defaults to the text 12,
// which makes the side present.
std::string Block(const char* side, const char* average, const char* median,
                  const char* orders = "\"12\"") {
    return std::string("\"") + side + "\": {\"weightedAverage\": " + average +
           ", \"max\": \"9\", \"min\": \"1\", \"stddev\": \"0.5\", \"median\": " + median +
           ", \"volume\": \"100.0\", \"orderCount\": " + orders + ", \"percentile\": \"2\"}";
}

} // namespace

TEST_F(JsonParserTest, TheAggregatesExampleGivesBothSidesAndTheirMeans) {
    MarketAggregates a;
    const JsonPriceAnswer answer = MarketAggregates::ParseAnswer(
        ReadFileText(std::string(TARNFETCH_FIXTURES) + "/prices/aggregates_34_35.json"));
    ASSERT_TRUE(answer.Parsed());
    EXPECT_EQ(answer.Size(), 2u);
    ASSERT_TRUE(a.ParseEntry(answer, 34));
    EXPECT_TRUE(a.Buy.present);
    EXPECT_EQ(a.Buy.weightedAverage, M("4.0288"));
    EXPECT_EQ(a.Buy.median, M("5"));
    EXPECT_EQ(a.Sell.weightedAverage, M("6.6002"));
    EXPECT_EQ(a.Sell.median, M("6.38"));
    // The mean of both sides: (4.0288 + 6.6002) / 2 = 5.3145, and for the median (5 + 6.38) / 2 =
    // 5.69.
    EXPECT_EQ(a.AllAverage(), M("5.3145"));
    EXPECT_EQ(a.AllMedian(), M("5.69"));
    // The same object is used again, so the figures of type 34 must give way to those of 35.
    ASSERT_TRUE(a.ParseEntry(answer, 35));
    EXPECT_EQ(a.Sell.weightedAverage, M("11.8398"));
    // A type missing from the answer makes ParseEntry return false, just as an unreadable figure
    // does; Has is what tells the two apart.
    EXPECT_FALSE(a.ParseEntry(answer, 36));
    EXPECT_FALSE(answer.Has(36));
}

TEST_F(JsonParserTest, AnAggregatesSideWithoutOrdersIsAbsentAndTheAllFiguresAreTheOthers) {
    // The flag parsed is the expected result of ParseEntry, not of the whole answer. Where it is
    // false, the remaining expectations are not looked at.
    struct Case {
        const char* what;
        std::string text;
        bool parsed, buy, sell;
        const char* allAverage;
    };
    // The order count decides whether a side is present, not its figures: with a count of 0, buy
    // figures of 4 and 5 are ignored and the average over all is the sell side's 6. With both
    // sides it is (4 + 6) / 2 = 5, and with neither it is 0.
    const Case cases[] = {
        {"both sides",
         Aggregate(Block("buy", "\"4\"", "\"5\"") + "," + Block("sell", "\"6\"", "\"7\"")), true,
         true, true, "5"},
        {"no buy block", Aggregate(Block("sell", "\"6\"", "\"7\"")), true, false, true, "6"},
        {"no orders to buy",
         Aggregate(Block("buy", "\"0\"", "\"0\"", "\"0\"") + "," + Block("sell", "\"6\"", "\"7\"")),
         true, false, true, "6"},
        {"a count of 0 whatever the figures",
         Aggregate(Block("buy", "\"4\"", "\"5\"", "\"0\"") + "," + Block("sell", "\"6\"", "\"7\"")),
         true, false, true, "6"},
        {"no orders at all",
         Aggregate(Block("buy", "\"0\"", "\"0\"", "\"0\"") + "," +
                   Block("sell", "\"0\"", "\"0\"", "\"0\"")),
         true, false, false, "0"},
        {"figures as numbers",
         Aggregate(Block("buy", "4", "5", "3") + "," + Block("sell", "6", "7", "3")), true, true,
         true, "5"},
        {"no blocks", Aggregate(""), true, false, false, "0"},
        {"text where a number stands",
         Aggregate(Block("buy", "\"n/a\"", "\"5\"") + "," + Block("sell", "\"6\"", "\"7\"")), false,
         false, false, "0"},
        {"null where a number stands",
         Aggregate(Block("buy", "null", "\"5\"") + "," + Block("sell", "\"6\"", "\"7\"")), false,
         false, false, "0"},
    };
    // One object serves all cases in turn, so a side left over from an earlier case would show up
    // as a wrong flag or mean.
    MarketAggregates a;
    for (const Case& c : cases) {
        const JsonPriceAnswer answer = MarketAggregates::ParseAnswer(c.text);
        // Each text is a well-formed JSON object, so the answer as a whole parses even where a
        // figure is unusable; that failure belongs to the single type.
        ASSERT_TRUE(answer.Parsed()) << c.what;
        EXPECT_EQ(a.ParseEntry(answer, 34), c.parsed) << c.what;
        if (!c.parsed) continue;
        EXPECT_EQ(a.Buy.present, c.buy) << c.what;
        EXPECT_EQ(a.Sell.present, c.sell) << c.what;
        EXPECT_EQ(a.AllAverage(), M(c.allAverage)) << c.what;
    }
    // The message names the side, the figure, the type and the value found, enough to trace a bad
    // answer from the log alone.
    EXPECT_TRUE(LogMentions(
        "Market aggregates: the figure buy/weightedAverage of item type 34 is no number: n/a"));
}

TEST_F(JsonParserTest, AnswersOfAnotherKindDoNotParse) {
    // An HTML page, an empty text, a cut-off object, an array and a bare string: the aggregates
    // need a complete JSON object at the top.
    for (const char* text : {"<html><body>Maintenance</body></html>", "", "{\"34\": {\"buy\"",
                             "[{\"type_id\": 34}]", "\"34\""}) {
        EXPECT_FALSE(MarketAggregates::ParseAnswer(text).Parsed()) << text;
        MarketAggregates a;
        // ParseEntry may be called on an answer that did not parse; it returns false like for a
        // missing type.
        EXPECT_FALSE(a.ParseEntry(MarketAggregates::ParseAnswer(text), 34)) << text;
    }
    // ESI's list needs an array at the top, so the object that would do for the aggregates is
    // refused here.
    for (const char* text : {"<html><body>Maintenance</body></html>", "{\"34\": {}}", "[{"})
        EXPECT_FALSE(EsiMarketPrices::ParseAnswer(text).Parsed()) << text;
}

TEST_F(JsonParserTest, EsiPricesGiveTheAveragePriceOfTheTypesTheyList) {
    // the example answer of the API's definition, and entries that give no price
    const JsonPriceAnswer answer = EsiMarketPrices::ParseAnswer(
        R"([{"adjusted_price": 306988.09, "average_price": 306292.67, "type_id": 603},
            {"adjusted_price": 123.45, "average_price": 678.9, "type_id": 420},
            {"adjusted_price": 12.5, "type_id": 27},
            {"average_price": 0, "type_id": 28},
            {"average_price": "abc", "type_id": 29},
            {"average_price": 5.123456, "type_id": 30},
            {"average_price": 1.0, "type_id": 603},
            {"average_price": 2.0}])");
    ASSERT_TRUE(answer.Parsed());
    // Six types count: 603, 420, 27, 28, 29 and 30. The second 603 adds nothing, and the last
    // entry has no type_id to be filed under.
    EXPECT_EQ(answer.Size(), 6u);
    EsiMarketPrices e;
    ASSERT_TRUE(e.ParseEntry(answer, 603));
    EXPECT_EQ(e.AveragePrice, M("306292.67")); // the first entry of a type counts
    EXPECT_EQ(e.AdjustedPrice, M("306988.09"));
    ASSERT_TRUE(e.ParseEntry(answer, 30));
    // Amounts keep four decimals, so 5.123456 is rounded up to 5.1235.
    EXPECT_EQ(e.AveragePrice, M("5.1235"));
    // Four ways to have no price: 27 lacks average_price, 28 has 0, 29 has a text that is no
    // number, and 31 is not listed. A price of 0 is thus treated as no price, not as an amount to
    // store.
    for (int32_t lacking : {27, 28, 29, 31})
        EXPECT_FALSE(e.ParseEntry(answer, lacking)) << lacking;
    // Type 27 is listed without a usable price, which Has reports differently from the absent 31.
    EXPECT_TRUE(answer.Has(27));
    EXPECT_FALSE(answer.Has(31));
    EXPECT_TRUE(
        LogMentions("ESI market prices: the average_price of item type 29 is no number: abc"));
}

TEST_F(JsonParserTest, AFigureNestedAsDeepAsTheTextAllowsIsLoggedByItsStart) {
    // through the fast parser (1000 levels) and the JSON library (100,000)
    for (size_t depth : {1000, 100000}) {
        // The figure is a 1 inside depth pairs of brackets. The text is valid JSON, so the answer
        // parses and only this figure is refused.
        const JsonPriceAnswer answer =
            EsiMarketPrices::ParseAnswer("[{\"average_price\": " + std::string(depth, '[') + "1" +
                                         std::string(depth, ']') + ", \"type_id\": 34}]");
        ASSERT_TRUE(answer.Parsed()) << depth;
        EsiMarketPrices e;
        EXPECT_FALSE(e.ParseEntry(answer, 34)) << depth;
    }
    // The figure is up to 200,001 characters long; only the beginning of it is looked for in the
    // log.
    EXPECT_TRUE(LogMentions("ESI market prices: the average_price of item type 34 is no number: " +
                            std::string(40, '[')));
}

TEST(EsiPriceValidity, IsTheAnswersExpiresAtMostTwoDaysAfterItsDate) {
    const char* date = "Fri, 25 Dec 2026 12:00:00 GMT";
    // The headers are in GMT while the validity is a local time; converting the expected time the
    // same way keeps the test independent of the machine's time zone.
    const DateTime noon = DateTime::FromParts(2026, 12, 25, 12).UtcToLocal();
    // From 12:00 to 13:05 is 65 minutes, below the limit, so Expires holds as sent.
    EXPECT_EQ(EsiMarketPrices::Validity("Fri, 25 Dec 2026 13:05:00 GMT", date),
              noon.AddMinutes(65));
    // Expires lies seven days after Date here and is cut to two days.
    EXPECT_EQ(EsiMarketPrices::Validity("Fri, 01 Jan 2027 12:00:00 GMT", date), noon.AddDays(2));
    // A missing or unreadable Expires gives the zero date rather than a guessed validity.
    EXPECT_EQ(EsiMarketPrices::Validity("", date), DateTime());
    EXPECT_EQ(EsiMarketPrices::Validity("soon", date), DateTime());
}

TEST_F(JsonParserTest, TheFirstEntryOfATypeCountsWhateverItsMemberIsCalled) {
    // "034" names type 34 as well; later entries of the type are not read
    const JsonPriceAnswer answer = MarketAggregates::ParseAnswer(
        "{\"35\": 1, \"34\": {" + Block("buy", "\"4\"", "\"5\"") + "}, \"034\": {" +
        Block("buy", "\"8\"", "\"9\"") + "}, \"34\": {}}");
    // the entry of 35 is no object: the type is there, with no orders
    ASSERT_TRUE(answer.Parsed());
    // Four members name only two types: 35 once, and 34 three times.
    EXPECT_EQ(answer.Size(), 2u);
    MarketAggregates a;
    ASSERT_TRUE(a.ParseEntry(answer, 34));
    // The 4 comes from the first member; "034" would have given 8, and the closing empty "34"
    // would have left no buy side at all.
    EXPECT_EQ(a.Buy.weightedAverage, M("4"));
    ASSERT_TRUE(a.ParseEntry(answer, 35));
    EXPECT_FALSE(a.Buy.present || a.Sell.present);
}

TEST_F(JsonParserTest, OnlyTheEntrysOwnMembersAreReadAndOtherValuesAreLoggedAsTheyStand) {
    // members of the same names deeper down are not the entry's; whatever
    // else stands in the answer (a deep nesting, a number of more than 64
    // bits) is passed over
    const std::string fillers[] = {"[[1]]", std::string(5000, '[') + std::string(5000, ']'),
                                   "123456789012345678901234567890"};
    for (size_t i = 0; i < std::size(fillers); ++i) {
        // The round's index goes into the figures that are refused, so each round looks for a log
        // line of its own and cannot be satisfied by one from the round before.
        const std::string n = std::to_string(i), &filler = fillers[i];
        // The nested buy block with 99 stands before the real one, so a search by name at any
        // depth would meet it first. The sell side is an array whose object looks like a proper
        // block, and it still must not count.
        const JsonPriceAnswer aggregates = MarketAggregates::ParseAnswer(
            "{\"34\": {\"other\": {\"buy\": {\"weightedAverage\": \"99\"}, \"x\": " + filler +
            "}, " + Block("buy", "\"4\"", "\"5\"") +
            ", \"sell\": [{\"weightedAverage\": \"6\", \"orderCount\": \"3\"}]}, \"35\": {\"buy\": "
            "{\"weightedAverage\": \"2\", \"median\": {\"n\": " +
            n + ", \"b\": [true, null], \"a\": 1.50}}}}");
        ASSERT_TRUE(aggregates.Parsed()) << filler;
        MarketAggregates a;
        ASSERT_TRUE(a.ParseEntry(aggregates, 34)) << filler;
        EXPECT_EQ(a.Buy.weightedAverage, M("4")) << filler;
        EXPECT_FALSE(a.Sell.present) << filler; // a block that is no object holds no orders
        // One unusable figure refuses the whole entry, although the average of 2 is fine. The
        // block has no orderCount either, yet its figures are read: only a count of 0 makes such a
        // block absent.
        EXPECT_FALSE(a.ParseEntry(aggregates, 35)) << filler;
        // The value is logged as parsed JSON written out again, not as the original characters:
        // the members come sorted by name, the spaces are gone and 1.50 has become 1.5.
        EXPECT_TRUE(LogMentions("Market aggregates: the figure buy/median of item type 35 is no "
                                "number: {\"a\":1.5,\"b\":[true,null],\"n\":" +
                                n + "}"))
            << filler;

        // In the first entry the nested type_id 36 precedes the entry's own 34, so the order of
        // members must not decide which one is taken.
        const JsonPriceAnswer esi = EsiMarketPrices::ParseAnswer(
            R"([{"average_price": 5, "x": {"type_id": 36}, "type_id": 34},
                {"average_price": 6, "type_id": 35.0}, {"average_price": 7, "type_id": "36"},
                {"average_price": false, "type_id": 38}, {"average_price": [)" +
            n + ", 2.50], \"type_id\": 37}, " + filler + "]");
        ASSERT_TRUE(esi.Parsed()) << filler;
        // The three are 34, 38 and 37. Neither 35.0 nor the text "36" counts as a type id, and the
        // filler contributes no entry.
        EXPECT_EQ(esi.Size(), 3u) << filler; // a type id is a whole number of the entry itself
        EsiMarketPrices e;
        ASSERT_TRUE(e.ParseEntry(esi, 34)) << filler;
        EXPECT_EQ(e.AveragePrice, M("5")) << filler;
        // The prices of 37 and 38 are an array and a false; both types are listed, but neither
        // gives a price.
        EXPECT_FALSE(e.ParseEntry(esi, 37)) << filler;
        EXPECT_FALSE(e.ParseEntry(esi, 38)) << filler;
        EXPECT_TRUE(LogMentions("ESI market prices: the average_price of item type 37 is no "
                                "number: [" +
                                n + ",2.5]"))
            << filler;
        EXPECT_TRUE(LogMentions(
            "ESI market prices: the average_price of item type 38 is no number: false"));
    }
}
