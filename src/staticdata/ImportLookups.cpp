/*
 * Answers an import's repeated questions about stations and item types from two maps, and goes to
 * the database when a key is not in them yet. Both lookups try ReadTwo first. When that raises,
 * the utility class for the table gives the answer instead, and that answer is not put into the
 * map.
 */
#include "staticdata/ImportLookups.h"

#include "staticdata/cEVEItemUtil.h"
#include "staticdata/cEVEStationUtil.h"

#include <optional>

namespace {

// Both columns of the row with that key through one statement compiled once
// for the connection; nothing when there is no such row. A failure, or a
// column that holds Null, raises.
std::pair<int32_t, Variant> ReadTwo(db::Connection& con, const char* sql, const char* keyName,
                                    int64_t key, const char* first, const char* second,
                                    bool& found) {
    db::Command cmd(con, sql);
    cmd.AppendParameter(keyName, db::DataType::BigInt, Variant(key));
    auto rs = cmd.ExecuteQuery();
    // Tells a missing row apart from a stored value, since the pair below starts as -1 and an
    // empty variant either way.
    found = !rs->IsEOF();
    std::pair<int32_t, Variant> row{-1, Variant()};
    if (found) row = {rs->Field(first).ToLong(), rs->Field(second)};
    rs->Close();
    return row;
}

} // namespace

std::pair<int32_t, int32_t> ImportLookups::StationPlace(int64_t stationID) {
    if (auto it = places_.find(stationID); it != places_.end()) return it->second;
    try {
        bool found = false;
        const auto [system, region] =
            ReadTwo(con_, "SELECT solarsystemID, regionID FROM staStations WHERE stationID = ?;",
                    "stationID", stationID, "solarsystemID", "regionID", found);
        if (!found) return {-1, -1};
        // A region that cannot be converted raises here, before emplace, so the map holds complete
        // pairs only.
        const std::pair<int32_t, int32_t> place{system, region.ToLong()};
        places_.emplace(stationID, place);
        return place;
    } catch (const std::exception&) {
        // the lookups of the station table answer, and log, what went wrong
        con_.GetErrors().Clear();
    }
    cEVEStationUtil stations(con_);
    return {stations.GetSolarSystemIDForStationID(stationID),
            stations.GetRegionIDForStationID(stationID)};
}

const ImportLookups::TypeGroups* ImportLookups::Groups(int32_t typeID) {
    // The pointer stays good while the map grows, because unordered_map does not move its elements
    // when it rehashes.
    if (auto it = types_.find(typeID); it != types_.end()) return &it->second;
    try {
        bool found = false;
        const auto [group, market] =
            ReadTwo(con_, "SELECT groupID, marketGroupID FROM invTypes WHERE typeID = ?;", "typeID",
                    typeID, "groupID", "marketGroupID", found);
        if (!found) return &kUnknownType;
        return &types_.emplace(typeID, TypeGroups{group, market.IsNull() ? 0 : market.ToLong()})
                    .first->second;
    } catch (const std::exception&) {
        // Drops the errors of the failed read; the null returned below sends the callers to
        // cEVEItemUtil.
        con_.GetErrors().Clear();
    }
    return nullptr;
}

int32_t ImportLookups::TypeGroup(int32_t typeID) {
    const TypeGroups* g = Groups(typeID);
    return g ? g->group : cEVEItemUtil(con_).GetGroupIDByItemID(typeID);
}

int32_t ImportLookups::TypeMarketGroup(int32_t typeID) {
    const TypeGroups* g = Groups(typeID);
    return g ? g->marketGroup : cEVEItemUtil(con_).GetMarketGroupIDByItemID(typeID);
}
