/*
 * Looks up one solar system by ID; the three fields change together and only once a row has been
 * found, so a miss leaves the system held before.
 */
#include "staticdata/cEVESolarSystem.h"

#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/cAppLog.h"
#include "staticdata/LookupSupport.h"

bool cEVESolarSystem::Load(int32_t id) {
    static const char* const kTrace = "cEVESolarSystem:Load->";
    Log().Trace(kTrace, id);
    return record::LoadFirstRow(
        con_,
        "SELECT regionID, solarSystemName FROM " + std::string("mapSolarSystems") +
            " WHERE solarSystemID = " + std::to_string(id) + ";",
        kTrace, [&](const db::Recordset& rs) {
            // From the argument, as the query does not select this column.
            solarSystemID = id;
            regionID = rs.Field("regionID").ToLong();
            solarSystemName = TrimBlanks(rs.Field("solarSystemName").ToStringOrEmpty());
        });
}
