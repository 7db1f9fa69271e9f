// The fixture of the valuation tests: the application over a real SQLite file
// (from ApiTest), item types in the assets and the static data, and readers of
// the stored item values.
#pragma once

#include "platform/Database.h"
#include "support/ApiFixture.h"
#include "valuation/cEVEItemValue.h"

#include <map>
#include <numeric>
#include <string>
#include <vector>

struct StoredValue {
    Money value;
    int32_t userSet = 0;
    DateTime when;
};

class ValuationTest : public ApiTest {
protected:
    // One asset row per item type (a type listed twice gets two rows).
    void AddAssetTypes(const std::vector<int32_t>& types) {
        db::Transaction t(Con());
        for (int32_t type : types)
            Con().Execute("INSERT INTO qbnav_tAssets (itemID, typeID, characterID, CharOrCorp) "
                          "VALUES (" +
                          std::to_string(1000000 + type) + ", " + std::to_string(type) +
                          ", 91830001, 1);");
        t.Commit();
    }
    void AddItemType(int32_t type, const std::string& name) {
        Con().Execute("INSERT INTO invTypes (typeID, groupID, typeName, description, "
                      "marketGroupID) VALUES (" +
                      std::to_string(type) + ", 18, '" + name + "', '', 1857);");
    }
    // The value rows of one type and source, by value type.
    std::map<int32_t, StoredValue> Values(int32_t type, int32_t source) {
        std::map<int32_t, StoredValue> values;
        auto rs = Con().OpenRecordset(
            "SELECT ValueType, ItemValue, UserSet, ValueDateTime FROM qbnav_tItemValue WHERE "
            "typeID = " +
            std::to_string(type) + " AND ValueSource = " + std::to_string(source) + ";");
        for (; !rs->IsEOF(); rs->MoveNext())
            values[rs->Field("ValueType").ToLong()] = {
                rs->Field("ItemValue").ToMoney(), rs->Field("UserSet").ToLong(),
                rs->Field("ValueDateTime").IsNull() ? DateTime()
                                                    : rs->Field("ValueDateTime").ToDate()};
        return values;
    }
    long ValueRows(const std::string& where = "1=1",
                   const std::string& table = "qbnav_tItemValue") {
        auto rs =
            Con().OpenRecordset("SELECT COUNT(*) AS N FROM " + table + " WHERE " + where + ";");
        return rs->Field("N").ToLong();
    }
    // The stored amounts of one type and source, by value type.
    std::map<int32_t, Money> StoredAmounts(int type, int32_t source) {
        std::map<int32_t, Money> amounts;
        for (const auto& [valueType, row] : Values(type, source))
            amounts[valueType] = row.value;
        return amounts;
    }
    // Values from an earlier calculation (77.7 each), for the types given.
    void StoreEarlierValues(const std::vector<int32_t>& types, int32_t source) {
        for (int32_t type : types)
            for (int32_t valueType = 0; valueType < kItemValueTypeCount; ++valueType)
                StoreValue(type, source, valueType, "77.7");
    }
    // count item types from first on.
    static std::vector<int32_t> TypesFrom(int32_t first, int32_t count) {
        std::vector<int32_t> types(static_cast<size_t>(count));
        std::iota(types.begin(), types.end(), first);
        return types;
    }
    // Stores one value row directly.
    void StoreValue(int32_t type, int32_t source, int32_t valueType, const std::string& amount) {
        Con().Execute("INSERT INTO qbnav_tItemValue (typeID, ItemValue, ValueSource, ValueType, "
                      "ValueDateTime, UserSet) VALUES (" +
                      std::to_string(type) + ", " + amount + ", " + std::to_string(source) + ", " +
                      std::to_string(valueType) + ", '2011-01-01 00:00:00', 0);");
    }
};
