// One player-built outpost or conquerable station, written into the static
// station table staStations so that the station lookups find it.
#pragma once

#include "platform/Database.h"

#include <cstdint>
#include <string>

class cEVEOutpost {
public:
    // con: the application's connection (App().DBCon).
    explicit cEVEOutpost(db::Connection& con) : con_(con) {}

    // Updates the station row of stationID with the held values and the fixed
    // values of an outpost, or inserts it when the station is new; false on an
    // error (logged).
    bool Save();
    // Whether staStations holds this station. Errors pass to the caller.
    bool OutpostExistByStationID(int64_t stationID);
    // The region of the held solar system from the solar system table, -1 when
    // the system is not there.
    int32_t RegionID();

    int64_t stationID = 0;
    std::string stationName;
    int32_t stationTypeID = 0;
    int32_t solarSystemID = 0;
    int32_t corporationID = 0;
    std::string corporationName; // read from the list, not stored

private:
    db::Connection& con_;
};
