#include "staticdata/cEVEFlags.h"

#include "staticdata/LookupSupport.h"

bool cEVEFlags::Load(int32_t id) {
    static const char* const kTrace = "cEVEFlags:Load->";
    Log().Trace(kTrace, id);
    bool loaded = false;
    lookup::RunLogged(kTrace, [&] {
        if (id == -1) id = flagID;
        flagID = id;
        auto rs = con_.OpenRecordset("SELECT * FROM " + std::string("invFlags") +
                                     " WHERE flagID = " + std::to_string(id) + ";");
        if (rs->IsEOF()) return;
        flagID = rs->Field("flagID").ToLong();
        flagName = rs->Field("flagName").ToStringOrEmpty();
        flagText = rs->Field("flagText").ToStringOrEmpty();
        rs->Close();
        loaded = !lookup::ReportCollectedErrors(con_, kTrace);
    });
    return loaded;
}

std::string cEVEFlags::GetFlagName(int32_t id) {
    return Load(id) ? flagName : std::string();
}
