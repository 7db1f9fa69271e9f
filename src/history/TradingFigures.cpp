/*
 * Turns the stored wallet transactions and journal rows into trading figures, per day and per item
 * type. The small helpers build pieces of SQL for the owner, the period and the average buy price,
 * and the two public functions assemble them into queries, so both count the same trades and cost
 * a sale the same way. The daily figures come from two queries merged in memory by day, and a
 * day's profit is complete after both have been read.
 */
#include "history/TradingFigures.h"

#include "platform/Database.h"
#include "shell/DBUtil.h"
#include "shell/Schema.h"

#include <cmath>
#include <map>

namespace history {

namespace {

constexpr int32_t kSell = 1, kBuy = 2;

Money MoneyOf(const Variant& v) {
    return v.IsNull() ? Money() : v.ToMoney();
}

// Whose transactions: a character's own (its personal wallet's trades done
// for itself; those done for the corporation were paid from the
// corporation's wallet and belong there), a corporation's wallet trades, or
// both kinds of everyone.
std::string TransactionScope(const OwnerScope& scope) {
    // The parentheses hold the OR together once the callers join this text to other conditions
    // with AND.
    if (!scope.owner) return "(t.CharOrCorp = 2 OR t.TransactionFor = 1)";
    const std::string id = std::to_string(scope.owner->id);
    if (scope.owner->kind == OwnerKind::Corporation) return "t.CharOrCorp = 2 AND t.corpID = " + id;
    return "t.CharOrCorp = 1 AND t.TransactionFor = 1 AND t.CharacterID = " + id;
}

// Unlike TransactionScope, this text brings its own leading AND, or is empty for everyone, so it
// has to follow an existing condition.
std::string JournalScope(const OwnerScope& scope) {
    if (!scope.owner) return "";
    const std::string id = std::to_string(scope.owner->id);
    if (scope.owner->kind == OwnerKind::Corporation)
        return " AND j.CharOrCorp = 2 AND j.corpID = " + id;
    return " AND j.CharOrCorp = 1 AND j.characterID = " + id;
}

// The bound is inclusive; without a start the text is empty and rows of all dates count.
std::string Since(const Period& period, const std::string& column) {
    return period.since ? " AND " + column + " >= " + SQLDateTime(*period.since, true) : "";
}

// The counted transactions of the scope and period ("t").
std::string TransactionRows(const OwnerScope& scope, const Period& period) {
    return "t.WTIgnore = 0 AND " + TransactionScope(scope) + Since(period, "t.TransactionDateTime");
}

// The average buy price of each type over the same rows, joined as "b".
// Grouped by +TypeID, a value rather than the column, so that a short period
// reads its rows by the date index instead of every row by the type index.
std::string AverageBuyJoin(const OwnerScope& scope, const Period& period) {
    // The average is weighted by quantity: 10 units at 5 and 30 at 9 give 320 / 40 = 8. Quantity >
    // 0 keeps the divisor above zero. Purchases made after a sale count too, as long as they lie
    // in the period. The left join keeps trades of types without a purchase, with AvgBuy null.
    return " LEFT JOIN (SELECT +t.TypeID AS BuyType, SUM(t.Quantity * t.Price) / SUM(t.Quantity) "
           "AS AvgBuy FROM " +
           schema::Table("tWalletTransactions") +
           " t WHERE t.TransactionType = " + std::to_string(kBuy) + " AND t.Quantity > 0 AND " +
           TransactionRows(scope, period) + " GROUP BY BuyType) b ON b.BuyType = t.TypeID";
}

// Stored dates read as "yyyy-mm-dd hh:nn:ss" on every engine: the day is
// the first ten characters.
std::string DayOf(const std::string& column) {
    return "SUBSTR(CAST(" + column + " AS TEXT), 1, 10)";
}

DateTime DayFrom(const Variant& v) {
    return DateTime::Parse(v.ToString().substr(0, 10));
}

} // namespace

std::vector<DayFigures> DailyFigures(db::Connection& con, const OwnerScope& scope,
                                     const Period& period) {
    std::map<long, DayFigures> days;
    // Finds or creates the day's entry, so a day with fees but no trades still appears, with zero
    // sales. The map's order by day number gives the result its oldest-first order, whichever
    // query added the day.
    auto dayOf = [&](const Variant& v) -> DayFigures& {
        const DateTime day = DayFrom(v);
        DayFigures& d = days[day.DayNumber()];
        d.day = day;
        return d;
    };
    const std::string sell = std::to_string(kSell), buy = std::to_string(kBuy);
    // With an average buy price of 8, a sale of 10 units at 12 adds 40 to Earned; a sale without
    // an average adds 0 there but still counts in Sales.
    auto rs = con.OpenRecordset(
        "SELECT " + DayOf("t.TransactionDateTime") +
        " AS TradeDay, SUM(CASE WHEN t.TransactionType = " + sell +
        " THEN t.Quantity * t.Price ELSE 0 END) AS Sales, SUM(CASE WHEN t.TransactionType = " +
        buy +
        " THEN t.Quantity * t.Price ELSE 0 END) AS Purchases, SUM(CASE WHEN t.TransactionType = " +
        sell +
        " AND b.AvgBuy IS NOT NULL THEN t.Quantity * (t.Price - b.AvgBuy) ELSE 0 END) AS Earned "
        "FROM " +
        schema::Table("tWalletTransactions") + " t" + AverageBuyJoin(scope, period) + " WHERE " +
        TransactionRows(scope, period) + " GROUP BY TradeDay ORDER BY TradeDay;");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        DayFigures& d = dayOf(rs->Field(0));
        d.sales = MoneyOf(rs->Field(1));
        d.purchases = MoneyOf(rs->Field(2));
        // Still before fees and tax, which the second query brings.
        d.profit = MoneyOf(rs->Field(3));
    }
    rs->Close();

    const std::string fee = std::to_string(kRefBrokersFee),
                      tax = std::to_string(kRefTransactionTax);
    // fees and tax are debits: negative amounts
    rs = con.OpenRecordset(
        "SELECT " + DayOf("j.journalDateTime") + " AS FeeDay, SUM(CASE WHEN j.refTypeID = " + fee +
        " THEN 0 - j.amount ELSE 0 END) AS BrokerFees, SUM(CASE WHEN "
        "j.refTypeID = " +
        tax + " THEN 0 - j.amount ELSE 0 END) AS SalesTax FROM " + schema::Table("tWalletJournal") +
        " j WHERE j.refTypeID IN (" + fee + ", " + tax + ")" + JournalScope(scope) +
        Since(period, "j.journalDateTime") + " GROUP BY FeeDay ORDER BY FeeDay;");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        DayFigures& d = dayOf(rs->Field(0));
        d.brokerFees = MoneyOf(rs->Field(1));
        d.salesTax = MoneyOf(rs->Field(2));
    }
    rs->Close();

    std::vector<DayFigures> out;
    out.reserve(days.size());
    for (auto& [number, d] : days) {
        // Has to wait until both queries are read: 40 earned with 3 in fees and 2 in tax leaves
        // 35. A day with fees alone ends with a negative profit.
        d.profit = d.profit - d.brokerFees - d.salesTax;
        out.push_back(d);
    }
    return out;
}

std::vector<ItemFigures> TopItems(db::Connection& con, const OwnerScope& scope,
                                  const Period& period, size_t limit) {
    // All rows of a type carry the same joined average, so MAX merely picks it out of the group.
    // The type id breaks ties in revenue, which keeps the order, and the cut made by LIMIT,
    // repeatable.
    auto rs = con.OpenRecordset(
        "SELECT +t.TypeID AS SoldType, MAX(i.typeName) AS TypeName, SUM(t.Quantity) AS Units, "
        "SUM(t.Quantity * t.Price) AS Revenue, MAX(b.AvgBuy) AS AvgBuy FROM " +
        schema::Table("tWalletTransactions") + " t" + AverageBuyJoin(scope, period) +
        " LEFT JOIN invTypes i ON i.typeID = t.TypeID WHERE t.TransactionType = " +
        std::to_string(kSell) + " AND " + TransactionRows(scope, period) +
        " GROUP BY SoldType ORDER BY Revenue DESC, SoldType" +
        (limit ? " LIMIT " + std::to_string(limit) : std::string()) + ";");
    std::vector<ItemFigures> items;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        ItemFigures f;
        f.typeID = rs->Field(0).IsNull() ? 0 : rs->Field(0).ToLong();
        f.name = TrimBlanks(rs->Field(1).ToStringOrEmpty());
        if (f.name.empty()) f.name = "Type " + std::to_string(f.typeID);
        f.unitsSold = rs->Field(2).IsNull() ? 0 : std::llround(rs->Field(2).ToDouble());
        f.revenue = MoneyOf(rs->Field(3));
        // A null average leaves the cost unset, so Margin gives none instead of passing the whole
        // revenue off as margin. With 5 units sold and an average of 8 the cost is 40.
        if (!rs->Field(4).IsNull())
            f.cost = Money::FromDouble(rs->Field(4).ToDouble() * static_cast<double>(f.unitsSold));
        items.push_back(std::move(f));
    }
    rs->Close();
    return items;
}

} // namespace history
