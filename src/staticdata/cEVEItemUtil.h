// Lookups of item type facts in the static tables, for the imports and the
// valuation. Each call queries anew; a missing type gives a neutral result.
#pragma once

#include "platform/Database.h"

#include <cstdint>
#include <string>

class cEVEItemUtil {
public:
    explicit cEVEItemUtil(db::Connection& con) : con_(con) {}

    // The type's name; empty text when it cannot be loaded.
    std::string GetItemNameByID(int32_t typeID);
    // The type's group; -1 when the type does not exist.
    int32_t GetGroupIDByItemID(int32_t typeID);
    // The type's market group; -1 when the type does not exist, 0 when it has none.
    int32_t GetMarketGroupIDByItemID(int32_t typeID);
    // True when the type exists and has a market group.
    bool IsInEVEMarketByItemID(int32_t typeID);

private:
    db::Connection& con_;
};
