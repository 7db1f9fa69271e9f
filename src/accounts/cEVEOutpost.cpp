/*
 * Writes an outpost into the static station table, as an update when its stationID is already
 * there and as an insert otherwise. Save first runs both lookups, the existence check and the
 * region of the solar system, and only then builds and runs the statement. Identity, place and
 * owner come from the object; the remaining station columns receive constants written in the SQL.
 */
#include "accounts/cEVEOutpost.h"

#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/cAppLog.h"
#include "staticdata/cEVESolarSystem.h"

namespace {
// The static station table; it carries no table-name prefix.
const std::string kStations = "staStations";
} // namespace

// Does not catch database errors, so a failed query cannot pass for a missing station; Save
// catches them and stops.
bool cEVEOutpost::OutpostExistByStationID(int64_t id) {
    Log().Trace("cEVEOutpost:OutpostExistByStationID->", id);
    auto rs = con_.OpenRecordset("SELECT COUNT(stationID) AS RecCount FROM " + kStations +
                                 " WHERE stationID = " + std::to_string(id) + ";");
    bool exists = !rs->IsEOF() && rs->Field("RecCount").ToLong() > 0;
    rs->Close();
    return exists;
}

int32_t cEVEOutpost::RegionID() {
    cEVESolarSystem system(con_);
    // The -1 for a system that does not load is no error to Save, which stores it as the station's
    // regionID.
    return system.Load(solarSystemID) ? system.regionID : -1;
}

bool cEVEOutpost::Save() {
    static const char* const kTrace = "cEVEOutpost:Save->";
    Log().Trace(kTrace);
    bool exists = false;
    int32_t regionID = -1;
    try {
        // Both lookups finish before anything is written, so an exception in either leaves the
        // table unchanged.
        exists = OutpostExistByStationID(stationID);
        regionID = RegionID();
    } catch (const std::exception& e) {
        record::LogFailure(con_, kTrace, e, 0);
        return false;
    }
    // Bound by position: these six entries match the first six placeholders of both statements.
    record::Columns columns = {
        {"stationID", db::DataType::BigInt, Variant(stationID)},
        {"stationName", db::DataType::BSTR, Variant(stationName)},
        {"stationTypeID", db::DataType::Integer, Variant(stationTypeID)},
        {"solarSystemID", db::DataType::Integer, Variant(solarSystemID)},
        {"corporationID", db::DataType::Integer, Variant(corporationID)},
        {"regionID", db::DataType::Integer, Variant(regionID)},
    };
    record::SaveOptions options;
    options.logStatementOnError = true;

    if (exists) {
        // The UPDATE has a seventh placeholder in its WHERE clause, so stationID is bound a second
        // time at the end.
        columns.push_back({"stationID", db::DataType::BigInt, Variant(stationID)});
        // The constants are part of the SET list, so each save of an existing station also
        // overwrites those columns.
        std::string sql = "UPDATE " + kStations + " SET " + "stationID = ?, " +
                          "stationName = ?, " + "stationTypeID = ?, " + "solarsystemID = ?, " +
                          "corporationID = ?, " + "regionID = ?, " +
                          "security = 500, dockingCostPerVolume = 0, "
                          "maxShipVolumeDockable = 50000000, officeRentalCost = 10000, "
                          "reprocessingEfficiency = 0.5, reprocessingStationsTake = 0.05, "
                          "reprocessingHangarFlag = 4 " +
                          "WHERE stationID = ?;";
        return record::RunCommand(con_, sql, columns, logevent::DBUpdateRecord, kTrace, options);
    }
    std::string sql = "INSERT INTO " + kStations +
                      " (stationID, stationName, stationTypeID, solarSystemID, corporationID, "
                      "regionID, security, dockingCostPerVolume, maxShipVolumeDockable, "
                      "officeRentalCost, reprocessingEfficiency, reprocessingStationsTake, "
                      "reprocessingHangarFlag) " +
                      "VALUES (?, ?, ?, ?, ?, ?, 500, 0, 50000000, 10000, 0.5, 0.005, 4);";
    if (!record::RunCommand(con_, sql, columns, logevent::DBNewRecord, kTrace, options))
        return false;
    // The statement text holds only placeholders, so the id is appended to show which station was
    // added.
    Log().WriteLog(logevent::DBNewRecord, sql + " ID: " + std::to_string(stationID));
    return true;
}
