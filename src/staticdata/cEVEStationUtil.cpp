/*
 * Answers each station question with a fresh cEVEStation: WithStation loads it, lets a small
 * function pick the field and returns a neutral value when that fails. The three public methods
 * differ only in the field picked and the neutral value.
 */
#include "staticdata/cEVEStationUtil.h"

#include "shell/Context.h"
#include "staticdata/LookupSupport.h"
#include "staticdata/cEVEStation.h"

namespace {

// Loads the station and hands it to pick; neutral when it cannot be loaded.
// The station record passes run-time errors on; they end here, logged.
template <class Result, class Pick>
Result WithStation(db::Connection& con, const char* trace, int64_t stationID, Result neutral,
                   Pick pick) {
    Log().Trace(trace, stationID);
    // Set first, so it stands both when the station is missing and when an error ends the block
    // early.
    Result result = neutral;
    lookup::RunLogged(con, trace, [&] {
        cEVEStation station(con);
        // The ID goes in through the field because Load(-1) reads the station held.
        station.stationID = stationID;
        if (station.Load(-1)) result = pick(station);
    });
    return result;
}

} // namespace

std::string cEVEStationUtil::GetStationNameByID(int64_t stationID) {
    return WithStation(con_, "cEVEStationUtil:GetStationNameByID->", stationID, std::string(),
                       [](const cEVEStation& s) { return s.stationName; });
}

int32_t cEVEStationUtil::GetSolarSystemIDForStationID(int64_t stationID) {
    return WithStation(con_, "cEVEStationUtil:GetSolarSystemIDForStationID->", stationID,
                       int32_t(-1), [](const cEVEStation& s) { return s.solarsystemID; });
}

int32_t cEVEStationUtil::GetRegionIDForStationID(int64_t stationID) {
    return WithStation(con_, "cEVEStationUtil:GetRegionIDForStationID->", stationID, int32_t(-1),
                       [](const cEVEStation& s) { return s.regionID; });
}
