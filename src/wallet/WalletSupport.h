// Small routines the wallet and market order collections share: the key a
// download needs, optional clauses, and the date and recordset queries.
#pragma once

#include "platform/Database.h"
#include "platform/DateTime.h"
#include "shell/RecordPattern.h"
#include "shell/RecordTable.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

class cEVEAPIKey;

namespace walletsupport {

// The key a download was handed; none raises 424 (object required), as using
// a missing object does.
const cEVEAPIKey& RequireKey(const cEVEAPIKey* key, const char* traceName);

// " " + clause, or nothing when the clause is blank.
std::string Clause(const std::string& clause);

// The field DateLastOrder of the first row; the zero date without a row or
// for Null. Errors pass to the caller.
DateTime DateOrZero(db::Connection& con, const std::string& sql);

// "SELECT *" (or "SELECT " + fieldList) + " FROM " + table + rest; a blank
// table is the default table, written back. Opens it and hands the recordset
// over; a failure is logged as 1001 with the statement on a new line, then
// 104 and each provider error as 105, and gives nothing.
std::unique_ptr<db::Recordset> OpenListRS(db::Connection& con, const std::string& traceName,
                                          const std::string& defaultTable, std::string& fieldList,
                                          std::string& table, const std::string& rest);

// Runs a bulk delete; a failure is logged (1001, 104, 105 per provider error) and gives false.
bool DeleteLogged(db::Connection& con, const std::string& traceName, const std::string& sql);

// The save of an imported row (record::Save): the insert text the caller
// keeps for the run, no insert text in the log, the statement in the log of a
// failure, an insert that the unique key refuses reported through
// refusedAsDuplicate.
bool SaveImportedRow(db::Connection& con, const std::string& table, bool isNew,
                     record::Columns columns, int32_t& id, const std::string& traceName,
                     const std::string& insertText, bool& refusedAsDuplicate);

// A "SELECT COUNT(ID) AS RecCount ..." that an import runs for each row:
// its statement and parameters are made once, each row sets their values.
class ExistenceTest {
public:
    ExistenceTest(db::Connection& con, std::string sql,
                  std::initializer_list<std::pair<const char*, db::DataType>> parameters);
    // True when the count for these values (in the order of the parameters) is above 0.
    bool Found(std::initializer_list<Variant> values);

private:
    db::Command cmd_;
};

// The options of an imported row's save (SaveImportedRow).
record::SaveOptions ImportedRowOptions(bool& refusedAsDuplicate);

// The same for a record through its declared columns: an insert through
// `insert` when the import prepared one, an update of every saved column but
// those the insert alone writes (the import date).
template <class R, size_t N>
bool SaveImportedRow(db::Connection& con, const record::Binding<R, N>& columns, const R& row,
                     bool isNew, int32_t& id, const std::string& traceName,
                     bool& refusedAsDuplicate, record::PreparedInsert* insert) {
    if (isNew && insert)
        return record::InsertRecord(*insert, columns, row, id, traceName,
                                    ImportedRowOptions(refusedAsDuplicate));
    static const std::string table = record::TableName(*columns.table);
    static const std::string insertText = record::InsertText(*columns.table);
    return SaveImportedRow(con, table, isNew, record::SavedColumns(columns, row, isNew), id,
                           traceName, insertText, refusedAsDuplicate);
}

} // namespace walletsupport
