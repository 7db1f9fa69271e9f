/*
 * Reads one staStations row by ID and fills the fields directly, closing the recordset on both
 * normal ways out.
 */
#include "staticdata/cEVEStation.h"

#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/cAppLog.h"
#include "staticdata/LookupSupport.h"

bool cEVEStation::Load(int64_t id) {
    Log().Trace("cEVEStation:Load->", id);
    if (id == -1) id = stationID;
    auto rs = con_.OpenRecordset("SELECT stationID, stationName, regionID, solarsystemID FROM " +
                                 std::string("staStations") +
                                 " WHERE stationID = " + std::to_string(id) + ";");
    if (rs->IsEOF()) {
        rs->Close();
        return false;
    }
    stationID = id;
    stationName = TrimBlanks(rs->Field("stationName").ToStringOrEmpty());
    solarsystemID = rs->Field("solarsystemID").ToLong();
    regionID = rs->Field("regionID").ToLong();
    rs->Close();
    // The fields are filled by now, so false here can also follow a row that was read, when the
    // connection's error collection was not empty.
    return !record::LogProviderErrors(con_, "cEVEStation:Load->", logevent::DBGetError);
}
