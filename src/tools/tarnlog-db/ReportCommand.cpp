// report: what the stored wallet transactions add up to, through the
// statistics of cEVEWalletTransactions: totals bought and sold, the top items,
// stations, regions and clients by turnover, and the price of each top item.
#include "CommandOptions.h"
#include "StoredCharacter.h"
#include "ToolOutput.h"
#include "ToolSession.h"
#include "WalletCommands.h"

#include "history/HistoryCharts.h"
#include "history/HtmlReport.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "shell/DBUtil.h"
#include "shell/RunControl.h"
#include "shell/cApplication.h"
#include "staticdata/cEVEItemUtil.h"
#include "staticdata/cEVEStationUtil.h"
#include "wallet/cEVEWalletTransactions.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>

namespace {

// Serves both as the limit passed to the top list queries and as the number in the headings of
// PrintList, so the two cannot drift apart.
constexpr int32_t kTopRows = 10;
constexpr int32_t kSell = 1, kBuy = 2, kBoth = -1;
constexpr int32_t kCounted = 0; // WTIgnore of the rows the user did not exclude

// One row of a top list: the value it groups by, its name, transactions and
// turnover; for items also the price statistics.
struct Ranked {
    std::string id; // empty for clients, who are named only
    std::string name;
    long trades = 0;
    Money turnover;
    Money average, median, spread;
};

// Filled completely by ReadReport before anything is printed; PrintText and PrintCsv then show the
// same figures in two forms.
struct Report {
    std::string scope;  // whose trades and since when, for the heading
    Money bought, sold; // turnover of buys and of sells
    long boughtTrades = 0, soldTrades = 0, trades = 0;
    std::vector<Ranked> items, stations, regions, clients;
};

// "characterID = N AND transactionDateTime >= #...#", or the parts that apply.
std::string Restriction(const std::string& characterFilter, int32_t days) {
    // A negative day count means no date limit. With 7 days and character 42 the result is
    // "characterID = 42 AND transactionDateTime >= " and the date; with neither part it is empty.
    if (days < 0) return characterFilter;
    const std::string since =
        "transactionDateTime >= " + SQLDateTime(DaysBack(days, platform::Now()), true);
    return characterFilter.empty() ? since : characterFilter + " AND " + since;
}

// The rows of a top list; raises when the list could not be read (the
// operation has logged why).
std::vector<Ranked> TopRows(std::unique_ptr<db::Recordset> rs,
                            const std::function<std::string(const Variant&)>& name) {
    // A null recordset is the sign of a failed query. Raising here takes the error to the handler
    // in RunReport instead of showing an empty list.
    if (!rs) throw RuntimeError(errnum::DbSqlError, "tarnlog-db", "a top list cannot be read");
    std::vector<Ranked> rows;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        Ranked r;
        // The columns are read by position: the grouping value, the number of transactions, the
        // turnover. Each list query passed in has to deliver them in this order.
        const Variant key = rs->Field(0);
        r.id = key.ToStringOrEmpty();
        // The callback runs while this recordset is still open, and RegionName opens another on
        // the same connection meanwhile, so the connection has to allow nested recordsets.
        r.name = name(key);
        r.trades = rs->Field(1).IsNull() ? 0 : rs->Field(1).ToLong();
        r.turnover = rs->Field(2).IsNull() ? Money() : rs->Field(2).ToMoney();
        rows.push_back(std::move(r));
    }
    rs->Close();
    return rows;
}

// An ID without a region gives an empty name, which the text report shows as "(unknown)" and the
// CSV leaves empty.
std::string RegionName(db::Connection& con, int32_t regionID) {
    auto rs = con.OpenRecordset(
        "SELECT regionName FROM mapRegions WHERE regionID = " + std::to_string(regionID) + ";");
    std::string name = rs->IsEOF() ? "" : TrimBlanks(rs->Field(0).ToStringOrEmpty());
    rs->Close();
    return name;
}

// Turns a null grouping value into -1, so that the name lookups always get a number.
int32_t IdOf(const Variant& v) {
    return v.IsNull() ? -1 : v.ToLong();
}

// Everything is read through one connection and with the same character and day limit, so totals
// and lists cover the same trades. A failed list raises, and no partial Report is returned.
Report ReadReport(db::Connection& con, const std::optional<StoredCharacter>& character,
                  int32_t days) {
    // The object is used just for its statistics over stored rows, so the API settings stay at
    // their defaults.
    cEVEWalletTransactions wt(con, ApiSettings{});
    cEVEItemUtil items(con);
    cEVEStationUtil stations(con);
    // Without a character the filter is empty and the figures cover everyone.
    const std::string filter =
        character ? "characterID = " + std::to_string(character->characterID) : "";
    // the top lists take no day count: their filter carries the date instead
    const std::string listFilter = Restriction(filter, days);

    Report r;
    // The item ID -1 asks for the total over all items. These calls take the day count as an
    // argument of its own, so they get the plain filter and not listFilter, which would state the
    // date twice.
    r.bought = wt.GetWTItemTotal(-1, kBuy, filter, days, kCounted);
    r.sold = wt.GetWTItemTotal(-1, kSell, filter, days, kCounted);
    r.boughtTrades = wt.GetWTItemTransactionCount(-1, kBuy, filter, days, kCounted);
    r.soldTrades = wt.GetWTItemTransactionCount(-1, kSell, filter, days, kCounted);
    r.trades = wt.GetWTItemTransactionCount(-1, kBoth, filter, days, kCounted);

    r.items = TopRows(wt.GetWTItemTopRS(kBoth, kTopRows, listFilter, kCounted),
                      [&](const Variant& id) { return items.GetItemNameByID(IdOf(id)); });
    for (Ranked& item : r.items) {
        // A null type ID left an empty id, on which std::stoi would throw and end the whole
        // report. Such a row keeps its turnover and gets zero prices.
        if (item.id.empty()) continue;
        const int32_t typeID = std::stoi(item.id);
        // Three more calls for each listed item, so 30 for ten rows. They use filter and days like
        // the totals, which keeps the prices to the same period as the turnover.
        item.average = wt.GetWTItemPriceAverageItem(typeID, kBoth, filter, days, kCounted);
        item.median = wt.GetWTItemPriceMedian(typeID, kBoth, filter, days, kCounted);
        item.spread = wt.GetWTItemPriceSTDev(typeID, kBoth, filter, days, kCounted);
    }
    r.stations = TopRows(wt.GetWTStationTopRS(kBoth, kTopRows, listFilter, kCounted),
                         [&](const Variant& id) { return stations.GetStationNameByID(IdOf(id)); });
    r.regions = TopRows(wt.GetWTRegionTopRS(kBoth, kTopRows, listFilter, kCounted),
                        [&](const Variant& id) { return RegionName(con, IdOf(id)); });
    r.clients = TopRows(wt.GetWTCustomerTopRS(kBoth, kTopRows, listFilter, kCounted),
                        [](const Variant& name) { return name.ToStringOrEmpty(); });
    // For clients the grouping value is the name itself, so TopRows put it in id as well. Without
    // this step the CSV would repeat the name in its id column.
    for (Ranked& client : r.clients)
        client.id.clear();

    r.scope = character
                  ? character->name + " (character " + std::to_string(character->characterID) + ")"
                  : "all characters";
    // Uses the same DaysBack call as Restriction, so the date in the heading is the one the lists
    // start from.
    r.scope += days < 0 ? ", every stored transaction"
                        : ", since " + DaysBack(days, platform::Now()).Format();
    return r;
}

std::string NameOrUnknown(const std::string& name) {
    return name.empty() ? "(unknown)" : PrintableText(name);
}

// The two flags decide which columns exist. They are tested in the same order for the headings and
// for the cells of each row, and the two sequences must be changed together or the figures slide
// under the wrong heading.
void PrintList(const char* title, const char* nameHeading, const std::vector<Ranked>& rows,
               bool withId, bool withPrices) {
    std::printf("\nTop %d %s by turnover\n", kTopRows, title);
    // An empty list still gets its heading, followed by "none", so the reader sees that it was
    // asked for.
    if (rows.empty()) {
        std::puts("  none");
        return;
    }
    using A = TextTable::Align;
    std::vector<TextTable::Column> columns = {{"#", A::Right}, {nameHeading, A::Left}};
    if (withId) columns.push_back({"ID", A::Right});
    columns.insert(columns.end(), {{"Trades", A::Right}, {"Turnover ISK", A::Right}});
    if (withPrices)
        columns.insert(columns.end(),
                       {{"Average", A::Right}, {"Median", A::Right}, {"Std. dev.", A::Right}});
    TextTable table(columns);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Ranked& r = rows[i];
        std::vector<std::string> cells = {std::to_string(i + 1), NameOrUnknown(r.name)};
        if (withId) cells.push_back(PrintableText(r.id));
        cells.insert(cells.end(), {GroupedCount(r.trades), GroupedISK(r.turnover)});
        if (withPrices)
            cells.insert(cells.end(),
                         {GroupedISK(r.average), GroupedISK(r.median), GroupedISK(r.spread)});
        table.AddRow(std::move(cells));
    }
    std::fputs(table.Render().c_str(), stdout);
}

void PrintText(const Report& r) {
    std::printf("Wallet report: %s\n\nTotals\n", PrintableText(r.scope).c_str());
    using A = TextTable::Align;
    TextTable totals({{"", A::Left}, {"Trades", A::Right}, {"Turnover ISK", A::Right}});
    totals.AddRow({"Bought", GroupedCount(r.boughtTrades), GroupedISK(r.bought)});
    totals.AddRow({"Sold", GroupedCount(r.soldTrades), GroupedISK(r.sold)});
    // The number of trades comes from a count of its own over both kinds, while the turnover is
    // the sum of the two rows above: 300 bought and 500 sold give 800. It is turnover, not profit.
    totals.AddRow({"All", GroupedCount(r.trades), GroupedISK(r.bought + r.sold)});
    std::fputs(totals.Render().c_str(), stdout);
    PrintList("items", "Item", r.items, true, true);
    PrintList("stations", "Station", r.stations, true, false);
    PrintList("regions", "Region", r.regions, true, false);
    PrintList("clients", "Client", r.clients, false, false);
}

// Totals and lists share one table of nine columns, told apart by the section column. The text is
// collected first and written in one go.
void PrintCsv(const Report& r) {
    std::string out = CsvRecord(
        {"section", "rank", "id", "name", "trades", "turnover", "average", "median", "stddev"});
    // Rank, id and the price columns do not apply to totals but are written as empty fields, so
    // that each record has the nine fields of the header.
    out += CsvRecord({"totals", "", "", "bought", std::to_string(r.boughtTrades),
                      r.bought.ToFixed2(), "", "", ""});
    out += CsvRecord(
        {"totals", "", "", "sold", std::to_string(r.soldTrades), r.sold.ToFixed2(), "", "", ""});
    out += CsvRecord({"totals", "", "", "all", std::to_string(r.trades),
                      (r.bought + r.sold).ToFixed2(), "", "", ""});
    // Lists without price statistics leave those fields empty, since a zero would read as a real
    // average.
    auto list = [&](const char* section, const std::vector<Ranked>& rows, bool prices) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const Ranked& x = rows[i];
            out +=
                CsvRecord({section, std::to_string(i + 1), PrintableText(x.id),
                           PrintableText(x.name), std::to_string(x.trades), x.turnover.ToFixed2(),
                           prices ? x.average.ToFixed2() : "", prices ? x.median.ToFixed2() : "",
                           prices ? x.spread.ToFixed2() : ""});
        }
    };
    list("item", r.items, true);
    list("station", r.stations, false);
    list("region", r.regions, false);
    list("client", r.clients, false);
    std::fputs(out.c_str(), stdout);
}

// The history charts of the character (or everyone) over the days as one
// HTML file; the file is written whole or not at all.
int WriteHtmlReport(ToolSession& session, const std::optional<StoredCharacter>& character,
                    int32_t days, const std::string& path) {
    // Without a character the owner stays unset, which makes the charts cover everyone.
    history::OwnerScope scope;
    if (character)
        scope.owner = history::Owner{history::OwnerKind::Character, character->characterID,
                                     character->name, 0};
    history::Range range;
    // A day count of 0 is raised to 1. A negative one leaves the default of Range in place.
    if (days >= 0) range.days = std::max(days, 1);
    std::string html;
    try {
        // One moment is used for loading and for rendering, so the charts and the page agree on
        // where the period ends.
        const DateTime now = platform::Now();
        html = history::RenderHtmlReport(
            history::LoadHistoryCharts(session.Con(), scope, range, now), now);
    } catch (const std::exception& e) {
        return CommandFailed("report", "the history of " + session.DatabaseName() +
                                           " cannot be read (see the log): " + e.what());
    }
    // The text first goes to a file beside the target, for example report.html.partial, and is
    // renamed once complete. A failed write thus leaves an existing report as it was.
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << html;
        // Closed by hand before the check, because an error in flushing the last bytes shows up
        // only here and the rename should find the file finished.
        out.close();
        // The rename is tried only if the write succeeded; if either fails, the partial file is
        // removed.
        if (!out || std::rename(partial.c_str(), path.c_str()) != 0) {
            std::remove(partial.c_str());
            return CommandFailed("report", "cannot write " + path);
        }
    }
    std::printf("HTML report: %s\n", path.c_str());
    return 0;
}

} // namespace

int RunReport(ToolEnv& env, const std::vector<std::string>& args) {
    CommandOptions options(args, {"days", "character", "html"}, {"csv", "raw"});
    SetCsvGuard(!options.Has("raw"));
    // Without --days the value is -1, which Restriction, ReadReport and WriteHtmlReport take as no
    // limit.
    const int32_t days = options.DayCount("days").value_or(-1);
    std::string problem = options.Problem();
    if (problem.empty() && !options.Words().empty()) problem = "takes no arguments but options";
    // Each check runs only while no problem has been found, so the user sees the first one and
    // later checks cannot overwrite it.
    if (problem.empty() && options.Has("html") && options.Text("html").empty())
        problem = "--html needs a file name";
    if (problem.empty() && options.Has("html") && options.Has("csv"))
        problem = "takes --csv or --html, not both";
    if (!problem.empty()) {
        std::fprintf(stderr,
                     "tarnlog-db report: %s\nUsage: tarnlog-db report [--days=N] "
                     "[--character=NAME] [--csv [--raw] | --html=FILE]\n",
                     problem.c_str());
        return 2;
    }
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed("report", session.Problem());
    Report report;
    try {
        std::optional<StoredCharacter> character;
        // A false result ends the command with 2, the code for a usage error, and no further
        // message is printed from here.
        if (!CharacterOption(options.Text("character"), options.Has("character"), session, "report",
                             character))
            return 2;
        // The HTML form loads its own charts, so it leaves before the statistics of ReadReport are
        // worked out.
        if (options.Has("html"))
            return WriteHtmlReport(session, character, days, options.Text("html"));
        // Nothing is printed inside the try block for the text and CSV forms, so a failed read
        // never leaves half a report on stdout.
        report = ReadReport(session.Con(), character, days);
    } catch (const std::exception& e) {
        return CommandFailed("report", "the wallet transactions of " + session.DatabaseName() +
                                           " cannot be read (see the log): " + e.what());
    }
    if (options.Has("csv"))
        PrintCsv(report);
    else
        PrintText(report);
    return 0;
}
