// One solar system of the static table mapSolarSystems: its name and region.
#pragma once

#include "platform/Database.h"

#include <cstdint>
#include <string>

class cEVESolarSystem {
public:
    explicit cEVESolarSystem(db::Connection& con) : con_(con) {}

    // Reads the system; false when it is missing or on an error (logged).
    bool Load(int32_t id);

    int32_t solarSystemID = 0;
    std::string solarSystemName; // trimmed of blanks
    int32_t regionID = 0;

private:
    db::Connection& con_;
};
