// One row of the item value table: the unit value of an item type from one
// source (own trades or a price service) as one statistic (average
// or median of all, buy or sell). Rows are keyed by the three numbers, not by an ID.
#pragma once

#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Money.h"

#include <cstdint>
#include <optional>
#include <string>

// Where a value comes from (ItemValueSource).
enum ItemValueSource : int32_t {
    ivsTNL = 0,
    ivsEVECentral = 1,
    ivsEVEMarketdata = 2,
    ivsMarketAggregates = 3,
    ivsESIMarketPrices = 4,
};
inline constexpr int32_t kItemValueSourceCount = 5;

// Which statistic a value is (ItemValueType).
enum ItemValueType : int32_t {
    ivtAverageAll = 0,
    ivtAverageBuy = 1,
    ivtAverageSell = 2,
    ivtMedianAll = 3,
    ivtMedianBuy = 4,
    ivtMedianSell = 5,
};
inline constexpr int32_t kItemValueTypeCount = 6;

class cEVEItemValue {
public:
    explicit cEVEItemValue(db::Connection& con) : con_(con) {}

    // The prefixed table name.
    static const std::string& TableName();

    // Reads the row of the combination into the fields. True also when there
    // is no such row (the value fields then keep what they held); false only
    // on a database failure, which is logged.
    bool Load(int32_t typeID, int32_t valueSource, int32_t valueType);
    // Writes the fields as the row of their combination: an existing row is
    // updated, whatever insertIfNew says; typeID 0 writes nothing and succeeds.
    // A record saved again and again (a calculation's) keeps its two commands
    // and binds only the new values.
    bool Save(bool insertIfNew);

    int32_t typeID = 0;
    Money ItemValue;
    int32_t ValueSource = 0;
    int32_t ValueType = 0;
    DateTime ValueDateTime;
    int32_t UserSet = 0;

private:
    db::Connection& con_;
    std::optional<db::Command> update_, insert_;
};
