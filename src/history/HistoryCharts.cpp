/*
 * Gathers the data behind the history charts for one owner and one range, and shortens amounts for
 * their labels. LoadHistoryCharts turns the range into a start time, reads wealth, daily trading
 * figures and top items with it, fills the days without trades with zeros and, when there are too
 * many bars, folds the days into months. It reads through the given connection and keeps no
 * results between calls.
 */
#include "history/HistoryCharts.h"

#include "shell/RunControl.h"

#include <cmath>
#include <cstdio>

namespace history {

std::string Range::Label() const {
    return days ? std::to_string(*days) + " days" : "All";
}

const std::vector<Range>& StandardRanges() {
    static const std::vector<Range> ranges = {{7}, {30}, {90}, {365}, {std::nullopt}};
    return ranges;
}

std::optional<DateTime> RangeStart(const Range& range, const DateTime& now) {
    if (!range.days) return std::nullopt;
    // Today is one of the days, so a range of 7 goes back 6.
    return DaysBack(*range.days - 1, now);
}

DayFigures HistoryCharts::Totals() const {
    DayFigures sum;
    for (const DayFigures& d : days) {
        sum.sales += d.sales;
        sum.purchases += d.purchases;
        sum.brokerFees += d.brokerFees;
        sum.salesTax += d.salesTax;
        sum.profit += d.profit;
    }
    return sum;
}

HistoryCharts LoadHistoryCharts(db::Connection& con, const OwnerScope& scope, const Range& range,
                                const DateTime& now) {
    HistoryCharts charts;
    charts.scope = scope;
    charts.range = range;
    const std::optional<DateTime> since = RangeStart(range, now);
    charts.wealth = WealthSeries(con, scope, since);
    const Period period{since};
    const std::vector<DayFigures> traded = DailyFigures(con, scope, period);
    // every calendar day of the range, so that the bars stand at their dates
    if (!traded.empty() || since) {
        long first = since ? since->DayNumber() : traded.front().day.DayNumber();
        long last = now.DayNumber();
        if (!traded.empty()) {
            first = std::min(first, traded.front().day.DayNumber());
            // Trades dated after now still get their bar.
            last = std::max(last, traded.back().day.DayNumber());
        }
        size_t next = 0;
        const DateTime firstDay = (since ? *since : traded.front().day).DateOnly();
        for (long n = first; n <= last; ++n) {
            // Both sequences run forward together, which needs traded in ascending order with one
            // entry per day: an entry behind n would never match and would hold back those after
            // it.
            if (next < traded.size() && traded[next].day.DayNumber() == n) {
                charts.days.push_back(traded[next++]);
                continue;
            }
            DayFigures empty;
            empty.day = firstDay.AddDays(static_cast<double>(n - first)).DateOnly();
            charts.days.push_back(empty);
        }
    }
    // 365 daily bars stay as they are, 401 are folded. The days are in order, so comparing with
    // the last month alone is enough, and Totals() gives the same sums either way.
    if (charts.days.size() > kMostDailyBars) {
        std::vector<DayFigures> months;
        for (const DayFigures& d : charts.days) {
            const DateParts p = d.day.Parts();
            if (months.empty() || months.back().day.Month() != p.month ||
                months.back().day.Year() != p.year) {
                months.emplace_back();
                months.back().day = DateTime::FromParts(p.year, p.month, 1);
            }
            DayFigures& m = months.back();
            m.sales += d.sales;
            m.purchases += d.purchases;
            m.brokerFees += d.brokerFees;
            m.salesTax += d.salesTax;
            m.profit += d.profit;
        }
        charts.days = std::move(months);
        charts.monthly = true;
    }
    charts.items = TopItems(con, scope, period, kTopItemRows);
    return charts;
}

std::string ShortISK(double value) {
    // The size picks the unit and the signed value is printed, so -2500000 gives -2.5 m.
    const double a = std::fabs(value);
    char text[32];
    if (a >= 1e12)
        std::snprintf(text, sizeof text, "%.2f tn", value / 1e12);
    else if (a >= 1e9)
        std::snprintf(text, sizeof text, "%.2f bn", value / 1e9);
    else if (a >= 1e6)
        std::snprintf(text, sizeof text, "%.1f m", value / 1e6);
    else if (a >= 1e3)
        std::snprintf(text, sizeof text, "%.1f k", value / 1e3);
    else
        std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

} // namespace history
