// The static data an import asks for row after row: the solar system and
// region of a station, the group and market group of an item type, with the
// answers of cEVEStationUtil and cEVEItemUtil. What the static data holds
// does not change while one import runs, so each row it has is read once per
// import, through one statement compiled once; a row it lacks is asked for
// again the next time, and a read that fails is left to those lookups, which
// log it as they do.
#pragma once

#include "platform/Database.h"

#include <cstdint>
#include <unordered_map>
#include <utility>

class ImportLookups {
public:
    explicit ImportLookups(db::Connection& con) : con_(con) {}

    // The station's solar system and region; -1 for either the station table lacks.
    std::pair<int32_t, int32_t> StationPlace(int64_t stationID);
    // -1 when the type is unknown.
    int32_t TypeGroup(int32_t typeID);
    // 0 for a type off the market, -1 when the type is unknown.
    int32_t TypeMarketGroup(int32_t typeID);

private:
    struct TypeGroups {
        int32_t group, marketGroup;
    };
    static constexpr TypeGroups kUnknownType{-1, -1};
    // Null when the read failed.
    const TypeGroups* Groups(int32_t typeID);

    db::Connection& con_;
    std::unordered_map<int64_t, std::pair<int32_t, int32_t>> places_;
    std::unordered_map<int32_t, TypeGroups> types_;
};
