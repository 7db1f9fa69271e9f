// What the stored wallet rows say about trading, computed when asked and
// never stored twice: per day the sales, purchases, broker fees, sales tax,
// their net and the profit on what was sold; per item type the units sold,
// the revenue, their cost at the average buy price and the margin.
#pragma once

#include "history/WealthHistory.h"

#include <optional>
#include <string>
#include <vector>

namespace history {

// The journal's reference types the figures read.
inline constexpr int32_t kRefBrokersFee = 46;
inline constexpr int32_t kRefTransactionTax = 54;

struct DayFigures {
    DateTime day; // midnight
    Money sales, purchases, brokerFees, salesTax;
    // what the day's sales earned over their cost at the average buy price of
    // the same type in the period (sales of types not bought then count
    // nothing), less the day's fees and tax
    Money profit;
    // sales - purchases - fees - tax: what the trades moved in the wallet
    Money Net() const { return sales - purchases - brokerFees - salesTax; }
};

struct ItemFigures {
    int32_t typeID = 0;
    std::string name;
    int64_t unitsSold = 0;
    Money revenue;
    // units sold times the average buy price of the type in the period; none
    // when the type was not bought in the period
    std::optional<Money> cost;
    std::optional<Money> Margin() const {
        return cost ? std::optional<Money>(revenue - *cost) : std::nullopt;
    }
};

// The period: every stored row since `since` (none: all), rows the user
// marked ignored left out.
struct Period {
    std::optional<DateTime> since;
};

// The days with any trade, fee or tax, oldest first.
std::vector<DayFigures> DailyFigures(db::Connection& con, const OwnerScope& scope,
                                     const Period& period);

// The item types sold in the period by revenue, the largest first; at most
// `limit` (0: all).
std::vector<ItemFigures> TopItems(db::Connection& con, const OwnerScope& scope,
                                  const Period& period, size_t limit);

} // namespace history
