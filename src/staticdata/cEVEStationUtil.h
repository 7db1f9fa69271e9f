// Station lookups for the imports and the window: a station's name, solar
// system and region. Each call queries anew; a missing station gives a neutral result.
#pragma once

#include "platform/Database.h"

#include <cstdint>
#include <string>

class cEVEStationUtil {
public:
    explicit cEVEStationUtil(db::Connection& con) : con_(con) {}

    // Empty text when the station cannot be loaded.
    std::string GetStationNameByID(int64_t stationID);
    // -1 when the station cannot be loaded.
    int32_t GetSolarSystemIDForStationID(int64_t stationID);
    // -1 when the station cannot be loaded.
    int32_t GetRegionIDForStationID(int64_t stationID);

private:
    db::Connection& con_;
};
