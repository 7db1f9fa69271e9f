// The History window's data and the HTML report over two years of hourly
// snapshots and 200,000 transactions, against the raw aggregate queries over
// the same rows through the bare SQLite C API in the same program: the
// wealth per hour, the day's sales, purchases and profit at the average buy
// price, the day's fees and tax, and the top items.
#include "BenchRun.h"
#include "HistoryData.h"
#include "history/HistoryCharts.h"
#include "history/HtmlReport.h"
#include "shell/RunControl.h"

#include <memory>

namespace {

// The first caller pays for building and filling the database. Later calls hand back the same
// object, so the benchmarks here read the same rows. FillHistory works on the heap object before
// the static takes ownership of it, and the BenchDatabase itself is never moved.
BenchDatabase& Bench() {
    static std::unique_ptr<BenchDatabase> bench = [] {
        auto b = std::make_unique<BenchDatabase>();
        FillHistory(*b);
        return b;
    }();
    return *bench;
}

// 0: everyone, every stored row; 1: one character, the last 30 days.
struct Case {
    history::OwnerScope scope;
    history::Range range;
};
// Case 0 leaves scope and range at their default values, which select every owner and every row.
// The character ID and the 30 days of the other case are repeated as literals in RawQueries;
// change both together, or the two sides measure different rows.
Case CaseOf(int64_t which) {
    if (which == 0) return {};
    return {{history::Owner{history::OwnerKind::Character, 91830001, "Ilsa Tarn", 7001}}, {30}};
}

void Label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "everyone, all (2 years)" : "one character, 30 days");
}

void BM_HistoryWindowData(benchmark::State& state) {
    db::Connection& con = Bench().Con();
    const Case c = CaseOf(state.range(0));
    size_t points = 0;
    for (auto _ : state) {
        const history::HistoryCharts charts =
            history::LoadHistoryCharts(con, c.scope, c.range, platform::Now());
        // Overwritten on each pass, so the counter shows the size of one load, not a sum over the
        // iterations.
        points = charts.wealth.size() + charts.days.size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = static_cast<double>(points);
    Label(state);
}
BENCHMARK(BM_HistoryWindowData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(OnceInTests);

void BM_HtmlReport(benchmark::State& state) {
    db::Connection& con = Bench().Con();
    const Case c = CaseOf(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        // One time value serves both the loading and the rendering, so the range and the report
        // agree on the present moment. Reading the data is part of the measured time.
        const DateTime now = platform::Now();
        const std::string html =
            history::RenderHtmlReport(history::LoadHistoryCharts(con, c.scope, c.range, now), now);
        bytes = html.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    Label(state);
}
BENCHMARK(BM_HtmlReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(OnceInTests);

// The same figures as aggregate queries, each result row read into doubles.
double RunAll(RawDb& raw, const std::vector<std::string>& queries) {
    // The sum mixes prices and quantities and means nothing as a figure. It only gives every value
    // read a use.
    double sum = 0;
    for (const std::string& sql : queries) {
        sqlite3_stmt* st = nullptr;
        // Preparing happens on every run, so the measured time includes SQLite's parsing and
        // planning of each statement.
        if (sqlite3_prepare_v2(raw.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(raw.db));
        // Column 0 is the group key (hour, day or type), so the reading starts at 1. A NULL, such
        // as the average buy price of a type never bought, reads as 0.0.
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 1; i < sqlite3_column_count(st); ++i)
                sum += sqlite3_column_double(st, i);
        sqlite3_finalize(st);
    }
    return sum;
}

std::vector<std::string> RawQueries(int64_t which) {
    const bool everyone = which == 0;
    // Twenty-nine days back plus today make up the 30 days. The bound is compared as text with the
    // stored times, which works because year-first timestamps sort in time order.
    const std::string since = everyone ? "" : DaysBack(29, platform::Now()).Format();
    const std::string wealthWhere =
        everyone
            ? ""
            : " WHERE CharOrCorp = 1 AND OwnerID = 91830001 AND SnapshotHour >= '" + since + "'";
    // For everyone, rows with CharOrCorp 2 count whatever their TransactionFor, while the others
    // count only with TransactionFor 1.
    const std::string txWhere =
        "t.WTIgnore = 0 AND " +
        std::string(everyone ? "(t.CharOrCorp = 2 OR t.TransactionFor = 1)"
                             : "t.CharOrCorp = 1 AND t.TransactionFor = 1 AND t.CharacterID = "
                               "91830001 AND t.TransactionDateTime >= '" +
                                   since + "'");
    // The average is weighted by quantity: 10 bought at 5 and 30 at 9 give 320 / 40 = 8. Quantity
    // > 0 keeps the divisor from being zero. The subquery has its own t, so txWhere fits inside
    // and outside it, and a limited range also limits the purchases averaged. The LEFT JOIN keeps
    // sales of types without a purchase, with AvgBuy NULL.
    const std::string avgBuy =
        " LEFT JOIN (SELECT +t.TypeID AS BuyType, SUM(t.Quantity * t.Price) / SUM(t.Quantity) AS "
        "AvgBuy FROM qbnav_tWalletTransactions t WHERE t.TransactionType = 2 AND t.Quantity > 0 "
        "AND " +
        txWhere + " GROUP BY BuyType) b ON b.BuyType = t.TypeID";
    // Starts with AND because the journal query already has a WHERE; wealthWhere has to bring its
    // own.
    const std::string jWhere =
        everyone ? ""
                 : " AND j.CharOrCorp = 1 AND j.characterID = 91830001 AND j.journalDateTime >= '" +
                       since + "'";
    // Profit is taken per sale against the average: 5 sold at 12 with an average of 8 add 20, and
    // a type without an average adds 0. Journal amounts change sign, so a stored -150 counts as
    // 150. The subquery yields one row a type, so MAX(b.AvgBuy) just picks that single value.
    return {
        "SELECT SnapshotHour, SUM(WalletTotal), SUM(AssetValue), SUM(SellOrderValue + BuyEscrow) "
        "FROM qbnav_tWealthHistory" +
            wealthWhere + " GROUP BY SnapshotHour ORDER BY SnapshotHour",
        "SELECT SUBSTR(t.TransactionDateTime, 1, 10) AS D, SUM(CASE WHEN t.TransactionType = 1 "
        "THEN t.Quantity * t.Price ELSE 0 END), SUM(CASE WHEN t.TransactionType = 2 THEN "
        "t.Quantity * t.Price ELSE 0 END), SUM(CASE WHEN t.TransactionType = 1 AND b.AvgBuy IS "
        "NOT NULL THEN t.Quantity * (t.Price - b.AvgBuy) ELSE 0 END) FROM "
        "qbnav_tWalletTransactions t" +
            avgBuy + " WHERE " + txWhere + " GROUP BY D ORDER BY D",
        "SELECT SUBSTR(j.journalDateTime, 1, 10) AS D, SUM(CASE WHEN j.refTypeID = 46 THEN "
        "-j.amount ELSE 0 END), SUM(CASE WHEN j.refTypeID = 54 THEN -j.amount ELSE 0 END) FROM "
        "qbnav_tWalletJournal j WHERE j.refTypeID IN (46, 54)" +
            jWhere + " GROUP BY D ORDER BY D",
        "SELECT +t.TypeID AS S, SUM(t.Quantity), SUM(t.Quantity * t.Price) AS R, MAX(b.AvgBuy) "
        "FROM "
        "qbnav_tWalletTransactions t" +
            avgBuy + " WHERE t.TransactionType = 1 AND " + txWhere +
            " GROUP BY S ORDER BY R DESC LIMIT 10",
    };
}

void BM_HistoryRawQueries(benchmark::State& state) {
    // Makes sure the database exists and is filled before the raw connection opens its path, also
    // when this benchmark runs alone.
    Bench();
    RawDb raw(Bench().Path());
    const std::vector<std::string> queries = RawQueries(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(RunAll(raw, queries));
    Label(state);
}
BENCHMARK(BM_HistoryRawQueries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(OnceInTests);

} // namespace
