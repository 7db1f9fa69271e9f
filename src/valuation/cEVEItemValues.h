// The item value calculator: keeps the value rows of every item type found in
// the assets, from own wallet transactions and from the price services,
// and the maintenance operations the assets import uses. It holds no state;
// each operation creates and releases what it needs.
#pragma once

#include "platform/Money.h"
#include "shell/ApiSettings.h"

#include <cstdint>
#include <string>

namespace db {
class Connection;
}
class ProgressView;

class cEVEItemValues {
public:
    // settings: the price services' addresses and time-outs, the proxy and
    // agent, and the game API's (for the wallet the trade values come from).
    cEVEItemValues(db::Connection& con, const ApiSettings& settings)
        : con_(con), settings_(settings) {}

    // Deletes every value row of the item type.
    void DeleteIVForTypeID(int32_t typeID);
    // True when at least one value row of the item type exists.
    bool IVExistsForTypeID(int32_t typeID);
    // Writes value as the type's value of sources 0 and 1, all six types,
    // marked as set by the user (12 rows, each inserted or updated). typeID 0
    // writes nothing.
    void SetIVForTypeID(int32_t typeID, Money value);

    // The six values of source 0 from own wallet transactions for every item
    // type of the assets: averages and medians of all, buy and sell trades
    // not marked ignored; days -1 takes every transaction, else those from the
    // start of the day days days back. A statistic of 0 or less leaves the
    // stored value of its type alone. The number of item types processed;
    // valued (when given) receives how many of them got at least one value.
    int32_t CalculateIVFromTNL(ProgressView& progress, int32_t days, int32_t* valued = nullptr);
    // What the callers of CalculateIVFromTNL tell the user afterwards.
    static std::string TradeValuesOutcome(int32_t processed, int32_t valued);

    // The six values of source 1 (EVE Central) or 2 (EVE Marketdata) for every
    // item type of the assets, in batches of 100 types through the XML cache.
    // The number of item types processed; -1 when a batch could not be
    // retrieved (no value is stored then); the count of asset types when it is
    // 0 or less. progress is not used; days asks EVE Central for the figures
    // of that many days (-1: the service's default) and plays no part for EVE
    // Marketdata.
    int32_t CalculateIVFromEVECentral(ProgressView* progress, int32_t days);
    int32_t CalculateIVFromEVEMetrics(ProgressView* progress, int32_t days);
    // The same for the two live sources: source 3 from the market aggregates
    // service in batches of 100 types, source 4 from ESI's one document of
    // market prices. Only the statistics a source has are stored: a side of
    // the aggregates without orders leaves its own values alone (an "all"
    // value is then the other side's), ESI gives the two "all" values only.
    // days plays no part.
    int32_t CalculateIVFromMarketAggregates(ProgressView* progress, int32_t days);
    int32_t CalculateIVFromESIPrices(ProgressView* progress, int32_t days);

    // The number of item types in one price request.
    static constexpr int32_t kBatchSize = 100;

private:
    db::Connection& con_;
    ApiSettings settings_;
};
