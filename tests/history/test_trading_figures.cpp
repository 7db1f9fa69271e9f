// The daily trading figures and the top items against a small hand-checked
// set of transactions and journal entries of a character and its corporation.
#include "history/HistoryFixture.h"
#include "history/TradingFigures.h"

namespace {

using history::OwnerScope;
using history::Period;

Money M(double value) {
    return Money::FromDouble(value);
}

class TradingFiguresTest : public HistoryTest {
protected:
    TradingFiguresTest() {
        // Ilsa on 1 December: buys 200 Tritanium at 4 and 6 (average 5), sells 50 at 8
        Trade("2026-12-01 09:00:00", 34, 100, 4.0, 2);
        Trade("2026-12-01 10:00:00", 34, 100, 6.0, 2);
        Trade("2026-12-01 18:30:00", 34, 50, 8.0, 1);
        Journal("2026-12-01 18:30:00", 46, -12.5);  // broker's fee
        Journal("2026-12-01 23:59:59", 54, -4.0);   // sales tax, still the 1st
        Journal("2026-12-01 18:30:00", 2, 400.0);   // the sale itself: no fee
        Journal("2026-12-01 19:00:00", 85, 1000.0); // a bounty: no trade
        // on 2 December: sells 100 Tritanium at 7 and 10 Pyerite it never bought
        Trade("2026-12-02 08:00:00", 34, 100, 7.0, 1);
        Trade("2026-12-02 08:10:00", 35, 10, 20.0, 1);
        Journal("2026-12-02 08:00:00", 46, -7.0);
        Journal("2026-12-02 08:00:00", 54, -14.0);
        // left out for Ilsa: a sale the user ignores, a buy done for the
        // corporation (the corporation's wallet paid it), the corporation's own
        Trade("2026-12-02 09:00:00", 34, 1000, 100.0, 1, 1, kIlsa, 1, 1);
        Trade("2026-12-02 09:00:00", 36, 1, 1000.0, 2, 1, kIlsa, 2);
        Trade("2026-12-02 09:30:00", 36, 5, 300.0, 1, 2, kBeren, 2);
        Journal("2026-12-02 09:30:00", 46, -30.0, 2);
    }
};

TEST_F(TradingFiguresTest, EachDayAddsSalesPurchasesFeesAndTaxAndTheProfitOnWhatWasSold) {
    const auto days = history::DailyFigures(Con(), OwnerScope{Ilsa()}, Period{});
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].day, DateTime::Parse("2026-12-01"));
    EXPECT_EQ(days[0].sales, M(400));
    EXPECT_EQ(days[0].purchases, M(1000));
    EXPECT_EQ(days[0].brokerFees, M(12.5));
    EXPECT_EQ(days[0].salesTax, M(4));
    EXPECT_EQ(days[0].Net(), M(-616.5));
    EXPECT_EQ(days[0].profit, M(50 * 3 - 16.5));

    EXPECT_EQ(days[1].sales, M(900));
    EXPECT_EQ(days[1].purchases, M(0));
    EXPECT_EQ(days[1].Net(), M(879));
    // Pyerite was not bought: its sale adds no profit
    EXPECT_EQ(days[1].profit, M(100 * 2 - 21));
}

TEST_F(TradingFiguresTest, ThePeriodDecidesTheAverageBuyPriceAndEveryoneCountsEachTradeOnce) {
    // from 2 December on nothing was bought: no cost is known
    const Period fromSecond{DateTime::Parse("2026-12-02")};
    const auto second = history::DailyFigures(Con(), OwnerScope{Ilsa()}, fromSecond);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].profit, M(-21));

    const auto everyone = history::DailyFigures(Con(), OwnerScope{}, fromSecond);
    ASSERT_EQ(everyone.size(), 1u);
    EXPECT_EQ(everyone[0].sales, M(900 + 1500));
    EXPECT_EQ(everyone[0].purchases, M(0));
    EXPECT_EQ(everyone[0].brokerFees, M(37));

    const auto corp = history::DailyFigures(Con(), OwnerScope{Corp()}, Period{});
    ASSERT_EQ(corp.size(), 1u);
    EXPECT_EQ(corp[0].sales, M(1500));
    EXPECT_EQ(corp[0].brokerFees, M(30));
    EXPECT_EQ(corp[0].salesTax, M(0));
}

TEST_F(TradingFiguresTest, TopItemsHaveUnitsRevenueCostAtTheAverageBuyPriceAndMargin) {
    const auto items = history::TopItems(Con(), OwnerScope{Ilsa()}, Period{}, 10);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "Tritanium");
    EXPECT_EQ(items[0].unitsSold, 150);
    EXPECT_EQ(items[0].revenue, M(1100));
    ASSERT_TRUE(items[0].cost);
    EXPECT_EQ(*items[0].cost, M(750));
    EXPECT_EQ(*items[0].Margin(), M(350));
    EXPECT_EQ(items[1].name, "Pyerite");
    EXPECT_EQ(items[1].revenue, M(200));
    EXPECT_FALSE(items[1].cost);
    EXPECT_FALSE(items[1].Margin());

    EXPECT_EQ(history::TopItems(Con(), OwnerScope{Ilsa()}, Period{}, 1).size(), 1u);
}

} // namespace
