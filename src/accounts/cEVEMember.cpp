/*
 * Reads one row of the member table a column at a time, with a separate SELECT per column that
 * finds the row by the characterID held in the object. Load sets that id and then runs all nine
 * column reads, and each value goes straight into its public field. The existence check takes its
 * own id, counts rows and leaves the fields alone. Exceptions in Load and in the existence check
 * are logged and turned into false.
 */
#include "accounts/cEVEMember.h"

#include "accounts/AccountSupport.h"
#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

std::string cEVEMember::TableName() {
    return schema::Table("tCorpMemberList");
}

bool cEVEMember::Load(int32_t id) {
    Log().Trace("cEVEMember:Load->", id);
    try {
        if (id == -1) id = characterID;
        // Must be set before the loop, because LoadDetail builds its WHERE clause from this field.
        // The object therefore keeps the requested id even when the load fails.
        characterID = id;
        bool all = true;
        // every column is read, also after one has failed
        for (int column : {0, 1, 2, 3, 8, 7, 6, 5, 4})
            all = LoadDetail(column) && all;
        return all;
    } catch (const std::exception& e) {
        Log().LogError("cEVEMember:Load->", e);
        return false;
    }
}

bool cEVEMember::LoadDetail(int column) {
    static const char* const kColumns[] = {"characterID", "characterName",  "corpID",
                                           "corpName",    "roles",          "grantableRoles",
                                           "EVEUserID",   "EVECharacterID", "DateImported"};
    Log().Trace("cEVEMember:LoadDetail->", column);
    // Guards the index into kColumns, whose nine names occupy 0 to 8; the case numbers below
    // follow the same order.
    if (column < 0 || column > 8) return false;
    const std::string name = kColumns[column];
    const std::string sql = "SELECT " + name + " " + "FROM " + TableName() +
                            " WHERE characterID = " + std::to_string(characterID) + ";";
    return record::LoadFirstRow(*con_, sql, "cEVEMember:LoadDetail->",
                                [&](const db::Recordset& rs) {
                                    Variant v = rs[name];
                                    // A Null text column becomes an empty string and a Null date a
                                    // default DateTime, so neither spoils the load. The numeric
                                    // columns go through ToLong without such a fallback, which is
                                    // why a missing number leaves the member not loaded.
                                    switch (column) {
                                    case 0:
                                        characterID = v.ToLong();
                                        break;
                                    case 1:
                                        characterName = TrimBlanks(v.ToStringOrEmpty());
                                        break;
                                    case 2:
                                        corpID = v.ToLong();
                                        break;
                                    case 3:
                                        corpName = TrimBlanks(v.ToStringOrEmpty());
                                        break;
                                    case 4:
                                        roles = v.ToLong();
                                        break;
                                    case 5:
                                        grantableRoles = v.ToLong();
                                        break;
                                    case 6:
                                        EVEUserID = v.ToLong();
                                        break;
                                    case 7:
                                        EVECharacterID = v.ToLong();
                                        break;
                                    case 8:
                                        DateImported = v.IsNull() ? DateTime() : v.ToDate();
                                        break;
                                    }
                                });
}

bool cEVEMember::MemberExistByCharacterID(int32_t id) {
    Log().Trace("cEVEMember:MemberExistByCharacterID->", id);
    try {
        auto rs = con_->OpenRecordset("SELECT COUNT(characterID) AS RecCount FROM " + TableName() +
                                      " WHERE characterID = " + std::to_string(id) + ";");
        // The count comes back as a single row, so existence is decided by its value and not by
        // whether a row was returned. A failed query also ends in false, so false alone does not
        // prove that the member is absent.
        const bool exists = !rs->IsEOF() && rs->Field("RecCount").ToLong() > 0;
        rs->Close();
        return exists;
    } catch (const std::exception& e) {
        Log().LogError("cEVEMember:MemberExistByCharacterID->", e);
        return false;
    }
}
