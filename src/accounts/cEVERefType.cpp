/*
 * Reads and writes one row of the reference type table, keyed by refTypeID. Load fetches number
 * and name through two LoadDetail calls, and Save asks RefTypeIDExists whether to update or
 * insert. The public fields are both the search key and the result, so refTypeID must be set
 * before LoadDetail or Save.
 */
#include "accounts/cEVERefType.h"

#include "accounts/AccountSupport.h"
#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

std::string cEVERefType::Table() {
    return schema::Table("tRefType");
}

bool cEVERefType::Load(int32_t id) {
    static const char* const kTrace = "cEVERefType:Load->";
    Log().Trace(kTrace, id);
    try {
        // -1 keeps the number already in refTypeID, so a caller can set the field first and then
        // call Load(-1).
        if (id != -1) refTypeID = id;
        bool gotID = LoadDetail(0);
        bool gotName = LoadDetail(1);
        return gotID && gotName;
    } catch (const std::exception& e) {
        Log().LogError(kTrace, e);
        return false;
    }
}

bool cEVERefType::LoadDetail(int column) {
    static const char* const kTrace = "cEVERefType:LoadDetail->";
    Log().Trace(kTrace, column);
    // Column numbers other than 0 and 1 are refused before any SQL is built.
    if (column != 0 && column != 1) return false;
    std::string sql = std::string(column == 0 ? "SELECT refTypeID " : "SELECT refTypeName ") +
                      "FROM " + Table() + " WHERE refTypeID = " + std::to_string(refTypeID) + ";";
    return record::LoadFirstRow(con_, sql, kTrace, [&](const db::Recordset& rs) {
        if (column == 0)
            refTypeID = rs.Field("refTypeID").ToLong();
        else
            refTypeName = TrimBlanks(rs.Field("refTypeName").ToStringOrEmpty());
    });
}

bool cEVERefType::RefTypeIDExists(int32_t id) {
    Log().Trace("cEVERefType:RefTypeIDExists->", id);
    auto rs = con_.OpenRecordset("SELECT COUNT(refTypeID) AS RecCount FROM " + Table() +
                                 " WHERE refTypeID = " + std::to_string(id) + ";");
    bool exists = !rs->IsEOF() && rs->Field("RecCount").ToLong() > 0;
    rs->Close();
    return exists;
}

bool cEVERefType::Save() {
    static const char* const kTrace = "cEVERefType:Save->";
    Log().Trace(kTrace);
    bool exists = false;
    // A failed lookup has to end the save here: exists would still be false and an INSERT would
    // follow for a number that may already be stored.
    try {
        exists = RefTypeIDExists(refTypeID);
    } catch (const std::exception& e) {
        record::LogFailure(con_, kTrace, e, 0);
        return false;
    }
    // The placeholders are filled by position. Both statements below name refTypeName first and
    // refTypeID second, so this order must change together with them.
    const record::Columns columns = {
        {"refTypeName", db::DataType::BSTR, Variant(refTypeName)},
        {"refTypeID", db::DataType::Integer, Variant(refTypeID)},
    };
    if (exists)
        return record::RunCommand(
            con_, "UPDATE " + Table() + " SET " + "refTypeName = ? " + "WHERE refTypeID = ?;",
            columns, logevent::DBUpdateRecord, kTrace);
    std::string sql = "INSERT INTO " + Table() + " (refTypeName, refTypeID) " + "VALUES (?, ?);";
    if (!record::RunCommand(con_, sql, columns, logevent::DBNewRecord, kTrace)) return false;
    // The statement text holds only question marks, so the number is appended to show which row
    // was added.
    Log().WriteLog(logevent::DBNewRecord, sql + " ID: " + std::to_string(refTypeID));
    return true;
}
