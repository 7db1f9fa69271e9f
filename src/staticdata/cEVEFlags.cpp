/*
 * Reads one invFlags row into the object's own fields. GetFlagName goes through the same Load, so
 * asking for a name also replaces the flag held.
 */
#include "staticdata/cEVEFlags.h"

#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/cAppLog.h"

bool cEVEFlags::Load(int32_t id) {
    static const char* const kTrace = "cEVEFlags:Load->";
    Log().Trace(kTrace, id);
    if (id == -1) id = flagID;
    // Taken over before the query, so a failed load leaves flagID at the ID asked for, not at the
    // flag held before.
    flagID = id;
    return record::LoadFirstRow(con_,
                                "SELECT * FROM " + std::string("invFlags") +
                                    " WHERE flagID = " + std::to_string(id) + ";",
                                kTrace, [this](const db::Recordset& rs) {
                                    flagID = rs.Field("flagID").ToLong();
                                    flagName = rs.Field("flagName").ToStringOrEmpty();
                                    flagText = rs.Field("flagText").ToStringOrEmpty();
                                });
}

std::string cEVEFlags::GetFlagName(int32_t id) {
    return Load(id) ? flagName : std::string();
}
