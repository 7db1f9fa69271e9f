#include "staticdata/cEVEFlags.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "staticdata/LookupSupport.h"

bool cEVEFlags::Load(int32_t id) {
    static const char* const kTrace = "cEVEFlags:Load->";
    Log().Trace(kTrace, id);
    try {
        if (id == -1) id = flagID;
        flagID = id;
        auto rs = con_.OpenRecordset("SELECT * FROM " + std::string("invFlags") +
                                     " WHERE flagID = " + std::to_string(id) + ";");
        if (rs->IsEOF()) {
            rs->Close();
            return false;
        }
        flagID = rs->Field("flagID").ToLong();
        flagName = rs->Field("flagName").ToStringOrEmpty();
        flagText = rs->Field("flagText").ToStringOrEmpty();
        rs->Close();
        return !lookup::ReportCollectedErrors(con_, kTrace);
    } catch (const RuntimeError& e) {
        Log().LogError(kTrace, e);
    } catch (const std::exception& e) {
        Log().LogError(kTrace, e);
    }
    return false;
}

std::string cEVEFlags::GetFlagName(int32_t id) {
    return Load(id) ? flagName : std::string();
}
