// The steps every record and collection class repeats: load a row by ID, save
// it as an insert or update, delete it, load a collection by filter and order,
// with the log events and error handling that go with each. Callers write their
// own entry trace first; these helpers log everything after it.
#pragma once

#include "platform/Database.h"
#include "platform/RuntimeError.h"
#include "shell/KeyedCollection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace record {

// One column of a Save: its name, the ADO type it is bound with, the value.
struct Column {
    std::string name;
    db::DataType type;
    Variant value;
};
using Columns = std::vector<Column>;

// "INSERT INTO t (a, b) VALUES (?, ?);"
std::string InsertText(const std::string& table, const Columns& columns);
// "UPDATE t SET a = ?, b = ? WHERE ID = ?;" (or another key column than ID)
std::string UpdateText(const std::string& table, const Columns& columns,
                       const std::string& keyColumn = "ID");
// "SELECT @@IDENTITY AS ID FROM t;"
std::string IdentityText(const std::string& table);
// "SELECT * FROM t WHERE ID = n;"
std::string LoadText(const std::string& table, int32_t id);
// "SELECT ID FROM t[ filter][ order];" (blank clauses left out)
std::string CollectionText(const std::string& table, const std::string& filter,
                           const std::string& order);

// One input parameter per column, texts with their size in bytes (two a character).
void AppendParameters(db::Command& command, const Columns& columns);
// The same, taking the names and values over.
void AppendParameters(db::Command& command, Columns&& columns);

// The handler of a failed operation: event 1001 with the trace name + number,
// source and description; then, when the provider collected errors, the
// header event (104 for reads, 103 for deletes, 0 for none) with the trace
// name and each entry's description as event 105. The collection is cleared.
void LogFailure(db::Connection& con, const std::string& traceName, const std::exception& e,
                long headerEvent);
// Only the provider's entries, as above; true when there were any.
bool LogProviderErrors(db::Connection& con, const std::string& traceName, long headerEvent);

using RowReader = std::function<void(const db::Recordset& row)>;

// Field readers for a RowReader. A text column with Null read as empty text:
std::string Text(const db::Recordset& row, const std::string& column);
// A date column with Null read as the zero date (1899-12-30 00:00:00):
DateTime Date(const db::Recordset& row, const std::string& column);
// A column that may be Null: the field keeps its value when it is.
void IfNotNull(const db::Recordset& row, const std::string& column, int32_t& field);
void IfNotNull(const db::Recordset& row, const std::string& column, int16_t& field);
void IfNotNull(const db::Recordset& row, const std::string& column, uint8_t& field);
void IfNotNull(const db::Recordset& row, const std::string& column, int64_t& field);
void IfNotNull(const db::Recordset& row, const std::string& column, double& field);
void IfNotNull(const db::Recordset& row, const std::string& column, Money& field);
void IfNotNull(const db::Recordset& row, const std::string& column, DateTime& field);
void IfNotNull(const db::Recordset& row, const std::string& column, std::string& field);

// Opens sql forward-only and hands its first row to read. No row: false,
// nothing logged. A failure (also one thrown by read) is logged as a read
// (1001, 104, 105) and gives false.
bool LoadFirstRow(db::Connection& con, const std::string& sql, const std::string& traceName,
                  const RowReader& read);
// LoadFirstRow of "SELECT * FROM t WHERE ID = n;".
bool LoadByID(db::Connection& con, const std::string& table, int32_t id,
              const std::string& traceName, const RowReader& read);

struct SaveOptions {
    bool logInsertText = true;        // event 101 with the INSERT before the identity event
    bool logStatementOnError = false; // a second event 1001 with the statement text
    bool readIdentity = true;         // read the new ID back after an insert
    // When given, an insert that a unique index refuses (the row is already
    // stored, by another writer perhaps) sets it, logs nothing and gives false.
    bool* refusedAsDuplicate = nullptr;
    // The text InsertText(table, columns) gives, when the caller keeps it (an
    // import saves thousands of rows of one shape).
    const std::string* insertText = nullptr;
};

// Insert (the new ID read back into id) or update of the row with id. Logs 101
// twice (the INSERT, then the identity text + " ID: " + id) or 102 once; on
// failure 1001 and each provider error as 105, false.
bool Save(db::Connection& con, const std::string& table, bool insert, Columns columns, int32_t& id,
          const std::string& traceName, const SaveOptions& options = {});

// An insert of one shape compiled once and run for many rows (an import):
// its parameters are made once, each row sets their values by position and
// runs it. Run logs, reads the new ID and reports failures as Save does.
class PreparedInsert {
public:
    PreparedInsert(db::Connection& con, std::string table, std::string insertText);

    void AddParameter(std::string name, db::DataType type);
    // The value of the parameter at index (texts with their size, as AppendParameters gives it).
    void Set(size_t index, Variant value);
    bool Run(int32_t& id, const std::string& traceName, const SaveOptions& options = {});
    const std::string& InsertText() const { return cmd_.CommandText(); }

private:
    db::Connection& con_;
    std::string table_;
    db::Command cmd_;
};

// Save for rows identified by a column of their own (a game id) instead of
// ID: an insert as Save does, or an update of the rows whose keyColumn holds
// that column's value in columns, "UPDATE t SET a = ?, b = ? WHERE key = ?;"
// (event 102). False on failure.
bool SaveByKey(db::Connection& con, const std::string& table, bool insert, Columns columns,
               const std::string& keyColumn, int32_t& id, const std::string& traceName,
               const SaveOptions& options = {});

// Runs a prepared command built from sql and columns, for saves keyed by
// something else than ID: logs event `successEvent` with sql on success
// (0 for none), failures as Save does. False on failure.
bool RunCommand(db::Connection& con, const std::string& sql, const Columns& columns,
                long successEvent, const std::string& traceName, const SaveOptions& options = {});

// Executes a delete; success logs 103 "ID: " + idText, failure 1001, 103 with
// the trace name and 105 per provider error.
bool DeleteWhere(db::Connection& con, const std::string& sql, const std::string& idText,
                 const std::string& traceName);
// "DELETE * FROM t WHERE ID = n;"
bool DeleteByID(db::Connection& con, const std::string& table, int32_t id,
                const std::string& traceName);

// Walks "SELECT ID FROM t [filter] [order];" and calls onRow for each ID (in
// ID order when no order is given); a false from onRow stops the walk with
// false. Failures (also an exception from onRow, such as a duplicate key) are
// logged as reads and give false.
bool ForEachID(db::Connection& con, const std::string& table, const std::string& filter,
               const std::string& order, const std::string& traceName,
               const std::function<bool(int32_t id)>& onRow);

// The collection load: clears `into`, loads every listed record by its ID
// (Record::Load(int32_t) -> bool) and adds it under Record::Key(). The records
// loaded before a failure stay in the collection.
template <class Record, class Factory>
bool LoadCollection(db::Connection& con, const std::string& table, const std::string& filter,
                    const std::string& order, const std::string& traceName,
                    KeyedCollection<Record>& into, Factory make) {
    into.Clear();
    return ForEachID(con, table, filter, order, traceName, [&](int32_t id) {
        std::unique_ptr<Record> r = make();
        if (!r->Load(id)) return false;
        std::string key = r->Key();
        into.Add(std::move(r), key);
        return true;
    });
}

template <class Record>
bool LoadCollection(db::Connection& con, const std::string& table, const std::string& filter,
                    const std::string& order, const std::string& traceName,
                    KeyedCollection<Record>& into) {
    return LoadCollection(con, table, filter, order, traceName, into,
                          [] { return std::make_unique<Record>(); });
}

} // namespace record
