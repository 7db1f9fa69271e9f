#include "staticdata/cEVESolarSystem.h"

#include "staticdata/LookupSupport.h"

bool cEVESolarSystem::Load(int32_t id) {
    static const char* const kTrace = "cEVESolarSystem:Load->";
    Log().Trace(kTrace, id);
    bool loaded = false;
    lookup::RunLogged(kTrace, [&] {
        auto rs = con_.OpenRecordset("SELECT regionID, solarSystemName FROM " +
                                     std::string("mapSolarSystems") +
                                     " WHERE solarSystemID = " + std::to_string(id) + ";");
        if (rs->IsEOF()) return;
        solarSystemID = id;
        regionID = rs->Field("regionID").ToLong();
        solarSystemName = lookup::TrimBlanks(rs->Field("solarSystemName").ToStringOrEmpty());
        rs->Close();
        loaded = !lookup::ReportCollectedErrors(con_, kTrace);
    });
    return loaded;
}
