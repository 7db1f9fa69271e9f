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

// The "SELECT COUNT(ID) AS RecCount ..." that guards each row's insert in an
// import, its statement and parameters made once. The table's unique key on
// the same columns tells a stored row as well (its insert is refused as a
// duplicate, silently), so the count runs only where it pays or is needed:
// after a refused insert until a row is found not stored (stored rows come in
// a run: the part of a page a walk had stored before), for a row whose save
// writes to the log before its insert (mustLook), and while tracing (every
// save writes its trace first).
class ExistenceTest {
public:
    ExistenceTest(db::Connection& con, std::string sql,
                  std::initializer_list<std::pair<const char*, db::DataType>> parameters);
    // True when the row is stored: the count for these values (in the order
    // of the parameters) is above 0. False also when it was not looked for:
    // then the insert tells, and a refused one is reported to Refused().
    bool Found(bool mustLook, std::initializer_list<Variant> values);
    // After an insert that the unique key refused.
    void Refused() { lastStored_ = true; }

private:
    db::Command cmd_;
    bool lastStored_ = false;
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
