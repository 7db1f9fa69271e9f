// The statistics over stored wallet transactions, against a real SQLite file:
// totals, averages, medians, spreads, distinct counts and top lists, with the
// ignore, type, date and caller's conditions.
#include "platform/Hooks.h"
#include "wallet/cEVEWalletTransactions.h"

#include "support/TestApi.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// These values go into the TransactionType column and are compared with it in the queries. Where
// -1 is passed instead, most operations drop the condition on the type.
constexpr int32_t kSell = 1, kBuy = 2;

// One stored transaction. The defaults make a sale of one unit at 100 by character 5, so a test
// sets just the fields its expectation depends on.
struct Trade {
    int32_t typeID = 34;
    int32_t type = kSell;
    // Kept as text because Store puts it into the SQL unchanged: "0.0001" reaches the database
    // without passing through a binary floating point number.
    std::string price = "100";
    int32_t quantity = 1;
    // Five days before the fixed clock's date, so a limit of 7 days includes a default trade and a
    // limit of 0 leaves it out.
    std::string when = "2011-03-10 12:00:00";
    int32_t characterID = 5;
    std::string characterName = "Ilsa Tarn";
    int32_t groupID = 18;
    int32_t stationID = 60003760;
    int32_t regionID = 10000002;
    std::string client = "Some Buyer";
    int32_t ignore = 0;
};

class WalletStatistics : public ::testing::Test {
protected:
    WalletStatistics() : db_(ctx_.Dir()), wt_(db_.Con(), TestApi("http://127.0.0.1:1")) {
        // The day limits are reckoned from the current time. With the clock fixed at 14:30, well
        // after midnight, a test can tell "since midnight" from "the last 24 hours".
        platform::SetClock([] { return DateTime::FromParts(2011, 3, 15, 14, 30); });
    }
    // The clock hook outlives the fixture object, so the fixed time has to be taken away here or
    // later tests in the same process would see it.
    ~WalletStatistics() override { platform::SetClock({}); }

    // Writes a row directly by SQL, so the statistics are tested apart from the import. The date
    // goes in twice, as quoted text and as a # date literal. The solar system is the same for all
    // rows, which the solar system top list relies on.
    void Store(const Trade& t) {
        db_.Con().Execute(
            "INSERT INTO qbnav_tWalletTransactions (TransactionDateTimeStr, TransactionDateTime, "
            "TransactionID, Quantity, TypeID, groupID, Price, ClientName, CharacterID, "
            "CharacterName, StationID, solarSystemID, regionID, TransactionType, WTIgnore) "
            "VALUES ('" +
            t.when + "', #" + t.when + "#, " + std::to_string(++nextID_) + ", " +
            std::to_string(t.quantity) + ", " + std::to_string(t.typeID) + ", " +
            std::to_string(t.groupID) + ", " + t.price + ", '" + t.client + "', " +
            std::to_string(t.characterID) + ", '" + t.characterName + "', " +
            std::to_string(t.stationID) + ", 30000142, " + std::to_string(t.regionID) + ", " +
            std::to_string(t.type) + ", " + std::to_string(t.ignore) + ");");
    }
    // Stores a sale of one unit per price. With equal quantities, weighting by quantity makes no
    // difference to these rows.
    void StorePrices(const std::vector<std::string>& prices, int32_t typeID = 34) {
        for (const std::string& p : prices) {
            Trade t;
            t.typeID = typeID;
            t.price = p;
            Store(t);
        }
    }
    // 1 unit at 100 and 3 units at 200, both sold.
    void StoreOneAt100ThreeAt200() {
        Trade a;
        a.price = "100";
        Store(a);
        Trade b;
        b.price = "200";
        b.quantity = 3;
        Store(b);
    }
    // The (key, count, total) rows of a top list or per-character recordset.
    static std::vector<std::string> Rows(std::unique_ptr<db::Recordset> rs) {
        std::vector<std::string> rows;
        // A null recordset becomes a row of its own, so a failed query cannot pass for a list that
        // is merely empty.
        if (!rs) return {"(none)"};
        for (; !rs->IsEOF(); rs->MoveNext()) {
            std::string row;
            // Fields are joined by one space in the order of the query's columns: item 34 with two
            // transactions and a turnover of 700 reads "34 2 700".
            for (int i = 0; i < rs->FieldCount(); ++i)
                row += (i ? " " : "") + rs->Field(i).ToString();
            rows.push_back(row);
        }
        return rows;
    }
    // The operations answer a failed query with zero or null instead of throwing. An empty list
    // here shows that a zero came from the data and not from an error.
    std::vector<LoggedEvent> Errors() { return ctx_.Events(1001); }

    // The order of these members matters: db_ is built in the directory of ctx_, and wt_ works on
    // the connection of db_. They are destroyed in reverse, so wt_ goes before the connection it
    // was given.
    TestContext ctx_;
    TestDatabase db_;
    cEVEWalletTransactions wt_;
    // Raised before each insert, so the first row gets 4000000001. The ids are unique within a
    // test and lie above the signed 32-bit range.
    int64_t nextID_ = 4000000000LL;
};

// Expected amounts are written as decimal text, which lets the tests compare for equality without
// a tolerance.
Money M(const char* text) {
    return Money::Parse(text);
}

} // namespace

TEST_F(WalletStatistics, AnEmptyTableGivesZeroEverywhereAndEmptyLists) {
    // The calls are held as functions and run in the loop below, so a failure there can name the
    // operation by its index, 0 being the item total.
    const std::vector<std::function<Money()>> money = {
        [&] { return wt_.GetWTItemTotal(-1, -1, "", -1, 0); },
        [&] { return wt_.GetWTItemPriceAverageItem(34, -1, "", -1, 0); },
        [&] { return wt_.GetWTItemPriceAverageTrans(34, -1, "", -1, 0); },
        [&] { return wt_.GetWTItemPriceHigh(34, kSell, "", -1, 0); },
        [&] { return wt_.GetWTItemPriceLow(34, kSell, "", -1, 0); },
        [&] { return wt_.GetWTItemPriceLast(34, kSell, "", -1, 0); },
        [&] { return wt_.GetWTItemPriceSTDevP(34, kSell, "", -1, 0); },
        [&] { return wt_.GetWTItemGroupTotal(18, -1, "", 0); },
        [&] { return wt_.GetWTItemPriceMedian(34, -1, "", -1, 0); },
        [&] { return wt_.GetWTItemPriceSTDev(34, -1, "", -1, 0); },
    };
    for (size_t i = 0; i < money.size(); ++i)
        EXPECT_EQ(money[i](), Money()) << "money operation " << i;
    EXPECT_EQ(wt_.GetWTItemCount(-1, -1, "", -1, 0), 0);
    EXPECT_EQ(wt_.GetWTItemTransactionCount(-1, -1, "", -1, 0), 0);
    EXPECT_EQ(wt_.GetWTItemGroupCount(18, -1, "", 7, 0), 0);
    EXPECT_EQ(wt_.GetWTItemCountDistinct(-1, -1, "", 0), 0);
    EXPECT_EQ(wt_.GetWTItemGroupCountDistinct(-1, -1, "", 0), 0);
    // The expectation is a recordset without rows. A null one would give the row "(none)" and fail
    // here.
    EXPECT_TRUE(Rows(wt_.GetWTItemTopRS(-1, 10, "", 0)).empty());
    EXPECT_TRUE(Rows(wt_.GetWTItemTotalByCharRS(34, -1, "", 0)).empty());
    // SQL aggregates such as SUM and AVG give NULL over no rows. That has to turn into zero
    // without being logged as an error.
    EXPECT_TRUE(Errors().empty());
}

TEST_F(WalletStatistics, MedianIsTheMiddlePriceOrTheMeanOfTheTwoMiddleOnes) {
    // The prices are stored out of order, so the median depends on sorting. For four prices it is
    // the mean of the second and third, (20 + 30) / 2 = 25.
    const struct {
        std::vector<std::string> prices;
        const char* median;
    } cases[] = {
        {{"30", "10", "20"}, "20"},
        {{"40", "10", "30", "20"}, "25"},
        {{"42.125"}, "42.125"},
        {{"0.0001", "0.0002"}, "0.0002"}, // 0.00015 rounds half to even
    };
    for (const auto& c : cases) {
        // Without this the prices of the case before would stay in the table and shift the median.
        db_.Con().Execute("DELETE FROM qbnav_tWalletTransactions;");
        StorePrices(c.prices);
        StorePrices({"999999"}, 35); // another item is not counted
        EXPECT_EQ(wt_.GetWTItemPriceMedian(34, -1, "", -1, 0), M(c.median)) << c.median;
    }
    // the type is optional: a buy at 1 joins the last prices only when asked for
    Trade buy;
    buy.type = kBuy;
    buy.price = "1";
    // Without a type the prices are now 0.0001, 0.0002 and 1, whose middle one is still 0.0002.
    // The buy alone has the median 1.
    Store(buy);
    EXPECT_EQ(wt_.GetWTItemPriceMedian(34, kBuy, "", -1, 0), M("1"));
    EXPECT_EQ(wt_.GetWTItemPriceMedian(34, -1, "", -1, 0), M("0.0002"));
    // Without an item the sales of item 35 join in: 0.0001, 0.0002 and 999999 again have 0.0002 in
    // the middle.
    EXPECT_EQ(wt_.GetWTItemPriceMedian(-1, kSell, "", -1, 0), M("0.0002"));
}

TEST_F(WalletStatistics, AveragePerUnitIsWeightedByQuantityAndPerTransactionIsNot) {
    StoreOneAt100ThreeAt200();
    // The turnover is 1 x 100 + 3 x 200 = 700. Over 4 units that is 175, while the plain mean of
    // the two prices is 150, so mixing up the two averages would show.
    EXPECT_EQ(wt_.GetWTItemPriceAverageItem(34, -1, "", -1, 0), M("175"));
    EXPECT_EQ(wt_.GetWTItemPriceAverageTrans(34, -1, "", -1, 0), M("150"));
    EXPECT_EQ(wt_.GetWTItemTotal(34, kSell, "", -1, 0), M("700"));
    // The item count adds up quantities, 1 + 3, whereas the transaction count is the number of
    // rows.
    EXPECT_EQ(wt_.GetWTItemCount(34, -1, "", -1, 0), 4);
    EXPECT_EQ(wt_.GetWTItemTransactionCount(34, -1, "", -1, 0), 2);
    // Both trades have the default group 18, so the group figures must equal those of the item.
    EXPECT_EQ(wt_.GetWTItemGroupCount(18, -1, "", -1, 0), 4);
    EXPECT_EQ(wt_.GetWTItemGroupTotal(18, kSell, "", 0), M("700"));
}

TEST_F(WalletStatistics, HighLowAndLastNeedATypeWhileTotalsCoverBothDirectionsWithMinusOne) {
    Trade sell;
    sell.price = "120";
    sell.when = "2011-03-12 08:00:00";
    Store(sell);
    // The latest sale is stored second of three. "Last" must therefore go by the transaction date:
    // the highest id would give 150 instead of 90.
    sell.price = "90";
    sell.when = "2011-03-14 08:00:00"; // the latest sale
    Store(sell);
    sell.price = "150";
    sell.when = "2011-03-13 08:00:00";
    Store(sell);
    Trade buy;
    // Two units bought at 80, below all the sales. If the type were not applied, the lowest sale
    // would come out as 80 instead of 90.
    buy.type = kBuy;
    buy.price = "80";
    buy.quantity = 2;
    Store(buy);

    EXPECT_EQ(wt_.GetWTItemPriceHigh(34, kSell, "", -1, 0), M("150"));
    EXPECT_EQ(wt_.GetWTItemPriceLow(34, kSell, "", -1, 0), M("90"));
    EXPECT_EQ(wt_.GetWTItemPriceLast(34, kSell, "", -1, 0), M("90"));
    EXPECT_EQ(wt_.GetWTItemPriceHigh(34, kBuy, "", -1, 0), M("80"));
    // An item of -1 lifts the restriction on the item, unlike a type of -1 in the same operation,
    // which is compared as it stands.
    EXPECT_EQ(wt_.GetWTItemPriceHigh(-1, kSell, "", -1, 0), M("150"));
    // transactionType = -1 is asked for and matches nothing
    EXPECT_EQ(wt_.GetWTItemPriceHigh(34, -1, "", -1, 0), Money());
    EXPECT_EQ(wt_.GetWTItemPriceLast(34, -1, "", -1, 0), Money());
    // 120 + 90 + 150 from the sales and 2 x 80 from the buy: amounts of both directions are added
    // without a sign.
    EXPECT_EQ(wt_.GetWTItemTotal(34, -1, "", -1, 0), M("520"));
    EXPECT_EQ(wt_.GetWTItemTotal(-1, kBuy, "", -1, 0), M("160"));
    // A type that matches no row is an ordinary empty result and leaves nothing in the log.
    EXPECT_TRUE(Errors().empty());
}

TEST_F(WalletStatistics, SpreadsNeedAnItemAndTheSampleSpreadDividesByTheQuantityLessOne) {
    // The two spreads start from different means. The population spread takes the plain mean 150
    // of the two rows. The sample spread takes the mean per unit, 175, giving deviations of -75
    // and 25, and squares the row of three units once, not three times.
    StoreOneAt100ThreeAt200();
    // population spread of the two prices: 50
    EXPECT_EQ(wt_.GetWTItemPriceSTDevP(34, -1, "", -1, 0), M("50"));
    // S = 75^2 + 25^2 = 6250 over n - 1 = 3 units: sqrt(2083.33) = 45.6435
    EXPECT_EQ(wt_.GetWTItemPriceSTDev(34, -1, "", -1, 0), M("45.6435"));
    EXPECT_EQ(wt_.GetWTItemPriceSTDev(34, kSell, "", -1, 0), M("45.6435"));
    // the item is required by both
    EXPECT_EQ(wt_.GetWTItemPriceSTDevP(-1, -1, "", -1, 0), Money());
    // Zero here means that no item was given, although the table has rows that would give a
    // spread.
    EXPECT_EQ(wt_.GetWTItemPriceSTDev(-1, -1, "", -1, 0), Money());
    // The recordsets keep to the same rule by being empty, not null.
    EXPECT_EQ(Rows(wt_.GetWTItemTotalByCharRS(-1, -1, "", 0)), std::vector<std::string>{});
    EXPECT_EQ(Rows(wt_.GetWTItemGroupTotalByCharRS(-1, -1, "", 0)), std::vector<std::string>{});

    // one unit, or prices all alike, give no spread
    StorePrices({"500"}, 36);
    // With one unit the divisor n - 1 is 0, so this case must give zero without reaching the
    // division.
    EXPECT_EQ(wt_.GetWTItemPriceSTDev(36, -1, "", -1, 0), Money());
    // Here the divisor is 1, but both deviations from the mean 7 are 0, so the sum of squares is 0
    // as well.
    StorePrices({"7", "7"}, 37);
    EXPECT_EQ(wt_.GetWTItemPriceSTDev(37, -1, "", -1, 0), Money());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(WalletStatistics, TotalsPerCharacterAreGroupedByName) {
    StoreOneAt100ThreeAt200();
    Trade other;
    other.characterID = 6;
    other.characterName = "Beren Coldwater";
    other.price = "50";
    Store(other);
    // The same trade again with another item of group 18. Beren then has 50 for item 34 but 100
    // for the group, which tells the two operations apart.
    other.typeID = 35;
    Store(other);
    // The rows hold total and name, and their order is part of the check: Beren comes first
    // although Ilsa's trades were stored before.
    EXPECT_EQ(Rows(wt_.GetWTItemTotalByCharRS(34, -1, "", 0)),
              (std::vector<std::string>{"50 Beren Coldwater", "700 Ilsa Tarn"}));
    EXPECT_EQ(Rows(wt_.GetWTItemGroupTotalByCharRS(18, kSell, "", 0)),
              (std::vector<std::string>{"100 Beren Coldwater", "700 Ilsa Tarn"}));
}

TEST_F(WalletStatistics, DaysCountFromTheStartOfTheDayThatManyDaysBeforeToday) {
    // today is 2011-03-15 14:30
    const struct {
        const char* when;
        const char* price;
    } trades[] = {
        {"2011-03-15 00:00:00", "1"},   // today from midnight
        {"2011-03-14 23:59:59", "10"},  // yesterday
        {"2011-03-08 00:00:00", "100"}, // the first of the last seven days
        {"2011-03-07 23:59:59", "1000"},
    };
    // The prices are powers of ten, so a total names the rows in it: 111 is today, yesterday and
    // the first of the seven days, without the row one second older.
    for (const auto& t : trades) {
        Trade tr;
        tr.when = t.when;
        tr.price = t.price;
        Store(tr);
    }
    // The limit is today's midnight less that many days. For 7 it is 2011-03-08 00:00:00,
    // inclusive; counting 7 x 24 hours back from 14:30 would lose that row. A value of -1 sets no
    // limit.
    const struct {
        int32_t days;
        const char* total;
        const char* high;
    } cases[] = {{0, "1", "1"}, {1, "11", "10"}, {7, "111", "100"}, {-1, "1111", "1000"}};
    for (const auto& c : cases) {
        EXPECT_EQ(wt_.GetWTItemTotal(34, -1, "", c.days, 0), M(c.total)) << c.days;
        EXPECT_EQ(wt_.GetWTItemPriceHigh(34, kSell, "", c.days, 0), M(c.high)) << c.days;
    }
    // Seven days leave the prices 1, 10 and 100. With the older 1000 included the median would be
    // 55.
    EXPECT_EQ(wt_.GetWTItemPriceMedian(34, -1, "", 7, 0), M("10"));
    // A limit of 0 leaves one row, and a single price has no spread.
    EXPECT_EQ(wt_.GetWTItemPriceSTDevP(34, -1, "", 0, 0), Money());
}

TEST_F(WalletStatistics, TheCallersFilterAndTheIgnoreValueRestrictEveryOperation) {
    StoreOneAt100ThreeAt200();
    Trade other;
    other.characterID = 6;
    other.price = "1000";
    Store(other);
    Trade ignored;
    ignored.price = "5000";
    ignored.ignore = 1;
    Store(ignored);

    EXPECT_EQ(wt_.GetWTItemTotal(34, -1, "characterID = 5", -1, 0), M("700"));
    EXPECT_EQ(wt_.GetWTItemTotal(34, -1, "", -1, 0), M("1700"));
    // The ignore value selects rows instead of adding them: 1 gives the ignored 5000 alone, not
    // 6700, just as 0 gives 700 + 1000 without it.
    EXPECT_EQ(wt_.GetWTItemTotal(34, -1, "", -1, 1), M("5000"));
    // The caller's text is an SQL condition that applies along with the others. Without it the
    // prices would be 100, 200 and 1000, and the median 200.
    EXPECT_EQ(wt_.GetWTItemPriceMedian(34, -1, "characterID = 5", -1, 0), M("150"));
    EXPECT_EQ(wt_.GetWTItemPriceHigh(34, kSell, "characterID = 5", -1, 0), M("200"));
    // The distinct counts take the character as an argument of its own, so no filter text is
    // needed for it.
    EXPECT_EQ(wt_.GetWTItemCountDistinct(-1, 6, "", 0), 1);
    EXPECT_EQ(Rows(wt_.GetWTItemTopRS(-1, 10, "characterID = 5", 0)),
              std::vector<std::string>{"34 2 700"});
}

TEST_F(WalletStatistics, DistinctCountsCountItemsAndGroupsPerTypeAndCharacter) {
    const struct {
        int32_t typeID, groupID, type, characterID;
    } trades[] = {{34, 18, kSell, 5},
                  {34, 18, kSell, 5},
                  {35, 18, kBuy, 5},
                  {36, 20, kSell, 6},
                  {37, 21, kBuy, 0}};
    for (const auto& t : trades) {
        Trade tr;
        tr.typeID = t.typeID;
        tr.groupID = t.groupID;
        tr.type = t.type;
        tr.characterID = t.characterID;
        Store(tr);
    }
    // Five rows but four items, since item 34 was traded twice.
    EXPECT_EQ(wt_.GetWTItemCountDistinct(-1, -1, "", 0), 4);
    // The sales are of item 34, twice, and item 36. The buys of 35 and 37 drop out.
    EXPECT_EQ(wt_.GetWTItemCountDistinct(kSell, -1, "", 0), 2);
    EXPECT_EQ(wt_.GetWTItemCountDistinct(-1, 5, "", 0), 2);
    EXPECT_EQ(wt_.GetWTItemCountDistinct(-1, 0, "", 0), 1); // characterID 0 restricts too
    EXPECT_EQ(wt_.GetWTItemGroupCountDistinct(-1, -1, "", 0), 3);
    // Character 5 bought just item 35, of group 18. The buy in group 21 belongs to character 0.
    EXPECT_EQ(wt_.GetWTItemGroupCountDistinct(kBuy, 5, "", 0), 1);
}

TEST_F(WalletStatistics, TopListsRankByTurnoverAndCountTheTransactions) {
    const struct {
        int32_t typeID, groupID, stationID, regionID, type;
        const char* client;
        const char* price;
        int32_t quantity;
    } trades[] = {
        {34, 18, 60003760, 10000002, kSell, "Ann", "5", 100}, // 500
        {34, 18, 60003760, 10000002, kSell, "Ann", "5", 100}, // 500
        {35, 18, 60008494, 10000043, kSell, "Bo", "2000", 1}, // 2000
        {36, 20, 60008494, 10000043, kBuy, "Cy", "300", 1},   // 300
        {37, 21, 60011866, 10000032, kSell, "Ann", "10", 1},  // 10
    };
    for (const auto& t : trades) {
        Trade tr;
        tr.typeID = t.typeID;
        tr.groupID = t.groupID;
        tr.stationID = t.stationID;
        tr.regionID = t.regionID;
        tr.type = t.type;
        tr.client = t.client;
        tr.price = t.price;
        tr.quantity = t.quantity;
        Store(tr);
    }
    // The fields are key, number of transactions and turnover. Item 34 has more rows and 200
    // units, yet its 1000 ranks below the single trade of 2000. The limit of 3 cuts off item 37.
    EXPECT_EQ(Rows(wt_.GetWTItemTopRS(-1, 3, "", 0)),
              (std::vector<std::string>{"35 1 2000", "34 2 1000", "36 1 300"}));
    EXPECT_EQ(Rows(wt_.GetWTItemTopRS(kBuy, 10, "", 0)), std::vector<std::string>{"36 1 300"});
    // Group 18 adds up items 34 and 35: 500 + 500 + 2000. Group 20 was only bought and is missing
    // from the sales.
    EXPECT_EQ(Rows(wt_.GetWTGroupTopRS(kSell, 10, "", 0)),
              (std::vector<std::string>{"18 3 3000", "21 1 10"}));
    // A sale of 2000 and a buy of 300 make up 2300: without a type both directions count towards
    // the turnover.
    EXPECT_EQ(Rows(wt_.GetWTStationTopRS(-1, 2, "", 0)),
              (std::vector<std::string>{"60008494 2 2300", "60003760 2 1000"}));
    EXPECT_EQ(Rows(wt_.GetWTRegionTopRS(-1, 1, "", 0)),
              std::vector<std::string>{"10000043 2 2300"});
    // All five rows share the one solar system that Store writes, so a single row carries the
    // whole turnover.
    EXPECT_EQ(Rows(wt_.GetWTSolarSystemTopRS(-1, 10, "", 0)),
              std::vector<std::string>{"30000142 5 3310"});
    // Customers are keyed by name. Ann's three sales give 500 + 500 + 10, and Cy, from whom was
    // bought, is listed as well.
    EXPECT_EQ(Rows(wt_.GetWTCustomerTopRS(-1, 10, "", 0)),
              (std::vector<std::string>{"Bo 1 2000", "Ann 3 1010", "Cy 1 300"}));
}

TEST_F(WalletStatistics, ASumOfSquaresBeyondTheMoneyRangeGivesZeroAndIsLogged) {
    // deviations of 50,000,000 square to 2.5 x 10^15, beyond about 9.2 x 10^14
    StorePrices({"0", "100000000"});
    EXPECT_EQ(wt_.GetWTItemPriceSTDev(34, -1, "", -1, 0), Money());
    const auto errors = Errors();
    // Stops the test here if nothing was logged, since the next check reads the first entry.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message.rfind("cEVEWalletTransactions:GetWTItemPriceSTDev->6, ", 0), 0u)
        << errors[0].message;
    // the population spread is the database's own and has no such limit
    EXPECT_EQ(wt_.GetWTItemPriceSTDevP(34, -1, "", -1, 0), M("50000000"));
}

TEST_F(WalletStatistics, AFilterThatIsNoSQLGivesZeroOrNoRecordsetAndLogsTheOperation) {
    StoreOneAt100ThreeAt200();
    // The doubled operator is a syntax error that shows when the database gets the finished query,
    // so each operation meets it in its own call.
    const std::string bad = "characterID = = 5";
    EXPECT_EQ(wt_.GetWTItemTotal(34, -1, bad, -1, 0), Money());
    EXPECT_EQ(wt_.GetWTItemPriceMedian(34, -1, bad, -1, 0), Money());
    EXPECT_EQ(wt_.GetWTItemCountDistinct(-1, -1, bad, 0), 0);
    // A failed query gives null, where a query without rows gives an empty recordset. Callers of
    // the lists have to expect both.
    EXPECT_EQ(wt_.GetWTItemTopRS(-1, 10, bad, 0), nullptr);
    // This one call logs three errors, as the spread goes on after its mean and its count have
    // failed. Five calls thus leave seven entries.
    EXPECT_EQ(wt_.GetWTItemPriceSTDev(34, -1, bad, -1, 0), Money());
    const auto errors = Errors();
    const std::vector<std::string> names = {
        "GetWTItemTotal", "GetWTItemPriceMedian", "GetWTItemCountDistinct", "GetWTItemTopRS",
        // the spread's own mean and count log, then the spread itself
        "GetWTItemPriceAverageItem", "GetWTItemCount", "GetWTItemPriceSTDev"};
    ASSERT_EQ(errors.size(), names.size());
    // The entries must come in the order of the calls. The search from position 0 accepts the text
    // only at the start of a message and leaves the rest open.
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(
            errors[i].message.rfind("cEVEWalletTransactions:" + names[i] + "->-2147217900, ", 0),
            0u)
            << errors[i].message;
}
