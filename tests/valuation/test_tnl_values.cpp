// Item values from own wallet transactions: the six statistics per asset type,
// the period, values of 0 left out, and what the progress window is shown.
#include "valuation/ProgressView.h"
#include "valuation/cEVEItemValues.h"

#include "ValuationFixture.h"
#include "support/TestApi.h"

namespace {

// An afternoon time, so that a period counted from midnight gives a different result from one
// counted back from this moment.
const DateTime kNow = DateTime::FromParts(2011, 3, 15, 14, 30, 5);

// Keeps the last caption and maximum but every label and value in order, so a test can check the
// whole sequence. The -1 in max shows that SetMax was not called.
struct RecordingProgress : ProgressView {
    void SetCaption(const std::string& text) override { caption = text; }
    void SetLabel(const std::string& text) override { labels.push_back(text); }
    void SetMax(int32_t m) override { max = m; }
    void SetValue(int32_t v) override { values.push_back(v); }
    std::string caption;
    std::vector<std::string> labels;
    int32_t max = -1;
    std::vector<int32_t> values;
};

class TradeValueTest : public ValuationTest {
protected:
    void SetUp() override {
        platform::SetClock([] { return kNow; });
        StartApplication(std::vector<IniSetting>{});
    }
    // type 1 sell, 2 buy
    void AddTrade(int32_t typeID, int type, const char* price, int quantity,
                  const DateTime& when = kNow.AddDays(-1), int ignore = 0) {
        // The price goes into the statement as bare number text, so it must be valid SQL. The id
        // is raised for each trade to keep them distinct, and the default time of one day ago lies
        // in the past of the fixed clock.
        Con().Execute("INSERT INTO qbnav_tWalletTransactions (TransactionDateTime, TransactionID, "
                      "Quantity, TypeID, Price, TransactionType, WTIgnore) VALUES ('" +
                      when.Format() + "', " + std::to_string(++transactionID_) + ", " +
                      std::to_string(quantity) + ", " + std::to_string(typeID) + ", " + price +
                      ", " + std::to_string(type) + ", " + std::to_string(ignore) + ");");
    }
    // The return value counts the asset types gone through; valued, if given, receives how many of
    // them got a value. The two differ when a type has no usable trade.
    int32_t Calculate(int32_t days = -1, int32_t* valued = nullptr) {
        return cEVEItemValues(Con(), TestApi()).CalculateIVFromTNL(progress_, days, valued);
    }
    std::map<int32_t, Money> Stored(int32_t type) {
        std::map<int32_t, Money> amounts;
        for (const auto& [valueType, row] : Values(type, ivsTNL))
            amounts[valueType] = row.value;
        return amounts;
    }

    RecordingProgress progress_;
    // Larger than 4294967295, so the ids do not fit into 32 bits.
    int64_t transactionID_ = 4700000000;
};

Money M(const char* text) {
    return Money::Parse(text);
}

} // namespace

TEST_F(TradeValueTest, EmptyAssetsGiveZeroAndLeaveTheProgressWindowAlone) {
    // A trade alone is not enough: types are taken from the assets, and there are none here. The
    // untouched -1 and empty caption show that the calculation ended before using the window.
    AddTrade(34, 1, "5", 10);
    EXPECT_EQ(Calculate(), 0);
    EXPECT_EQ(progress_.caption, "");
    EXPECT_EQ(progress_.max, -1);
    EXPECT_EQ(ValueRows(), 0);
}

TEST_F(TradeValueTest, SixStatisticsFromBuysAndSellsNotIgnored) {
    AddAssetTypes({34});
    AddTrade(34, 1, "100", 1);
    AddTrade(34, 1, "200", 3);
    // The buy prices are entered as 90, 96, 93, so taking the middle one without sorting would
    // give 96 instead of 93.
    AddTrade(34, 2, "90", 2);
    AddTrade(34, 2, "96", 1);
    AddTrade(34, 2, "93", 1);
    AddTrade(34, 2, "5000", 1, kNow.AddDays(-1), 1); // ignored by the user
    EXPECT_EQ(Calculate(), 1);
    // Quantities weigh in the averages but not in the medians: the sell median is (100 + 200) / 2
    // = 150, whereas counting the 200 three times would give 200.
    const std::map<int32_t, Money> expected = {
        {ivtAverageAll, M("133.625")}, // (100 + 600 + 180 + 96 + 93) / 8, weighted by quantity
        {ivtAverageBuy, M("92.25")},   // (180 + 96 + 93) / 4
        {ivtAverageSell, M("175")},    // (100 + 600) / 4
        {ivtMedianAll, M("96")},       // of the prices 90, 93, 96, 100, 200
        {ivtMedianBuy, M("93")},       {ivtMedianSell, M("150")},
    };
    EXPECT_EQ(Stored(34), expected);
    for (const auto& [valueType, row] : Values(34, ivsTNL)) {
        EXPECT_EQ(row.userSet, 0);
        EXPECT_EQ(row.when, kNow);
    }
}

TEST_F(TradeValueTest, OnlySellsWriteTypesZeroTwoThreeFiveAndLeaveTheBuyRows) {
    AddAssetTypes({587});
    // Two rows from before: the buy average must survive because there are no buys, and the sell
    // median of 1 must be overwritten.
    StoreValue(587, ivsTNL, ivtAverageBuy, "400000");
    StoreValue(587, ivsTNL, ivtMedianSell, "1");
    AddTrade(587, 1, "409750", 1);
    int32_t valued = -1;
    EXPECT_EQ(Calculate(-1, &valued), 1);
    EXPECT_EQ(valued, 1);
    // Four values come from the single sell, all equal to its price, and the fifth is the kept buy
    // average. No buy median appears, since none was stored before.
    const std::map<int32_t, Money> expected = {
        {ivtAverageAll, M("409750")}, {ivtAverageBuy, M("400000")}, {ivtAverageSell, M("409750")},
        {ivtMedianAll, M("409750")},  {ivtMedianSell, M("409750")},
    };
    EXPECT_EQ(Stored(587), expected);
    EXPECT_EQ(Values(587, ivsTNL).count(ivtMedianBuy), 0u);
}

TEST_F(TradeValueTest, ThePeriodStartsAtMidnightDaysBack) {
    AddAssetTypes({35});
    AddTrade(35, 1, "10", 1, kNow.DateOnly().AddSeconds(1));  // today
    AddTrade(35, 1, "20", 1, kNow.DateOnly().AddDays(-2));    // the day before yesterday, 00:00
    AddTrade(35, 1, "40", 1, kNow.DateOnly().AddSeconds(-1)); // yesterday, 23:59:59
    // One second before the two-day period starts, so this trade counts only when there is no
    // limit.
    AddTrade(35, 1, "80", 1, kNow.DateOnly().AddDays(-2).AddSeconds(-1));
    struct Case {
        int32_t days;
        const char* average;
    };
    // With 0 days only the 10 counts. With 2 days the start is 13 March 00:00, inclusive: (10 + 20
    // + 40) / 3 = 23.3333; counting 48 hours back from 14:30:05 would drop the 20 and give 25.
    // With -1 all four count: 150 / 4 = 37.5.
    for (const Case& c : {Case{0, "10"}, Case{2, "23.3333"}, Case{-1, "37.5"}}) {
        EXPECT_EQ(Calculate(c.days), 1);
        EXPECT_EQ(Stored(35)[ivtAverageSell], M(c.average)) << c.days;
    }
}

TEST_F(TradeValueTest, ATypeWithoutTradesKeepsItsRowsAndTheProgressReachesTheEnd) {
    // Type 36 is held twice but handled once, which makes three types; 99999 has neither trades
    // nor a name.
    AddAssetTypes({34, 36, 36, 99999});
    AddItemType(34, "Tritanium");
    AddItemType(36, "Mexallon");
    AddTrade(34, 2, "5.31", 100);
    AddTrade(36, 2, "0", 5); // a price of 0 is no value
    StoreValue(36, ivsTNL, ivtAverageBuy, "44.55");
    int32_t valued = -1;
    // All three types are gone through, but only 34 gets values: 36 has just the price of 0, and
    // not even its overall average is written.
    EXPECT_EQ(Calculate(-1, &valued), 3);
    EXPECT_EQ(valued, 1);
    EXPECT_EQ(Stored(36), (std::map<int32_t, Money>{{ivtAverageBuy, M("44.55")}}));
    EXPECT_TRUE(Stored(99999).empty());

    EXPECT_EQ(progress_.caption, "Updating item values for assets, source: TNL");
    EXPECT_EQ(progress_.max, 100);
    // The values are rounded percentages of three types: 0 at the start, then 33.3 as 33, 66.7 as
    // 67, and 100. Types without values advance the bar too, so it still reaches the end.
    EXPECT_EQ(progress_.values, (std::vector<int32_t>{0, 33, 67, 100}));
    EXPECT_EQ(progress_.labels,
              (std::vector<std::string>{"", "Tritanium", "Mexallon", "Item type 99999"}));
}
