// One station of the static table staStations (outposts included): its name,
// solar system and region. Only reads.
#pragma once

#include "platform/Database.h"

#include <cstdint>
#include <string>

class cEVEStation {
public:
    explicit cEVEStation(db::Connection& con) : con_(con) {}

    // Reads the station (id -1: the one held). A missing station gives false and
    // leaves the held ID as it was. Database errors in the error collection are
    // logged; a run-time error is not caught here but passes to the caller.
    bool Load(int64_t id = -1);

    int64_t stationID = 0;
    std::string stationName; // trimmed of blanks
    int32_t solarsystemID = 0;
    int32_t regionID = 0;

private:
    db::Connection& con_;
};
