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

std::string Digits(int32_t value) {
    return std::to_string(value);
}

// The caller's filter joined to the rows with the WTIgnore value asked for;
// never empty, so every condition ends with it.
std::string IgnoreCondition(const std::string& filter, int32_t ignoreValue) {
    const std::string ignore = "WTIgnore = " + Digits(ignoreValue);
    if (filter.find_first_not_of(" \t") == std::string::npos) return ignore;
    return filter + " AND " + ignore;
}

// From the start of the day `days` days before today; nothing for -1.
std::string DateCondition(int32_t days) {
    if (days == -1) return "";
    return " AND transactionDateTime >= " + SQLDateTime(DaysBack(days, platform::Now()), true);
}

// A key or type of -1 leaves out an optional part of a condition; a required
// part is written as given, and -1 then matches no row.
enum class Part { Optional, Required };

// keyColumn = key AND transactionType = type AND the ignore condition, without WHERE.
std::string Condition(const char* keyColumn, int32_t key, Part keyRule, int32_t type, Part typeRule,
                      const std::string& filter, int32_t ignoreValue) {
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
    return Condition(keyColumn, key, Part::Optional, type, Part::Optional, filter, ignoreValue) +
           DateCondition(days);
}

// The item optional, the type required, then the date condition.
std::string TypeRequired(int32_t typeID, int32_t type, const std::string& filter, int32_t days,
                         int32_t ignoreValue) {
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
    return select + cEVEWalletTransaction::TableName() + " WHERE " + condition + tail;
}

// The first row's field, Null when there is no row.
Variant FirstField(db::Connection& con, const std::string& sql, const char* field) {
    auto rs = con.OpenRecordset(sql);
    Variant value = rs->IsEOF() ? Variant() : rs->Field(field);
    rs->Close();
    return value;
}

// The operations' handler: a failure is logged as event 1001 with the trace
// name and gives the neutral result (0, or no recordset).
template <class Body> auto Guarded(const char* traceName, Body body) -> decltype(body()) {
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
    return Guarded(traceName, [&] { return con.OpenRecordset(sql); });
}

// A top list by one column: the rows per value and their turnover, largest first.
std::string TopStatement(const std::string& column, const std::string& countName,
                         int32_t transactionType, int32_t N, const std::string& filter,
                         int32_t ignoreValue) {
    const std::string where = transactionType == -1
                                  ? " WHERE " + IgnoreCondition(filter, ignoreValue)
                                  : " WHERE transactionType = " + Digits(transactionType) +
                                        " AND " + IgnoreCondition(filter, ignoreValue);
    return "SELECT TOP " + Digits(N) + " " + column + ", COUNT(" + column + ") AS " + countName +
           ", SUM(price * quantity) AS Total FROM " + cEVEWalletTransaction::TableName() + where +
           " GROUP BY " + column + " ORDER BY SUM(price * quantity) DESC;";
}

// The number of distinct values of a column.
std::string DistinctStatement(const std::string& column, int32_t transactionType,
                              int32_t characterID, const std::string& filter, int32_t ignoreValue) {
    std::string sql = "SELECT COUNT(" + column + ") AS RecCount FROM (SELECT DISTINCT " + column +
                      " FROM " + cEVEWalletTransaction::TableName();
    sql += transactionType == -1 ? " WHERE 1=1"
                                 : " WHERE transactionType = " + Digits(transactionType);
    if (characterID >= 0) sql += " AND characterID = " + Digits(characterID);
    return sql + " AND " + IgnoreCondition(filter, ignoreValue) + ");";
}

} // namespace

Money cEVEWalletTransactions::GetWTItemTotal(int32_t typeID, int32_t transactionType,
                                             const std::string& filter, int32_t days,
                                             int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemTotal->";
    Log().Trace(kName, typeID, transactionType, filter, days, ignoreValue);
    return MoneyQuery(
        con_, kName,
        Statement("SELECT SUM(quantity * price) AS Total FROM ",
                  BothOptional("typeID", typeID, transactionType, filter, days, ignoreValue)),
        "Total");
}

int32_t cEVEWalletTransactions::GetWTItemCount(int32_t typeID, int32_t transactionType,
                                               const std::string& filter, int32_t days,
                                               int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemCount->";
    Log().Trace(kName, typeID, transactionType, filter, days, ignoreValue);
    return LongQuery(
        con_, kName,
        Statement("SELECT SUM(quantity) AS Amount FROM ",
                  BothOptional("typeID", typeID, transactionType, filter, days, ignoreValue)),
        "Amount");
}

int32_t cEVEWalletTransactions::GetWTItemTransactionCount(int32_t typeID, int32_t transactionType,
                                                          const std::string& filter, int32_t days,
                                                          int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemTransactionCount->";
    Log().Trace(kName, typeID, transactionType, filter, days, ignoreValue);
    return LongQuery(
        con_, kName,
        Statement("SELECT COUNT(quantity) AS Amount FROM ",
                  BothOptional("typeID", typeID, transactionType, filter, days, ignoreValue)),
        "Amount");
}

Money cEVEWalletTransactions::GetWTItemPriceAverageItem(int32_t typeID, int32_t transactionType,
                                                        const std::string& filter, int32_t days,
                                                        int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemPriceAverageItem->";
    Log().Trace(kName, typeID, transactionType, filter, days, ignoreValue);
    return MoneyQuery(
        con_, kName,
        Statement("SELECT (SUM(price * quantity) / SUM(quantity)) AS ItemPrice FROM ",
                  BothOptional("typeID", typeID, transactionType, filter, days, ignoreValue)),
        "ItemPrice");
}

Money cEVEWalletTransactions::GetWTItemPriceAverageTrans(int32_t typeID, int32_t transactionType,
                                                         const std::string& filter, int32_t days,
                                                         int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemPriceAverageTrans->";
    Log().Trace(kName, typeID, transactionType, filter, days, ignoreValue);
    return MoneyQuery(
        con_, kName,
        Statement("SELECT AVG(price) AS ItemPrice FROM ",
                  BothOptional("typeID", typeID, transactionType, filter, days, ignoreValue)),
        "ItemPrice");
}

int32_t cEVEWalletTransactions::GetWTItemGroupCount(int32_t groupID, int32_t transactionType,
                                                    const std::string& filter, int32_t days,
                                                    int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemGroupCount->";
    Log().Trace(kName, groupID, transactionType, filter, days, ignoreValue);
    return LongQuery(
        con_, kName,
        Statement("SELECT SUM(quantity) AS Amount FROM ",
                  BothOptional("groupID", groupID, transactionType, filter, days, ignoreValue)),
        "Amount");
}

Money cEVEWalletTransactions::GetWTItemPriceHigh(int32_t typeID, int32_t transactionType,
                                                 const std::string& filter, int32_t days,
                                                 int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemPriceHigh->";
    Log().Trace(kName, typeID, transactionType, filter, days, ignoreValue);
    return MoneyQuery(con_, kName,
                      Statement("SELECT MAX(price) AS ItemPrice FROM ",
                                TypeRequired(typeID, transactionType, filter, days, ignoreValue)),
                      "ItemPrice");
}

Money cEVEWalletTransactions::GetWTItemPriceLow(int32_t typeID, int32_t transactionType,
                                                const std::string& filter, int32_t days,
                                                int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemPriceLow->";
    Log().Trace(kName, typeID, transactionType, filter, days, ignoreValue);
    return MoneyQuery(con_, kName,
                      Statement("SELECT MIN(price) AS ItemPrice FROM ",
                                TypeRequired(typeID, transactionType, filter, days, ignoreValue)),
                      "ItemPrice");
}

Money cEVEWalletTransactions::GetWTItemPriceLast(int32_t typeID, int32_t transactionType,
                                                 const std::string& filter, int32_t days,
                                                 int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemPriceLast->";
    Log().Trace(kName, typeID, transactionType, filter, days, ignoreValue);
    return MoneyQuery(con_, kName,
                      Statement("SELECT TOP 1 price AS ItemPrice FROM ",
                                TypeRequired(typeID, transactionType, filter, days, ignoreValue),
                                " ORDER BY transactionDateTime DESC;"),
                      "ItemPrice");
}

Money cEVEWalletTransactions::GetWTItemPriceSTDevP(int32_t typeID, int32_t transactionType,
                                                   const std::string& filter, int32_t days,
                                                   int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemPriceSTDevP->";
    Log().Trace(kName, typeID, transactionType, filter, days, ignoreValue);
    return MoneyQuery(
        con_, kName,
        Statement("SELECT STDEVP(price) AS ItemPrice FROM ",
                  KeyRequired("typeID", typeID, transactionType, filter, ignoreValue) +
                      DateCondition(days)),
        "ItemPrice");
}

Money cEVEWalletTransactions::GetWTItemGroupTotal(int32_t groupID, int32_t transactionType,
                                                  const std::string& filter, int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemGroupTotal->";
    Log().Trace(kName, groupID, transactionType, filter, ignoreValue);
    return MoneyQuery(
        con_, kName,
        Statement("SELECT SUM(quantity * price) AS Total FROM ",
                  KeyRequired("groupID", groupID, transactionType, filter, ignoreValue)),
        "Total");
}

Money cEVEWalletTransactions::GetWTItemPriceMedian(int32_t typeID, int32_t transactionType,
                                                   const std::string& filter, int32_t days,
                                                   int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemPriceMedian->";
    Log().Trace(kName, typeID, transactionType, filter, days, ignoreValue);
    return Guarded(kName, [&] {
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
    try {
        // the mean is weighted by quantity, and n is the total quantity
        const Money mean =
            GetWTItemPriceAverageItem(typeID, transactionType, filter, days, ignoreValue);
        const int32_t n = GetWTItemCount(typeID, transactionType, filter, days, ignoreValue);
        auto rs = con_.OpenRecordset(
            Statement("SELECT price AS ItemPrice FROM ",
                      KeyRequired("typeID", typeID, transactionType, filter, ignoreValue) +
                          DateCondition(days)));
        // summed in the money type: a sum beyond its range is an overflow error
        Money sum;
        for (; !rs->IsEOF(); rs->MoveNext()) {
            const double deviation = (rs->Field("ItemPrice").ToMoney() - mean).ToDouble();
            sum += Money::FromDouble(deviation * deviation);
        }
        rs->Close();
        if (sum > Money() && n >= 2)
            return Money::FromDouble(std::sqrt(sum.ToDouble() / static_cast<double>(n - 1)));
        return Money();
    } catch (const RuntimeError& e) {
        if (e.Number() != errnum::DbNumericOverflow) Log().LogError(kName, e);
        return Money();
    } catch (const std::exception& e) {
        Log().LogError(kName, e);
        return Money();
    }
}

int32_t cEVEWalletTransactions::GetWTItemCountDistinct(int32_t transactionType, int32_t characterID,
                                                       const std::string& filter,
                                                       int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemCountDistinct->";
    Log().Trace(kName, transactionType, characterID, filter, ignoreValue);
    return LongQuery(con_, kName,
                     DistinctStatement("typeID", transactionType, characterID, filter, ignoreValue),
                     "RecCount");
}

int32_t cEVEWalletTransactions::GetWTItemGroupCountDistinct(int32_t transactionType,
                                                            int32_t characterID,
                                                            const std::string& filter,
                                                            int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemGroupCountDistinct->";
    Log().Trace(kName, transactionType, characterID, filter, ignoreValue);
    return LongQuery(
        con_, kName,
        DistinctStatement("groupID", transactionType, characterID, filter, ignoreValue),
        "RecCount");
}

std::unique_ptr<db::Recordset>
cEVEWalletTransactions::GetWTItemTotalByCharRS(int32_t typeID, int32_t transactionType,
                                               const std::string& filter, int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemTotalByCharRS->";
    Log().Trace(kName, typeID, transactionType, filter, ignoreValue);
    return RecordsetQuery(
        con_, kName,
        Statement("SELECT SUM(quantity * price) AS Total, characterName FROM ",
                  KeyRequired("typeID", typeID, transactionType, filter, ignoreValue),
                  " GROUP BY characterName;"));
}

std::unique_ptr<db::Recordset> cEVEWalletTransactions::GetWTItemGroupTotalByCharRS(
    int32_t groupID, int32_t transactionType, const std::string& filter, int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemGroupTotalByCharRS->";
    Log().Trace(kName, groupID, transactionType, filter, ignoreValue);
    return RecordsetQuery(
        con_, kName,
        Statement("SELECT SUM(quantity * price) AS Total, characterName FROM ",
                  KeyRequired("groupID", groupID, transactionType, filter, ignoreValue),
                  " GROUP BY characterName;"));
}

std::unique_ptr<db::Recordset> cEVEWalletTransactions::GetWTItemTopRS(int32_t transactionType,
                                                                      int32_t N,
                                                                      const std::string& filter,
                                                                      int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTItemTopRS->";
    Log().Trace(kName, transactionType, N, filter, ignoreValue);
    return RecordsetQuery(
        con_, kName,
        TopStatement("typeID", "TypeIDCount", transactionType, N, filter, ignoreValue));
}

std::unique_ptr<db::Recordset> cEVEWalletTransactions::GetWTGroupTopRS(int32_t transactionType,
                                                                       int32_t N,
                                                                       const std::string& filter,
                                                                       int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTGroupTopRS->";
    Log().Trace(kName, transactionType, N, filter, ignoreValue);
    return RecordsetQuery(
        con_, kName,
        TopStatement("groupID", "GroupIDCount", transactionType, N, filter, ignoreValue));
}

std::unique_ptr<db::Recordset> cEVEWalletTransactions::GetWTRegionTopRS(int32_t transactionType,
                                                                        int32_t N,
                                                                        const std::string& filter,
                                                                        int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTRegionTopRS->";
    Log().Trace(kName, transactionType, N, filter, ignoreValue);
    return RecordsetQuery(
        con_, kName,
        TopStatement("regionID", "RegionIDCount", transactionType, N, filter, ignoreValue));
}

std::unique_ptr<db::Recordset>
cEVEWalletTransactions::GetWTSolarSystemTopRS(int32_t transactionType, int32_t N,
                                              const std::string& filter, int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTSolarSystemTopRS->";
    Log().Trace(kName, transactionType, N, filter, ignoreValue);
    return RecordsetQuery(con_, kName,
                          TopStatement("solarSystemID", "SolarSystemIDCount", transactionType, N,
                                       filter, ignoreValue));
}

std::unique_ptr<db::Recordset> cEVEWalletTransactions::GetWTStationTopRS(int32_t transactionType,
                                                                         int32_t N,
                                                                         const std::string& filter,
                                                                         int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTStationTopRS->";
    Log().Trace(kName, transactionType, N, filter, ignoreValue);
    return RecordsetQuery(
        con_, kName,
        TopStatement("stationID", "StationIDCount", transactionType, N, filter, ignoreValue));
}

std::unique_ptr<db::Recordset> cEVEWalletTransactions::GetWTCustomerTopRS(int32_t transactionType,
                                                                          int32_t N,
                                                                          const std::string& filter,
                                                                          int32_t ignoreValue) {
    constexpr const char* kName = "cEVEWalletTransactions:GetWTCustomerTopRS->";
    Log().Trace(kName, transactionType, N, filter, ignoreValue);
    return RecordsetQuery(
        con_, kName,
        TopStatement("clientName", "ClientCount", transactionType, N, filter, ignoreValue));
}
