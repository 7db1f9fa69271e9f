/*
 * Renders loaded history charts as one self-contained HTML page with two inline SVG charts and
 * three tables. RenderHtmlReport joins the pieces into a string; WealthSvg and ProfitSvg each find
 * the extremes of their data, build a ValueScale from them, draw the Frame and then place their
 * marks on the same scale. Text from the data passes through HtmlEscaped, while numbers and fixed
 * names are inserted directly. The functions only read the charts and write no file.
 */
#include "history/HtmlReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace history {

namespace {

// The colours the History window uses as well.
const char* const kTotal = "#1f4e9c";
const char* const kWallet = "#2e8b57";
const char* const kAssets = "#d08a1e";
const char* const kOrders = "#8a5cb8";
const char* const kProfit = "#2e8b57";
const char* const kLoss = "#c0392b";

// In SVG units, with y growing downwards: the margins leave a plot from x 70 to 840 and from y 40
// to 260.
constexpr double kWidth = 860, kHeight = 300;
constexpr double kLeft = 70, kRight = 20, kTop = 40, kBottom = 40;

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

std::string Day(const DateTime& t) {
    return t.Format().substr(0, 10);
}

// A scale from values to SVG y with round tick steps.
struct ValueScale {
    double low = 0, high = 1, step = 1;
    ValueScale(double lo, double hi) {
        // Zero is kept in the scale, because Frame draws a zero line and the profit bars start
        // from it.
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
        // Without data, or with zeros only, the scale would have no height: log10 would get 0 and
        // Y would divide by 0. The scale then runs from 0 to 1.
        if (hi - lo <= 0) hi = lo + 1;
        // Aims at about five steps and rounds the step up. For 0 to 870, raw is 174 and magnitude
        // 100; 1 * 100 is too small, 2 * 100 fits, so step is 200 and high becomes 1000. The
        // factor 10 ends the search at the latest, since raw is below ten times magnitude.
        const double raw = (hi - lo) / 5;
        const double magnitude = std::pow(10, std::floor(std::log10(raw)));
        step = magnitude;
        for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
            step = m * magnitude;
            if (step >= raw) break;
        }
        low = std::floor(lo / step) * step;
        high = std::ceil(hi / step) * step;
    }
    double Y(double v) const {
        // high maps to the top edge and low to the bottom: on a scale from 0 to 1000, the value
        // 870 lies at 40 + 0.13 * 220 = 68.6.
        return kTop + (high - v) / (high - low) * (kHeight - kTop - kBottom);
    }
};

double PlotRight() {
    return kWidth - kRight;
}

// Axes, horizontal grid lines and the value labels of a chart.
std::string Frame(const ValueScale& scale, const std::string& title) {
    std::string svg = "<text x=\"" + Num(kLeft) + "\" y=\"22\" class=\"title\">" +
                      HtmlEscaped(title) + "</text>\n";
    // Half a step of slack keeps the top line when repeated addition ends slightly above high.
    for (double v = scale.low; v <= scale.high + scale.step / 2; v += scale.step) {
        const std::string y = Num(scale.Y(v));
        svg += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + y + "\" x2=\"" + Num(PlotRight()) +
               "\" y2=\"" + y + "\" class=\"grid\"/>\n";
        // Repeated addition can leave a tiny remainder where 0 is meant, which could print as -0,
        // so it is set to 0 first.
        svg += "<text x=\"" + Num(kLeft - 6) + "\" y=\"" + Num(scale.Y(v) + 4) +
               "\" class=\"ylabel\">" + HtmlEscaped(ShortISK(std::fabs(v) < 1e-9 ? 0 : v)) +
               "</text>\n";
    }
    const std::string bottom = Num(kHeight - kBottom);
    svg += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + Num(kTop) + "\" x2=\"" + Num(kLeft) +
           "\" y2=\"" + bottom + "\" class=\"axis\"/>\n";
    svg += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + bottom + "\" x2=\"" + Num(PlotRight()) +
           "\" y2=\"" + bottom + "\" class=\"axis\"/>\n";
    svg += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + Num(scale.Y(0)) + "\" x2=\"" +
           Num(PlotRight()) + "\" y2=\"" + Num(scale.Y(0)) + "\" class=\"zero\"/>\n";
    return svg;
}

// About six date labels under the plot, at x(i) for i in [0, count).
std::string DateLabels(size_t count, const std::function<double(size_t)>& x,
                       const std::function<std::string(size_t)>& label) {
    std::string svg;
    if (count == 0) return svg;
    // Rounded up so that at most six labels appear: 30 entries give every fifth, 365 every 61st.
    const size_t every = std::max<size_t>(1, (count + 5) / 6);
    for (size_t i = 0; i < count; i += every) {
        svg += "<line x1=\"" + Num(x(i)) + "\" y1=\"" + Num(kHeight - kBottom) + "\" x2=\"" +
               Num(x(i)) + "\" y2=\"" + Num(kHeight - kBottom + 5) + "\" class=\"axis\"/>\n";
        svg += "<text x=\"" + Num(x(i)) + "\" y=\"" + Num(kHeight - kBottom + 20) +
               "\" class=\"xlabel\">" + HtmlEscaped(label(i)) + "</text>\n";
    }
    return svg;
}

std::string Legend(const std::vector<std::pair<const char*, const char*>>& items) {
    std::string svg;
    // Each entry takes 110 units and the row ends at the plot's right edge: four entries start at
    // 840 - 440 = 400. Names and colours go in unescaped.
    double x = kWidth - kRight - 110.0 * static_cast<double>(items.size());
    for (const auto& [name, colour] : items) {
        svg += "<rect x=\"" + Num(x) + "\" y=\"12\" width=\"12\" height=\"12\" fill=\"" + colour +
               "\"/><text x=\"" + Num(x + 17) + "\" y=\"22\" class=\"legend\">" + name +
               "</text>\n";
        x += 110;
    }
    return svg;
}

// Leaves the element open; the caller appends the closing tag. The viewBox has the same size as
// width and height, so one SVG unit is one pixel at the default size.
std::string OpenSvg(const char* id, const std::string& label) {
    return "<svg id=\"" + std::string(id) +
           "\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Num(kWidth) + " " +
           Num(kHeight) + "\" width=\"" + Num(kWidth) + "\" height=\"" + Num(kHeight) +
           "\" role=\"img\" aria-label=\"" + HtmlEscaped(label) + "\">\n";
}

std::string WealthSvg(const HistoryCharts& charts) {
    const auto& points = charts.wealth;
    // Parts are included along with the total, so that a negative or larger part still lies inside
    // the plot. Starting at 0 also covers a series without points.
    double low = 0, high = 0;
    for (const WealthPoint& p : points)
        for (const Money& m : {p.Total(), p.wallet, p.assets, p.orders}) {
            low = std::min(low, m.ToDouble());
            high = std::max(high, m.ToDouble());
        }
    const ValueScale scale(low, high);
    std::string svg = OpenSvg("wealth-chart", "Wealth over time");
    svg += Frame(scale, "Wealth (ISK)");
    // The empty frame is still drawn; this path must close the svg element itself.
    if (points.empty()) {
        svg += "<text x=\"" + Num(kWidth / 2) + "\" y=\"" + Num(kHeight / 2) +
               "\" class=\"empty\">No snapshots in this range yet</text>\n</svg>\n";
        return svg;
    }
    const double first = points.front().hour.Value(), last = points.back().hour.Value();
    // A single point gives no span; 1 avoids the division by zero and puts the point at the left
    // edge.
    const double span = last > first ? last - first : 1;
    auto x = [&](size_t i) {
        // Placed by time and not by index, so gaps between snapshots keep their true width. The
        // points must be in time order, as first and last are read from the ends.
        return kLeft + (points[i].hour.Value() - first) / span * (PlotRight() - kLeft);
    };
    svg += DateLabels(points.size(), x, [&](size_t i) { return Day(points[i].hour); });
    // the total last, so that it stays visible where a part equals it
    const std::pair<const char*, const char*> lines[] = {
        {"Orders", kOrders}, {"Assets", kAssets}, {"Wallet", kWallet}, {"Total", kTotal}};
    for (const auto& [name, colour] : lines) {
        // As a std::string the name is compared by its text; comparing the char pointers would
        // compare addresses.
        const std::string n = name;
        svg += "<polyline class=\"line\" data-series=\"" + n + "\" stroke=\"" + colour +
               "\" stroke-width=\"" + (n == "Total" ? "2.5" : "1.5") + "\" points=\"";
        for (size_t i = 0; i < points.size(); ++i) {
            const WealthPoint& p = points[i];
            const Money v = n == "Total"    ? p.Total()
                            : n == "Wallet" ? p.wallet
                            : n == "Assets" ? p.assets
                                            : p.orders;
            svg += Num(x(i)) + "," + Num(scale.Y(v.ToDouble())) + " ";
        }
        svg += "\"/>\n";
    }
    // what a pointer over the total line shows: one title per point, thinned to
    // at most a few hundred so that the page stays small
    const size_t every = std::max<size_t>(1, points.size() / 300);
    // every comes from whole-number division: 900 points give a circle at every third, and fewer
    // than 600 give one at each.
    for (size_t i = 0; i < points.size(); i += every) {
        const WealthPoint& p = points[i];
        // The circles lie over the total line without showing, as the style fills them with
        // transparent; with no fill at all the pointer would not hit their inside.
        svg += "<circle cx=\"" + Num(x(i)) + "\" cy=\"" + Num(scale.Y(p.Total().ToDouble())) +
               "\" r=\"3\" class=\"hover\"><title>" + HtmlEscaped(p.hour.Format().substr(0, 16)) +
               ": total " + ShortISK(p.Total().ToDouble()) + ", wallet " +
               ShortISK(p.wallet.ToDouble()) + ", assets " + ShortISK(p.assets.ToDouble()) +
               ", orders " + ShortISK(p.orders.ToDouble()) + " ISK</title></circle>\n";
    }
    svg +=
        Legend({{"Total", kTotal}, {"Wallet", kWallet}, {"Assets", kAssets}, {"Orders", kOrders}});
    return svg + "</svg>\n";
}

std::string ProfitSvg(const HistoryCharts& charts) {
    const auto& days = charts.days;
    double low = 0, high = 0;
    for (const DayFigures& d : days) {
        low = std::min(low, d.profit.ToDouble());
        high = std::max(high, d.profit.ToDouble());
    }
    const ValueScale scale(low, high);
    const std::string what = charts.monthly ? "Monthly" : "Daily";
    std::string svg = OpenSvg("profit-chart", what + " trading profit");
    svg += Frame(scale, what + " trading profit (ISK)");
    if (days.empty()) {
        svg += "<text x=\"" + Num(kWidth / 2) + "\" y=\"" + Num(kHeight / 2) +
               "\" class=\"empty\">No trades in this range</text>\n</svg>\n";
        return svg;
    }
    // The slots have equal width and x(i) is the middle of one: 7 days share 770 units, so a slot
    // is 110 wide, the first middle is 125 and its bar covers 81 to 169.
    const double slot = (PlotRight() - kLeft) / static_cast<double>(days.size());
    auto x = [&](size_t i) { return kLeft + slot * (static_cast<double>(i) + 0.5); };
    svg += DateLabels(days.size(), x, [&](size_t i) {
        return charts.monthly ? Day(days[i].day).substr(0, 7) : Day(days[i].day);
    });
    for (size_t i = 0; i < days.size(); ++i) {
        const DayFigures& d = days[i];
        const double v = d.profit.ToDouble();
        // One end of the bar is always the zero line: a profit rises from it, a loss hangs below.
        // As y grows downwards, bottom is never less than top.
        const double top = scale.Y(std::max(v, 0.0)), bottom = scale.Y(std::min(v, 0.0));
        // The least height of 0.5 keeps a very small profit or loss visible, while exactly 0 gets
        // no height.
        svg += "<rect class=\"bar\" x=\"" + Num(x(i) - slot * 0.4) + "\" y=\"" + Num(top) +
               "\" width=\"" + Num(std::max(slot * 0.8, 0.5)) + "\" height=\"" +
               Num(std::max(bottom - top, v == 0 ? 0.0 : 0.5)) + "\" fill=\"" +
               (v < 0 ? kLoss : kProfit) + "\"><title>" +
               HtmlEscaped(charts.monthly ? Day(d.day).substr(0, 7) : Day(d.day)) + ": profit " +
               ShortISK(v) + "; sales " + ShortISK(d.sales.ToDouble()) + ", purchases " +
               ShortISK(d.purchases.ToDouble()) + ", broker fees " +
               ShortISK(d.brokerFees.ToDouble()) + ", sales tax " +
               ShortISK(d.salesTax.ToDouble()) + ", net " + ShortISK(d.Net().ToDouble()) +
               " ISK</title></rect>\n";
    }
    svg += Legend({{"Profit", kProfit}, {"Loss", kLoss}});
    return svg + "</svg>\n";
}

// Escapes the text but not the id, which must be plain. Right-aligned cells need the n class and
// are written out by the callers.
std::string Cell(const std::string& text, const std::string& id = "") {
    return "<td" + (id.empty() ? std::string() : " id=\"" + id + "\"") + ">" + HtmlEscaped(text) +
           "</td>";
}

// Written into the page so that the report needs no other file. The SVG and table code puts out
// these class names, so a rename has to be made on both sides.
const char* const kStyle = R"css(
body { font-family: "DejaVu Sans", Arial, sans-serif; color: #222; background: #fff;
       margin: 24px; max-width: 900px; }
h1 { font-size: 22px; margin: 0 0 4px 0; }
h2 { font-size: 17px; margin: 28px 0 8px 0; }
p.scope { color: #555; margin: 0 0 16px 0; }
svg { display: block; margin: 8px 0; background: #fff; border: 1px solid #ccc; }
svg text { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 12px; fill: #333; }
svg .title { font-size: 14px; font-weight: bold; }
svg .ylabel { text-anchor: end; }
svg .xlabel { text-anchor: middle; }
svg .empty { text-anchor: middle; fill: #777; }
svg .grid { stroke: #e3e3e3; stroke-width: 1; }
svg .axis { stroke: #555; stroke-width: 1; }
svg .zero { stroke: #999; stroke-width: 1; }
svg .line { fill: none; stroke-linejoin: round; }
svg .hover { fill: transparent; stroke: none; }
table { border-collapse: collapse; margin: 8px 0; font-size: 13px; }
th, td { border: 1px solid #ccc; padding: 4px 8px; }
th { background: #f0f0f0; text-align: left; }
td.n, th.n { text-align: right; }
p.note { color: #555; font-size: 12px; max-width: 860px; }
)css";

// "1,234,567.89": the amount with two decimals, thousands grouped.
std::string Money2(const Money& m) {
    const std::string fixed = m.ToFixed2();
    // Commas are counted back from the decimal point and the sign is kept out of the digits: in
    // -1234.50 the point is at 5 and the comma goes before index 2, giving -1,234.50. The loop and
    // the last substr need ToFixed2() to return a point.
    const size_t digitsFrom = fixed[0] == '-' ? 1 : 0;
    const size_t point = fixed.find('.');
    std::string out = fixed.substr(0, digitsFrom);
    for (size_t i = digitsFrom; i < point; ++i) {
        if (i > digitsFrom && (point - i) % 3 == 0) out += ',';
        out += fixed[i];
    }
    return out + fixed.substr(point);
}

} // namespace

// Quotes are replaced too, so the result also fits inside a quoted attribute such as aria-label.
// Escape a text only once, as a second call would escape the inserted entities. Bytes of multibyte
// UTF-8 characters pass unchanged.
std::string HtmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string RenderHtmlReport(const HistoryCharts& charts, const DateTime& generated) {
    const std::string scope = ScopeName(charts.scope);
    const std::string range = charts.range.days
                                  ? "the last " + std::to_string(*charts.range.days) + " days"
                                  : "all stored rows";
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Tarnfetch history: " +
                       HtmlEscaped(scope) + "</title>\n<style>" + kStyle +
                       "</style>\n</head>\n<body>\n";
    html += "<h1>Wealth and trading history</h1>\n<p class=\"scope\">" + HtmlEscaped(scope) + ", " +
            HtmlEscaped(range) + "; written " + HtmlEscaped(generated.Format()) + "</p>\n";
    html += WealthSvg(charts);
    html += ProfitSvg(charts);

    // Sums charts.days, so the table agrees with the bars whether they stand for days or months.
    const DayFigures t = charts.Totals();
    html += "<h2>Totals</h2>\n<table id=\"totals\">\n<tr><th>Figure</th><th "
            "class=\"n\">ISK</th></tr>\n";
    const std::pair<const char*, Money> totals[] = {
        {"Sales", t.sales},        {"Purchases", t.purchases}, {"Broker fees", t.brokerFees},
        {"Sales tax", t.salesTax}, {"Net", t.Net()},           {"Profit", t.profit}};
    for (const auto& [name, value] : totals) {
        // Makes an id from the name: Broker fees becomes total-broker-fees. Renaming a row
        // therefore changes its id as well.
        std::string id = name;
        std::transform(id.begin(), id.end(), id.begin(),
                       [](char c) { return c == ' ' ? '-' : static_cast<char>(std::tolower(c)); });
        html += "<tr>" + Cell(name) + "<td class=\"n\" id=\"total-" + id + "\">" + Money2(value) +
                "</td></tr>\n";
    }
    if (!charts.wealth.empty()) {
        const WealthPoint& last = charts.wealth.back();
        html += "<tr>" + Cell("Wealth at " + last.hour.Format().substr(0, 16)) +
                "<td class=\"n\" id=\"wealth-last\">" + Money2(last.Total()) + "</td></tr>\n";
    }
    html += "</table>\n";

    html += "<h2>Top items sold</h2>\n<table id=\"items\">\n<tr><th>#</th><th>Item</th>"
            "<th class=\"n\">Units sold</th><th class=\"n\">Revenue</th><th class=\"n\">Cost</th>"
            "<th class=\"n\">Margin</th></tr>\n";
    for (size_t i = 0; i < charts.items.size(); ++i) {
        const ItemFigures& item = charts.items[i];
        // A missing cost or margin is shown as a dash, which keeps unknown apart from an amount of
        // 0.00.
        const std::optional<Money> margin = item.Margin();
        html += "<tr data-type=\"" + std::to_string(item.typeID) + "\"><td>" +
                std::to_string(i + 1) + "</td>" + Cell(item.name) + "<td class=\"n\">" +
                std::to_string(item.unitsSold) + "</td><td class=\"n\">" + Money2(item.revenue) +
                "</td><td class=\"n\">" + (item.cost ? Money2(*item.cost) : "&ndash;") +
                "</td><td class=\"n\">" + (margin ? Money2(*margin) : "&ndash;") + "</td></tr>\n";
    }
    if (charts.items.empty()) html += "<tr><td colspan=\"6\">No sales in this range</td></tr>\n";
    html += "</table>\n";

    html += "<h2>" + std::string(charts.monthly ? "Months" : "Days") +
            " with trades</h2>\n<table id=\"days\">\n<tr><th>" +
            (charts.monthly ? "Month" : "Day") +
            "</th><th class=\"n\">Sales</th><th class=\"n\">Purchases</th>"
            "<th class=\"n\">Broker fees</th><th class=\"n\">Sales tax</th><th class=\"n\">Net</th>"
            "<th class=\"n\">Profit</th></tr>\n";
    for (const DayFigures& d : charts.days) {
        // The bars need the zero days to stand at their dates; the table leaves them out.
        if (d.sales == Money() && d.purchases == Money() && d.brokerFees == Money() &&
            d.salesTax == Money())
            continue;
        html += "<tr>" + Cell(charts.monthly ? Day(d.day).substr(0, 7) : Day(d.day));
        // Same order as the header cells above; the two must be changed together.
        for (const Money& m : {d.sales, d.purchases, d.brokerFees, d.salesTax, d.Net(), d.profit})
            html += "<td class=\"n\">" + Money2(m) + "</td>";
        html += "</tr>\n";
    }
    html += "</table>\n<p class=\"note\">Profit counts what sold units earned over the average "
            "buy price of the same item type in the range, less broker fees and sales tax; "
            "items not bought in the range add no profit. Net is sales less purchases, fees and "
            "tax. Only the rows Tarnfetch stored are known: trades older than the game's API "
            "keeps, or made while Tarnfetch did not run, are missing.</p>\n</body>\n</html>\n";
    return html;
}

} // namespace history
