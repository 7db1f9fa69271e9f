// The statistics of cEVEWalletTransactions over the stored transactions: each
// answer is one statement over the table (the median two, the standard
// deviation three), and each operation logs and swallows its own errors.
#include "wallet/cEVEWalletTransactions.h"

#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"

#include <cmath>

namespace {

// Plain decimal digits with a minus sign where needed and no group separators, so the text can go
// straight into a statement.
std::string Digits(int32_t value) {
    return std::to_string(value);
}

// The caller's filter joined to the rows with the WTIgnore value asked for;
// never empty, so every condition ends with it.
std::string IgnoreCondition(const std::string& filter, int32_t ignoreValue) {
    // "CharOrCorp = 1" with ignoreValue 0 becomes "CharOrCorp = 1 AND WTIgnore = 0", and an empty
    // filter gives "WTIgnore = 0" alone. The filter is put in without parentheses, and AND binds
    // before OR, so a filter made of alternatives has to bring its own.
    const std::string ignore = "WTIgnore = " + Digits(ignoreValue);
    // A filter of spaces and tabs counts as empty; otherwise the condition would start with a
    // stray AND.
    if (filter.find_first_not_of(" \t") == std::string::npos) return ignore;
    return filter + " AND " + ignore;
}

// From the start of the day `days` days before today; nothing for -1.
std::string DateCondition(int32_t days) {
    // The text starts with AND and so can only follow a condition that is not empty. 0 is a real
    // value meaning since the start of today; only -1 lifts the limit.
    if (days == -1) return "";
    return " AND transactionDateTime >= " + SQLDateTime(DaysBack(days, platform::Now()), true);
}

// A key or type of -1 leaves out an optional part of a condition; a required
// part is written as given, and -1 then matches no row.
enum class Part { Optional, Required };

// keyColumn = key AND transactionType = type AND the ignore condition, without WHERE.
std::string Condition(const char* keyColumn, int32_t key, Part keyRule, int32_t type, Part typeRule,
                      const std::string& filter, int32_t ignoreValue) {
    // Each part put in front ends with AND, which holds together because the ignore condition
    // always follows. Key 34 on typeID with type -1, both optional, and ignoreValue 0 gives
    // "typeID = 34 AND WTIgnore = 0". With the type required it gives "typeID = 34 AND
    // transactionType = -1 AND WTIgnore = 0".
    std::string sql;
    if (keyRule == Part::Required || key != -1)
        sql += std::string(keyColumn) + " = " + Digits(key) + " AND ";
    if (typeRule == Part::Required || type != -1)
        sql += "transactionType = " + Digits(type) + " AND ";
    return sql + IgnoreCondition(filter, ignoreValue);
}

// Key and type both optional, then the date condition.
std::string BothOptional(const char* keyColumn, int32_t key, int32_t type,
                         const std::string& filter, int32_t days, int32_t ignoreValue) {
    // The date condition goes last because it begins with AND.
    return Condition(keyColumn, key, Part::Optional, type, Part::Optional, filter, ignoreValue) +
           DateCondition(days);
}

// The item optional, the type required, then the date condition.
std::string TypeRequired(int32_t typeID, int32_t type, const std::string& filter, int32_t days,
                         int32_t ignoreValue) {
    // The column is fixed to typeID here, so a statistic of this kind cannot be taken over groups
    // by changing its keyColumn.
    return Condition("typeID", typeID, Part::Optional, type, Part::Required, filter, ignoreValue) +
           DateCondition(days);
}

// The key required, the type optional; no date condition (callers add it where they take days).
std::string KeyRequired(const char* keyColumn, int32_t key, int32_t type, const std::string& filter,
                        int32_t ignoreValue) {
    return Condition(keyColumn, key, Part::Required, type, Part::Optional, filter, ignoreValue);
}

// select + table + " WHERE " + condition + tail.
std::string Statement(const std::string& select, const std::string& condition,
                      const std::string& tail = ";") {
    // select has to end with "FROM " and its space. A tail given by the caller replaces the
    // default one, so it must bring its own semicolon.
    return select + cEVEWalletTransaction::TableName() + " WHERE " + condition + tail;
}

// The first row's field, Null when there is no row.
Variant FirstField(db::Connection& con, const std::string& sql, const char* field) {
    // An aggregate without GROUP BY returns one row even when nothing matches, with Null for a
    // sum, while a TOP 1 query returns no row at all. Both cases come out as Null here, so the
    // callers need only one test.
    auto rs = con.OpenRecordset(sql);
    Variant value = rs->IsEOF() ? Variant() : rs->Field(field);
    rs->Close();
    return value;
}

// The operations' handler: a failure is logged as event 1001 with the trace
// name and gives the neutral result (0, or no recordset).
template <class Body> auto Guarded(const char* traceName, Body body) -> decltype(body()) {
    // The neutral result is the value-initialised return type: zero Money, 0 or a null pointer.
    // The caller cannot tell a failure from a true zero except by the log. The body must return
    // one single type, as the return type is taken from it.
    try {
        return body();
    } catch (const std::exception& e) {
        Log().LogError(traceName, e);
        return decltype(body())();
    }
}

// One money field of a statement's first row; Null reads as 0.
Money MoneyQuery(db::Connection& con, const char* traceName, const std::string& sql,
                 const char* field) {
    return Guarded(traceName, [&] {
        // Query and conversion both run inside the guard, so an error in either is logged under
        // the statistic's name.
        const Variant v = FirstField(con, sql, field);
        return v.IsNull() ? Money() : v.ToMoney();
    });
}

// One 32-bit field of a statement's first row; Null reads as 0.
int32_t LongQuery(db::Connection& con, const char* traceName, const std::string& sql,
                  const char* field) {
    return Guarded(traceName, [&] {
        const Variant v = FirstField(con, sql, field);
        return v.IsNull() ? int32_t{0} : v.ToLong();
    });
}

std::unique_ptr<db::Recordset> RecordsetQuery(db::Connection& con, const char* traceName,
                                              const std::string& sql) {
    // Only the opening is guarded. Errors while the caller moves through the rows reach the
    // caller, and a null result has to be checked for first.
    return Guarded(traceName, [&] { return con.OpenRecordset(sql); });
}

// A top list by one column: the rows per value and their turnover, largest first.
std::string TopStatement(const std::string& column, const std::string& countName,
                         int32_t transactionType, int32_t N, const std::string& filter,
                         int32_t ignoreValue) {
    // The type is optional here: -1 leaves it out, so buys and sells are then ranked together.
    const std::string where = transactionType == -1
                                  ? " WHERE " + IgnoreCondition(filter, ignoreValue)
                                  : " WHERE transactionType = " + Digits(transactionType) +
                                        " AND " + IgnoreCondition(filter, ignoreValue);
    // Two rows of one item, 5 pieces at 10 and 1 piece at 20, give a count of 2 and a Total of 70.
    // The count is of transactions, not pieces. Because prices are stored without a sign, the
    // turnover grows with buys and sells alike. COUNT of a column passes over Null, so a group of
    // Null values would show a count of 0 beside its turnover.
    return "SELECT TOP " + Digits(N) + " " + column + ", COUNT(" + column + ") AS " + countName +
           ", SUM(price * quantity) AS Total FROM " + cEVEWalletTransaction::TableName() + where +
           " GROUP BY " + column + " ORDER BY SUM(price * quantity) DESC;";
}

// The number of distinct values of a column.
std::string DistinctStatement(const std::string& column, int32_t transactionType,
                              int32_t characterID, const std::string& filter, int32_t ignoreValue) {
    // The inner SELECT reduces the rows to one per value and the outer one counts them: items 34,
    // 34 and 35 give 2. A Null value is kept by DISTINCT but not counted by COUNT.
    std::string sql = "SELECT COUNT(" + column + ") AS RecCount FROM (SELECT DISTINCT " + column +
                      " FROM " + cEVEWalletTransaction::TableName();
    // "1=1" is true for each row and only gives the parts that follow a WHERE to join with AND.
    sql += transactionType == -1 ? " WHERE 1=1"
                                 : " WHERE transactionType = " + Digits(transactionType);
    // A negative character leaves the condition out, not just -1; 0 is looked for as a value.
    if (characterID >= 0) sql += " AND characterID = " + Digits(characterID);
    return sql + " AND " + IgnoreCondition(filter, ignoreValue) + ");";
}

// One statistic of the single-answer kind: its statement is the head, the
// table, the condition its kind of key gives, and the tail.
enum class Where {
    BothOptional,     // key and type optional, then the date condition
    TypeRequired,     // the item optional, the type required, then the date condition
    KeyRequiredSince, // the key required, the type optional, then the date condition
    KeyRequired,      // the key required, the type optional, no date condition
};

// Holds only pointers to text, which works because the entries below are built from string
// literals. StatisticStatement makes the SQL from an entry, and field names the column that is
// then read from the first row.
struct Statistic {
    const char* trace;     // "cEVEWalletTransactions:GetWTItemTotal->"
    const char* select;    // the statement up to FROM
    const char* keyColumn; // typeID or groupID
    Where where;
    // Empty for the statistics returned as recordsets, where the caller reads the columns itself.
    const char* field; // the column of the answer
    const char* tail = ";";
};

// Adjacent literals are joined at compile time, so the trace names are constants that need no
// storage of their own at run time.
#define TARNFETCH_WT_TRACE(name) "cEVEWalletTransactions:" name "->"
// A sum without direction: selling 10 at 5 and buying 10 at 4 gives 90 with both types included,
// not a profit of 10. A caller who wants the difference has to ask for each type separately.
const Statistic kItemTotal{TARNFETCH_WT_TRACE("GetWTItemTotal"),
                           "SELECT SUM(quantity * price) AS Total FROM ", "typeID",
                           Where::BothOptional, "Total"};
// Adds up pieces: transactions of 5 and 7 pieces give 12. GetWTItemPriceSTDev uses this as its n.
const Statistic kItemCount{TARNFETCH_WT_TRACE("GetWTItemCount"),
                           "SELECT SUM(quantity) AS Amount FROM ", "typeID", Where::BothOptional,
                           "Amount"};
// Counts transactions: the same two transactions of 5 and 7 pieces give 2.
const Statistic kItemTransactionCount{TARNFETCH_WT_TRACE("GetWTItemTransactionCount"),
                                      "SELECT COUNT(quantity) AS Amount FROM ", "typeID",
                                      Where::BothOptional, "Amount"};
// The average per piece: 10 pieces at 5 and 90 at 6 give 590 / 100 = 5.9. With no matching rows
// both sums are Null, so the quotient is Null and the answer 0.
const Statistic kItemPriceAverageItem{
    TARNFETCH_WT_TRACE("GetWTItemPriceAverageItem"),
    "SELECT (SUM(price * quantity) / SUM(quantity)) AS ItemPrice FROM ", "typeID",
    Where::BothOptional, "ItemPrice"};
// The average per transaction, whatever the quantity: the same 10 pieces at 5 and 90 at 6 give
// 5.5.
const Statistic kItemPriceAverageTrans{TARNFETCH_WT_TRACE("GetWTItemPriceAverageTrans"),
                                       "SELECT AVG(price) AS ItemPrice FROM ", "typeID",
                                       Where::BothOptional, "ItemPrice"};
// The count of pieces again, keyed by the group that was stored with the transaction at its save.
const Statistic kItemGroupCount{TARNFETCH_WT_TRACE("GetWTItemGroupCount"),
                                "SELECT SUM(quantity) AS Amount FROM ", "groupID",
                                Where::BothOptional, "Amount"};
// The type is required, so a call with -1 matches nothing and answers 0 instead of the highest
// price over buys and sells. The item stays optional: -1 takes the highest price of all items.
const Statistic kItemPriceHigh{TARNFETCH_WT_TRACE("GetWTItemPriceHigh"),
                               "SELECT MAX(price) AS ItemPrice FROM ", "typeID",
                               Where::TypeRequired, "ItemPrice"};
const Statistic kItemPriceLow{TARNFETCH_WT_TRACE("GetWTItemPriceLow"),
                              "SELECT MIN(price) AS ItemPrice FROM ", "typeID", Where::TypeRequired,
                              "ItemPrice"};
// Newest first and cut to one row, so the answer is the price of the latest transaction. Without
// the ORDER BY the row that TOP 1 picks would be arbitrary. This query gives no row when nothing
// matches, which FirstField reads as Null and the caller gets as 0.
const Statistic kItemPriceLast{TARNFETCH_WT_TRACE("GetWTItemPriceLast"),
                               "SELECT TOP 1 price AS ItemPrice FROM ",
                               "typeID",
                               Where::TypeRequired,
                               "ItemPrice",
                               " ORDER BY transactionDateTime DESC;"};
// The database computes this one as the population deviation, with each transaction counted once.
// Prices 10 and 14 give 2, while GetWTItemPriceSTDev gives about 2.83 for one piece at each price.
// The item is required, so -1 answers 0.
const Statistic kItemPriceSTDevP{TARNFETCH_WT_TRACE("GetWTItemPriceSTDevP"),
                                 "SELECT STDEVP(price) AS ItemPrice FROM ", "typeID",
                                 Where::KeyRequiredSince, "ItemPrice"};
// The group is required and there is no date limit, so the total covers the whole stored history
// that passes the filter.
const Statistic kItemGroupTotal{TARNFETCH_WT_TRACE("GetWTItemGroupTotal"),
                                "SELECT SUM(quantity * price) AS Total FROM ", "groupID",
                                Where::KeyRequired, "Total"};
// Gives a row per character name with its total; names are the grouping key, so rows saved under
// an old and a new name of one character stay apart. The tail carries the grouping and the closing
// semicolon.
const Statistic kItemTotalByChar{TARNFETCH_WT_TRACE("GetWTItemTotalByCharRS"),
                                 "SELECT SUM(quantity * price) AS Total, characterName FROM ",
                                 "typeID",
                                 Where::KeyRequired,
                                 "",
                                 " GROUP BY characterName;"};
// The same split by character name for an item group in place of one item.
const Statistic kItemGroupTotalByChar{TARNFETCH_WT_TRACE("GetWTItemGroupTotalByCharRS"),
                                      "SELECT SUM(quantity * price) AS Total, characterName FROM ",
                                      "groupID",
                                      Where::KeyRequired,
                                      "",
                                      " GROUP BY characterName;"};

// The statement of a statistic; days plays no part for Where::KeyRequired.
std::string StatisticStatement(const Statistic& s, int32_t key, int32_t type,
                               const std::string& filter, int32_t days, int32_t ignoreValue) {
    // Stays empty if no case matches, and the statement would then have nothing after WHERE. A
    // kind added to Where therefore needs its case here.
    std::string condition;
    switch (s.where) {
    case Where::BothOptional:
        condition = BothOptional(s.keyColumn, key, type, filter, days, ignoreValue);
        break;
    case Where::TypeRequired:
        // The column is not passed on because TypeRequired always uses typeID; the three
        // statistics of this kind name that column as well.
        condition = TypeRequired(key, type, filter, days, ignoreValue);
        break;
    case Where::KeyRequiredSince:
        // The only kind that joins the date itself, since KeyRequired leaves it to the caller.
        condition = KeyRequired(s.keyColumn, key, type, filter, ignoreValue) + DateCondition(days);
        break;
    case Where::KeyRequired:
        condition = KeyRequired(s.keyColumn, key, type, filter, ignoreValue);
        break;
    }
    return Statement(s.select, condition, s.tail);
}

// A statistic over the rows since `days` (traced with its arguments) ...
Money MoneyStatistic(db::Connection& con, const Statistic& s, int32_t key, int32_t type,
                     const std::string& filter, int32_t days, int32_t ignoreValue) {
    Log().Trace(s.trace, key, type, filter, days, ignoreValue);
    // The same name serves the trace and the error log, so a failure can be matched to its call.
    return MoneyQuery(con, s.trace, StatisticStatement(s, key, type, filter, days, ignoreValue),
                      s.field);
}
int32_t LongStatistic(db::Connection& con, const Statistic& s, int32_t key, int32_t type,
                      const std::string& filter, int32_t days, int32_t ignoreValue) {
    Log().Trace(s.trace, key, type, filter, days, ignoreValue);
    return LongQuery(con, s.trace, StatisticStatement(s, key, type, filter, days, ignoreValue),
                     s.field);
}
// ... and over every row (no days).
Money MoneyStatistic(db::Connection& con, const Statistic& s, int32_t key, int32_t type,
                     const std::string& filter, int32_t ignoreValue) {
    // This overload differs from the one above only by the missing days. A call that drops that
    // argument by mistake still compiles and then runs over all dates.
    Log().Trace(s.trace, key, type, filter, ignoreValue);
    // -1 means no date limit. Statistics of the kind KeyRequired do not look at it, but one of
    // another kind called this way would cover all rows.
    return MoneyQuery(con, s.trace, StatisticStatement(s, key, type, filter, -1, ignoreValue),
                      s.field);
}
std::unique_ptr<db::Recordset> RecordsetStatistic(db::Connection& con, const Statistic& s,
                                                  int32_t key, int32_t type,
                                                  const std::string& filter, int32_t ignoreValue) {
    // The statement is run at once and the open recordset goes to the caller, who owns it. On
    // failure it is null.
    Log().Trace(s.trace, key, type, filter, ignoreValue);
    return RecordsetQuery(con, s.trace, StatisticStatement(s, key, type, filter, -1, ignoreValue));
}

// The top lists and the distinct counts: the column they are over.
struct TopList {
    // These three texts become the trace name, the grouped column and the alias of the count. The
    // callers read the result by the last two names and by Total.
    const char* trace;
    const char* column;
    const char* countName;
};
// Each list yields three columns; this one gives typeID, TypeIDCount and Total. Renaming an alias
// changes what the reader of the recordset has to ask for.
const TopList kItemTop{TARNFETCH_WT_TRACE("GetWTItemTopRS"), "typeID", "TypeIDCount"};
const TopList kGroupTop{TARNFETCH_WT_TRACE("GetWTGroupTopRS"), "groupID", "GroupIDCount"};
// Region and solar system were worked out from the station when the transaction was saved, so
// these lists need no join with the static tables.
const TopList kRegionTop{TARNFETCH_WT_TRACE("GetWTRegionTopRS"), "regionID", "RegionIDCount"};
const TopList kSolarSystemTop{TARNFETCH_WT_TRACE("GetWTSolarSystemTopRS"), "solarSystemID",
                              "SolarSystemIDCount"};
const TopList kStationTop{TARNFETCH_WT_TRACE("GetWTStationTopRS"), "stationID", "StationIDCount"};
// Grouped by the client's name and not by ClientID, so clients are told apart only by the stored
// text.
const TopList kCustomerTop{TARNFETCH_WT_TRACE("GetWTCustomerTopRS"), "clientName", "ClientCount"};

std::unique_ptr<db::Recordset> Top(db::Connection& con, const TopList& list,
                                   int32_t transactionType, int32_t N, const std::string& filter,
                                   int32_t ignoreValue) {
    Log().Trace(list.trace, transactionType, N, filter, ignoreValue);
    // N is written into TOP as given, so it has to be a count the database accepts; a refused
    // statement is logged and gives null.
    return RecordsetQuery(
        con, list.trace,
        TopStatement(list.column, list.countName, transactionType, N, filter, ignoreValue));
}

// One function serves items and groups, since only the column and the trace name differ. An error
// is logged and reads as 0 distinct values.
int32_t Distinct(db::Connection& con, const char* trace, const char* column,
                 int32_t transactionType, int32_t characterID, const std::string& filter,
                 int32_t ignoreValue) {
    Log().Trace(trace, transactionType, characterID, filter, ignoreValue);
    return LongQuery(con, trace,
                     DistinctStatement(column, transactionType, characterID, filter, ignoreValue),
                     "RecCount");
}
#undef TARNFETCH_WT_TRACE

} // namespace

// typeID and transactionType can each be -1 to take all items or both directions. A days value of
// -1 takes all dates, and ignoreValue picks the rows whose WTIgnore equals it, so one call never
// mixes ignored and other rows.
Money cEVEWalletTransactions::GetWTItemTotal(int32_t typeID, int32_t transactionType,
                                             const std::string& filter, int32_t days,
                                             int32_t ignoreValue) {
    return MoneyStatistic(con_, kItemTotal, typeID, transactionType, filter, days, ignoreValue);
}

int32_t cEVEWalletTransactions::GetWTItemCount(int32_t typeID, int32_t transactionType,
                                               const std::string& filter, int32_t days,
                                               int32_t ignoreValue) {
    return LongStatistic(con_, kItemCount, typeID, transactionType, filter, days, ignoreValue);
}

int32_t cEVEWalletTransactions::GetWTItemTransactionCount(int32_t typeID, int32_t transactionType,
                                                          const std::string& filter, int32_t days,
                                                          int32_t ignoreValue) {
    return LongStatistic(con_, kItemTransactionCount, typeID, transactionType, filter, days,
                         ignoreValue);
}

// Weighted by quantity; GetWTItemPriceSTDev takes its mean from here, so a change of the formula
// changes that result too.
Money cEVEWalletTransactions::GetWTItemPriceAverageItem(int32_t typeID, int32_t transactionType,
                                                        const std::string& filter, int32_t days,
                                                        int32_t ignoreValue) {
    return MoneyStatistic(con_, kItemPriceAverageItem, typeID, transactionType, filter, days,
                          ignoreValue);
}

Money cEVEWalletTransactions::GetWTItemPriceAverageTrans(int32_t typeID, int32_t transactionType,
                                                         const std::string& filter, int32_t days,
                                                         int32_t ignoreValue) {
    return MoneyStatistic(con_, kItemPriceAverageTrans, typeID, transactionType, filter, days,
                          ignoreValue);
}

int32_t cEVEWalletTransactions::GetWTItemGroupCount(int32_t groupID, int32_t transactionType,
                                                    const std::string& filter, int32_t days,
                                                    int32_t ignoreValue) {
    return LongStatistic(con_, kItemGroupCount, groupID, transactionType, filter, days,
                         ignoreValue);
}

// The direction has to be given: -1 is not a wildcard for the highest, lowest and last price.
Money cEVEWalletTransactions::GetWTItemPriceHigh(int32_t typeID, int32_t transactionType,
                                                 const std::string& filter, int32_t days,
                                                 int32_t ignoreValue) {
    return MoneyStatistic(con_, kItemPriceHigh, typeID, transactionType, filter, days, ignoreValue);
}

Money cEVEWalletTransactions::GetWTItemPriceLow(int32_t typeID, int32_t transactionType,
                                                const std::string& filter, int32_t days,
                                                int32_t ignoreValue) {
    return MoneyStatistic(con_, kItemPriceLow, typeID, transactionType, filter, days, ignoreValue);
}

Money cEVEWalletTransactions::GetWTItemPriceLast(int32_t typeID, int32_t transactionType,
                                                 const std::string& filter, int32_t days,
                                                 int32_t ignoreValue) {
    return MoneyStatistic(con_, kItemPriceLast, typeID, transactionType, filter, days, ignoreValue);
}

// Computed by the database in one statement, unlike GetWTItemPriceSTDev, which walks the rows
// itself and uses the total quantity.
Money cEVEWalletTransactions::GetWTItemPriceSTDevP(int32_t typeID, int32_t transactionType,
                                                   const std::string& filter, int32_t days,
                                                   int32_t ignoreValue) {
    return MoneyStatistic(con_, kItemPriceSTDevP, typeID, transactionType, filter, days,
                          ignoreValue);
}

// Takes no days, which selects the overload without a date limit.
Money cEVEWalletTransactions::GetWTItemGroupTotal(int32_t groupID, int32_t transactionType,
                                                  const std::string& filter, int32_t ignoreValue) {
    return MoneyStatistic(con_, kItemGroupTotal, groupID, transactionType, filter, ignoreValue);
}

Money cEVEWalletTransactions::GetWTItemPriceMedian(int32_t typeID, int32_t transactionType,
                                                   const std::string& filter, int32_t days,
                                                   int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemPriceMedian->";
    Log().Trace(kName, typeID, transactionType, filter, days, ignoreValue);
    return Guarded(kName, [&] {
        // GetMedian takes the bare condition and puts its own statements together, so no WHERE is
        // passed. It works in double, and the result is converted to Money inside the guard, so a
        // failure there is also logged and answered with 0.
        return Money::FromDouble(
            GetMedian(cEVEWalletTransaction::TableName(), "price", con_,
                      BothOptional("typeID", typeID, transactionType, filter, days, ignoreValue)));
    });
}

Money cEVEWalletTransactions::GetWTItemPriceSTDev(int32_t typeID, int32_t transactionType,
                                                  const std::string& filter, int32_t days,
                                                  int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemPriceSTDev->";
    Log().Trace(kName, typeID, transactionType, filter, days, ignoreValue);
    // Written out instead of using Guarded because an overflow is answered without a log entry.
    try {
        // the mean is weighted by quantity, and n is the total quantity
        const Money mean =
            GetWTItemPriceAverageItem(typeID, transactionType, filter, days, ignoreValue);
        // Has to use the same arguments as the mean, so that both describe the same rows. With no
        // rows it is 0, which the test before the division catches.
        const int32_t n = GetWTItemCount(typeID, transactionType, filter, days, ignoreValue);
        // The item is required in this statement although the mean and n accept -1. With typeID -1
        // no row is read, the sum stays zero and the answer is 0.
        auto rs = con_.OpenRecordset(
            Statement("SELECT price AS ItemPrice FROM ",
                      KeyRequired("typeID", typeID, transactionType, filter, ignoreValue) +
                          DateCondition(days)));
        // summed in the money type: a sum beyond its range is an overflow error
        Money sum;
        for (; !rs->IsEOF(); rs->MoveNext()) {
            // The difference is taken in Money, so it is exact in that type; only the squaring is
            // done in double.
            const double deviation = (rs->Field("ItemPrice").ToMoney() - mean).ToDouble();
            sum += Money::FromDouble(deviation * deviation);
        }
        rs->Close();
        // One piece each at 10 and 14 gives a mean of 12, squared deviations of 4 + 4 = 8 and n =
        // 2, so the result is the root of 8 / 1, about 2.83. The test on n keeps the divisor n - 1
        // from being zero; a sum of zero means equal prices or no rows.
        if (sum > Money() && n >= 2)
            return Money::FromDouble(std::sqrt(sum.ToDouble() / static_cast<double>(n - 1)));
        return Money();
    } catch (const RuntimeError& e) {
        // The error number is read from RuntimeError, so this handler stands before the general
        // one. Squares of large deviations can leave the range of Money; that case gives 0
        // quietly, while other errors are logged.
        if (e.Number() != errnum::DbNumericOverflow) Log().LogError(kName, e);
        return Money();
    } catch (const std::exception& e) {
        Log().LogError(kName, e);
        return Money();
    }
}

// Answers how many different items were traded. transactionType -1 covers both directions and a
// negative characterID covers all characters; here the character is a parameter and need not be
// put into the filter.
int32_t cEVEWalletTransactions::GetWTItemCountDistinct(int32_t transactionType, int32_t characterID,
                                                       const std::string& filter,
                                                       int32_t ignoreValue) {
    return Distinct(con_, "cEVEWalletTransactions:GetWTItemCountDistinct->", "typeID",
                    transactionType, characterID, filter, ignoreValue);
}

// Counts groups instead of items: three items of one group count as 1.
int32_t cEVEWalletTransactions::GetWTItemGroupCountDistinct(int32_t transactionType,
                                                            int32_t characterID,
                                                            const std::string& filter,
                                                            int32_t ignoreValue) {
    return Distinct(con_, "cEVEWalletTransactions:GetWTItemGroupCountDistinct->", "groupID",
                    transactionType, characterID, filter, ignoreValue);
}

// The item must be given, as -1 matches no row and leaves the recordset empty. An empty recordset
// means nothing was found, a null one that the query failed.
std::unique_ptr<db::Recordset>
cEVEWalletTransactions::GetWTItemTotalByCharRS(int32_t typeID, int32_t transactionType,
                                               const std::string& filter, int32_t ignoreValue) {
    return RecordsetStatistic(con_, kItemTotalByChar, typeID, transactionType, filter, ignoreValue);
}

// groupID is required in the same way. The rows come in no set order, since the statement has no
// ORDER BY.
std::unique_ptr<db::Recordset> cEVEWalletTransactions::GetWTItemGroupTotalByCharRS(
    int32_t groupID, int32_t transactionType, const std::string& filter, int32_t ignoreValue) {
    return RecordsetStatistic(con_, kItemGroupTotalByChar, groupID, transactionType, filter,
                              ignoreValue);
}

// Ranks by turnover and not by the number of transactions: one sale worth 1000 stands above 50
// sales worth 10 each.
std::unique_ptr<db::Recordset> cEVEWalletTransactions::GetWTItemTopRS(int32_t transactionType,
                                                                      int32_t N,
                                                                      const std::string& filter,
                                                                      int32_t ignoreValue) {
    return Top(con_, kItemTop, transactionType, N, filter, ignoreValue);
}

std::unique_ptr<db::Recordset> cEVEWalletTransactions::GetWTGroupTopRS(int32_t transactionType,
                                                                       int32_t N,
                                                                       const std::string& filter,
                                                                       int32_t ignoreValue) {
    return Top(con_, kGroupTop, transactionType, N, filter, ignoreValue);
}

// The rows carry only the regionID; the name has to be looked up by whoever shows the list.
std::unique_ptr<db::Recordset> cEVEWalletTransactions::GetWTRegionTopRS(int32_t transactionType,
                                                                        int32_t N,
                                                                        const std::string& filter,
                                                                        int32_t ignoreValue) {
    return Top(con_, kRegionTop, transactionType, N, filter, ignoreValue);
}

std::unique_ptr<db::Recordset>
cEVEWalletTransactions::GetWTSolarSystemTopRS(int32_t transactionType, int32_t N,
                                              const std::string& filter, int32_t ignoreValue) {
    return Top(con_, kSolarSystemTop, transactionType, N, filter, ignoreValue);
}

// The station ID may be a player structure beyond 32 bits, so the column has to be read as a
// 64-bit value.
std::unique_ptr<db::Recordset> cEVEWalletTransactions::GetWTStationTopRS(int32_t transactionType,
                                                                         int32_t N,
                                                                         const std::string& filter,
                                                                         int32_t ignoreValue) {
    return Top(con_, kStationTop, transactionType, N, filter, ignoreValue);
}

// With a transactionType the list ranks the clients of that direction alone; with -1 what a client
// bought and sold is added together.
std::unique_ptr<db::Recordset> cEVEWalletTransactions::GetWTCustomerTopRS(int32_t transactionType,
                                                                          int32_t N,
                                                                          const std::string& filter,
                                                                          int32_t ignoreValue) {
    return Top(con_, kCustomerTop, transactionType, N, filter, ignoreValue);
}
