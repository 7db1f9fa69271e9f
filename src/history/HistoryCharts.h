// What the History window and the HTML report draw for an owner and a range:
// the wealth line, the trading figures of every day of the range (days
// without trades as zero) and the top items.
#pragma once

#include "history/TradingFigures.h"
#include "history/WealthHistory.h"

#include <optional>
#include <string>
#include <vector>

namespace history {

// The ranges the user picks from: a number of calendar days up to today, or all.
struct Range {
    std::optional<int> days; // none: every stored row
    std::string Label() const;
};
const std::vector<Range>& StandardRanges(); // 7, 30, 90, 365 days, all

struct HistoryCharts {
    OwnerScope scope;
    Range range;
    std::vector<WealthPoint> wealth;
    // one per calendar day from the first to the last; over more than
    // kMostDailyBars days one per month instead (day: the 1st)
    std::vector<DayFigures> days;
    bool monthly = false;
    std::vector<ItemFigures> items;
    // The totals of the days.
    DayFigures Totals() const;
};

inline constexpr size_t kTopItemRows = 10;
inline constexpr size_t kMostDailyBars = 400;

// Reads the charts of the scope for the range that ends at `now`.
HistoryCharts LoadHistoryCharts(db::Connection& con, const OwnerScope& scope, const Range& range,
                                const DateTime& now);

// The start of the range: midnight of the first of its calendar days.
std::optional<DateTime> RangeStart(const Range& range, const DateTime& now);

// "1.23 bn", "456.7 m", "12.3 k", "950": ISK short enough for an axis.
std::string ShortISK(double value);

} // namespace history
