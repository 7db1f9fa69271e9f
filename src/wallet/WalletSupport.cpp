/*
 * Holds the SQL handling that the wallet and market order code has in common. Errors take two
 * routes: DateOrZero and ExistenceTest let them pass to the caller, while OpenListRS and
 * DeleteLogged catch and log them and answer with nullptr or false. ExistenceTest keeps one
 * command and one flag across the rows of an import, so its answers depend on the order in which
 * the rows come.
 */
#include "wallet/WalletSupport.h"

#include "platform/RuntimeError.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/cAppLog.h"

namespace walletsupport {

namespace {
// Spaces and tabs count as blank, a line break does not. An empty string is blank too, since the
// search finds nothing in it.
bool IsBlank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}
} // namespace

const cEVEAPIKey& RequireKey(const cEVEAPIKey* key, const char* traceName) {
    if (!key) throw RuntimeError(errnum::ObjectRequired, traceName, "Object required");
    return *key;
}

// Callers append the result straight to a table name or to another clause, so the space keeps the
// words apart.
std::string Clause(const std::string& clause) {
    return IsBlank(clause) ? std::string() : " " + clause;
}

DateTime DateOrZero(db::Connection& con, const std::string& sql) {
    auto rs = con.OpenRecordset(sql);
    DateTime when;
    if (!rs->IsEOF()) {
        // MAX over no rows still gives one row, with Null in it, so a missing row and a missing
        // value are tested separately.
        Variant v = rs->Field("DateLastOrder");
        if (!v.IsNull()) when = v.ToDate();
    }
    rs->Close();
    return when;
}

std::unique_ptr<db::Recordset> OpenListRS(db::Connection& con, const std::string& traceName,
                                          const std::string& defaultTable, std::string& fieldList,
                                          std::string& table, const std::string& rest) {
    if (IsBlank(table)) table = defaultTable;
    // A blank fieldList, table "T" and rest " WHERE ID = 5;" give "SELECT * FROM T WHERE ID = 5;".
    // The rest must bring its own leading space.
    const std::string sql = (IsBlank(fieldList) ? std::string("SELECT *") : "SELECT " + fieldList) +
                            " FROM " + table + rest;
    try {
        return con.OpenRecordset(sql);
    } catch (const std::exception& e) {
        RuntimeError r = RuntimeError::From(e);
        Log().WriteLog(logevent::ApplicationError, traceName + std::to_string(r.Number()) + ", " +
                                                       r.Source() + ", " + r.Description() +
                                                       "\r\n" + sql);
        record::LogProviderErrors(con, traceName, logevent::DBGetError);
        return nullptr;
    }
}

bool DeleteLogged(db::Connection& con, const std::string& traceName, const std::string& sql) {
    try {
        con.Execute(sql);
        return true;
    } catch (const std::exception& e) {
        record::LogFailure(con, traceName, e, logevent::DBGetError);
        return false;
    }
}

ExistenceTest::ExistenceTest(db::Connection& con, std::string sql,
                             std::initializer_list<std::pair<const char*, db::DataType>> parameters)
    : cmd_(con, std::move(sql)) {
    // The values start empty. Found fills them by position, so the order here fixes the order of
    // the values it takes.
    for (const auto& [name, type] : parameters)
        cmd_.AppendParameter(name, type, Variant());
}

bool ExistenceTest::Found(bool mustLook, std::initializer_list<Variant> values) {
    // lastStored_ starts as false, so without mustLook or tracing the first row is not counted.
    if (!mustLook && !lastStored_ && Log().TraceLevel() <= 0) return false;
    size_t i = 0;
    for (const Variant& v : values)
        cmd_.Param(i++).value = v;
    auto rs = cmd_.ExecuteQuery();
    lastStored_ = !rs->IsEOF() && rs->Field("RecCount").ToLong() > 0;
    rs->Close();
    return lastStored_;
}

record::SaveOptions ImportedRowOptions(bool& refusedAsDuplicate) {
    record::SaveOptions options;
    options.logInsertText = false;
    options.logStatementOnError = true;
    refusedAsDuplicate = false;
    // The options keep a pointer to the caller's flag, so the flag must outlive the save that uses
    // them.
    options.refusedAsDuplicate = &refusedAsDuplicate;
    return options;
}

bool SaveImportedRow(db::Connection& con, const std::string& table, bool isNew,
                     record::Columns columns, int32_t& id, const std::string& traceName,
                     const std::string& insertText, bool& refusedAsDuplicate) {
    record::SaveOptions options = ImportedRowOptions(refusedAsDuplicate);
    options.insertText = &insertText;
    return record::Save(con, table, isNew, std::move(columns), id, traceName, options);
}

} // namespace walletsupport
