#include "staticdata/cEVESolarSystem.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "staticdata/LookupSupport.h"

bool cEVESolarSystem::Load(int32_t id) {
    static const char* const kTrace = "cEVESolarSystem:Load->";
    Log().Trace(kTrace, id);
    try {
        auto rs = con_.OpenRecordset("SELECT regionID, solarSystemName FROM " +
                                     std::string("mapSolarSystems") +
                                     " WHERE solarSystemID = " + std::to_string(id) + ";");
        if (rs->IsEOF()) {
            rs->Close();
            return false;
        }
        solarSystemID = id;
        regionID = rs->Field("regionID").ToLong();
        solarSystemName = lookup::TrimBlanks(rs->Field("solarSystemName").ToStringOrEmpty());
        rs->Close();
        return !lookup::ReportCollectedErrors(con_, kTrace);
    } catch (const RuntimeError& e) {
        Log().LogError(kTrace, e);
    } catch (const std::exception& e) {
        Log().LogError(kTrace, e);
    }
    return false;
}
