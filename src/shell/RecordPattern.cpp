/*
 * Builds the SQL text for single-table loads, saves and deletes, runs it on the caller's
 * connection and turns exceptions into log events and a false result. Save and PreparedInsert
 * share RunInsert, while updates by another key go through RunCommand. Values meet their question
 * marks by order alone, so a text and its parameters must come from the same column sequence, with
 * the key last in an update. The connection's error collection is shared state: the failure paths
 * log and clear it, so a later failure does not report old entries.
 */
#include "shell/RecordPattern.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"

#include <algorithm>

namespace record {

namespace {

// Empty text counts as blank too, since the search then finds nothing.
bool IsBlank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each character counts once
// by its first byte: "né" is three bytes and gives 2.
long CharacterCount(const std::string& utf8) {
    long n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Passes 0 as the header event, so the provider's entries follow the exception without a header
// line. The statement is logged only on request.
void LogSaveFailure(db::Connection& con, const std::string& traceName, const std::exception& e,
                    const std::string& sql, const SaveOptions& options) {
    Log().LogError(traceName, e);
    if (options.logStatementOnError) Log().WriteLog(logevent::ApplicationError, sql);
    LogProviderErrors(con, traceName, 0);
}

} // namespace

// Names and marks grow in the same loop, so the nth mark belongs to columns[n]; AppendParameters
// must get the columns in this order.
std::string InsertText(const std::string& table, const Columns& columns) {
    std::string names, marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) {
            names += ", ";
            marks += ", ";
        }
        names += columns[i].name;
        marks += "?";
    }
    return "INSERT INTO " + table + " (" + names + ") " + "VALUES (" + marks + ");";
}

// The key's mark comes after those of the columns, so the caller binds the key value last: two
// columns need three parameters. At least one column is required, or the SET list would be empty.
std::string UpdateText(const std::string& table, const Columns& columns,
                       const std::string& keyColumn) {
    std::string sql = "UPDATE " + table + " SET ";
    for (size_t i = 0; i < columns.size(); ++i)
        sql += columns[i].name + (i + 1 < columns.size() ? " = ?, " : " = ? ");
    return sql + "WHERE " + keyColumn + " = ?;";
}

// In this code the text is only written to the log; RunInsert takes the ID itself from the
// connection.
std::string IdentityText(const std::string& table) {
    return "SELECT @@IDENTITY AS ID FROM " + table + ";";
}

std::string LoadText(const std::string& table, int32_t id) {
    return "SELECT * FROM " + table + " WHERE ID = " + std::to_string(id) + ";";
}

// The clauses are appended as given, so filter must bring its own WHERE and order its own ORDER
// BY.
std::string CollectionText(const std::string& table, const std::string& filter,
                           const std::string& order) {
    std::string sql = "SELECT ID FROM " + table;
    if (!IsBlank(filter)) sql += " " + filter;
    if (!IsBlank(order)) sql += " " + order;
    return sql + ";";
}

namespace {
// Only a BSTR column that really holds text gets a size: "né" gives 2 * 2 = 4. A Null or a number
// gives 0.
long TextSize(const Column& c) {
    return c.type == db::DataType::BSTR && c.value.IsText()
               ? 2 * CharacterCount(std::get<std::string>(c.value.Raw()))
               : 0;
}
} // namespace

void AppendParameters(db::Command& command, const Columns& columns) {
    for (const Column& c : columns)
        command.AppendParameter(c.name, c.type, c.value, TextSize(c));
}

void AppendParameters(db::Command& command, Columns&& columns) {
    for (Column& c : columns) {
        // The size is taken before the call because the order in which arguments are evaluated is
        // unspecified, and the value might already be moved from.
        const long size = TextSize(c);
        command.AppendParameter(std::move(c.name), c.type, std::move(c.value), size);
    }
}

// With no entries nothing is written, not even the header. Clearing comes after the loop, which
// reads the same collection by reference.
bool LogProviderErrors(db::Connection& con, const std::string& traceName, long headerEvent) {
    db::Errors& errors = con.GetErrors();
    if (errors.Count() == 0) return false;
    if (headerEvent) Log().WriteLog(headerEvent, traceName);
    for (const db::Error& e : errors)
        Log().WriteLog(logevent::DBError, e.description);
    errors.Clear();
    return true;
}

void LogFailure(db::Connection& con, const std::string& traceName, const std::exception& e,
                long headerEvent) {
    Log().LogError(traceName, e);
    LogProviderErrors(con, traceName, headerEvent);
}

std::string Text(const db::Recordset& row, const std::string& column) {
    return row.Field(column).ToStringOrEmpty();
}

DateTime Date(const db::Recordset& row, const std::string& column) {
    Variant v = row.Field(column);
    return v.IsNull() ? DateTime() : v.ToDate();
}

namespace {
// Shared body of the IfNotNull overloads, which differ only in the conversion. The conversion runs
// only for a value that is not Null.
template <class T, class Convert>
void Assign(const db::Recordset& row, const std::string& column, T& field, Convert convert) {
    Variant v = row.Field(column);
    if (!v.IsNull()) field = convert(v);
}
} // namespace

void IfNotNull(const db::Recordset& row, const std::string& column, int32_t& field) {
    Assign(row, column, field, [](const Variant& v) { return v.ToLong(); });
}
void IfNotNull(const db::Recordset& row, const std::string& column, int16_t& field) {
    Assign(row, column, field, [](const Variant& v) { return v.ToInt(); });
}
void IfNotNull(const db::Recordset& row, const std::string& column, uint8_t& field) {
    Assign(row, column, field, [](const Variant& v) { return v.ToByte(); });
}
void IfNotNull(const db::Recordset& row, const std::string& column, int64_t& field) {
    Assign(row, column, field, [](const Variant& v) { return v.ToInt64(); });
}
void IfNotNull(const db::Recordset& row, const std::string& column, double& field) {
    Assign(row, column, field, [](const Variant& v) { return v.ToDouble(); });
}
void IfNotNull(const db::Recordset& row, const std::string& column, Money& field) {
    Assign(row, column, field, [](const Variant& v) { return v.ToMoney(); });
}
void IfNotNull(const db::Recordset& row, const std::string& column, DateTime& field) {
    Assign(row, column, field, [](const Variant& v) { return v.ToDate(); });
}
void IfNotNull(const db::Recordset& row, const std::string& column, std::string& field) {
    Assign(row, column, field, [](const Variant& v) { return v.ToString(); });
}

bool LoadFirstRow(db::Connection& con, const std::string& sql, const std::string& traceName,
                  const RowReader& read) {
    try {
        auto rs = con.OpenRecordset(sql);
        if (rs->IsEOF()) {
            rs->Close();
            return false;
        }
        // The reader runs inside the try, so a failed conversion ends as a logged false. Fields it
        // set before that keep their new values.
        read(*rs);
        rs->Close();
        return true;
    } catch (const std::exception& e) {
        LogFailure(con, traceName, e, logevent::DBGetError);
        return false;
    }
}

bool LoadByID(db::Connection& con, const std::string& table, int32_t id,
              const std::string& traceName, const RowReader& read) {
    return LoadFirstRow(con, LoadText(table, id), traceName, read);
}

// The count of changed rows is not looked at, so true means that the statement ran, not that it
// matched a row.
bool RunCommand(db::Connection& con, const std::string& sql, const Columns& columns,
                long successEvent, const std::string& traceName, const SaveOptions& options) {
    try {
        db::Command cmd(con, sql);
        cmd.SetPrepared(true);
        AppendParameters(cmd, columns);
        cmd.Execute();
        if (successEvent) Log().WriteLog(successEvent, sql);
        return true;
    } catch (const std::exception& e) {
        LogSaveFailure(con, traceName, e, sql, options);
        return false;
    }
}

namespace {
bool RefusedByUniqueIndex(db::Connection& con) {
    for (const db::Error& e : con.GetErrors())
        if (e.sqlState == "23505") return true;
    return false;
}
} // namespace

namespace {
// Runs an insert whose text and parameters are set: the new ID read back,
// the events of Save; a failure logged (or reported as a duplicate) and false.
bool RunInsert(db::Connection& con, db::Command& cmd, const std::string& table, int32_t& id,
               const std::string& traceName, const SaveOptions& options) {
    // Tells the handler which step failed, so that it logs the identity text once the insert
    // itself has succeeded.
    bool identity = false;
    try {
        // a duplicate is told by the rows changed, without an error to raise and clear
        cmd.SetDuplicateIsNoChange(options.refusedAsDuplicate != nullptr);
        // The flag is only ever set to true here, so a caller that reuses it must reset it before
        // each insert.
        if (cmd.Execute() == 0 && options.refusedAsDuplicate) {
            *options.refusedAsDuplicate = true;
            return false;
        }
        if (options.logInsertText) Log().WriteLog(logevent::DBNewRecord, cmd.CommandText());
        if (options.readIdentity) {
            // the identity the statement would read, straight from the connection
            identity = true;
            id = static_cast<int32_t>(con.LastInsertId());
            if (Log().Writes(logevent::DBNewRecord))
                Log().WriteLog(logevent::DBNewRecord,
                               IdentityText(table) + " ID: " + std::to_string(id));
        }
        return true;
    } catch (const std::exception& e) {
        // A refusal can also arrive as an exception. This test must come before LogSaveFailure,
        // which clears the entries it looks at.
        if (options.refusedAsDuplicate && RefusedByUniqueIndex(con)) {
            con.GetErrors().Clear();
            *options.refusedAsDuplicate = true;
            return false;
        }
        LogSaveFailure(con, traceName, e, identity ? IdentityText(table) : cmd.CommandText(),
                       options);
        return false;
    }
}
} // namespace

bool Save(db::Connection& con, const std::string& table, bool insert, Columns columns, int32_t& id,
          const std::string& traceName, const SaveOptions& options) {
    // Declared outside the try so that the handler can log the statement.
    std::string sql;
    try {
        if (insert)
            sql = options.insertText ? *options.insertText : InsertText(table, columns);
        else
            sql = UpdateText(table, columns);
        db::Command cmd(con);
        cmd.SetPrepared(true);
        // The columns are moved from here on, so the text has to be built before this line.
        AppendParameters(cmd, std::move(columns));
        cmd.SetCommandText(sql);
        if (insert) return RunInsert(con, cmd, table, id, traceName, options);
        // Bound after the columns to match the closing "WHERE ID = ?".
        cmd.AppendParameter("ID", db::DataType::Integer, Variant(id));
        cmd.Execute();
        Log().WriteLog(logevent::DBUpdateRecord, sql);
        return true;
    } catch (const std::exception& e) {
        LogSaveFailure(con, traceName, e, sql, options);
        return false;
    }
}

// Holds the connection by reference, so the connection must outlive this object. Exceptions from
// the constructor, AddParameter and Set reach the caller; only Run turns them into false.
PreparedInsert::PreparedInsert(db::Connection& con, std::string table, std::string insertText)
    : con_(con), table_(std::move(table)), cmd_(con, std::move(insertText)) {
    cmd_.SetPrepared(true);
}

// Call once per question mark, in the order of the text. The empty Variant is a placeholder until
// Set gives the row's value.
void PreparedInsert::AddParameter(std::string name, db::DataType type) {
    cmd_.AppendParameter(std::move(name), type, Variant());
}

// The size is worked out again for every row, since texts differ in length. A parameter that is
// not set again keeps the value of the row before.
void PreparedInsert::Set(size_t index, Variant value) {
    db::Parameter& p = cmd_.Param(index);
    p.value = std::move(value);
    p.size = p.type == db::DataType::BSTR && p.value.IsText()
                 ? 2 * CharacterCount(std::get<std::string>(p.value.Raw()))
                 : 0;
}

bool PreparedInsert::Run(int32_t& id, const std::string& traceName, const SaveOptions& options) {
    return RunInsert(con_, cmd_, table_, id, traceName, options);
}

bool SaveByKey(db::Connection& con, const std::string& table, bool insert, Columns columns,
               const std::string& keyColumn, int32_t& id, const std::string& traceName,
               const SaveOptions& options) {
    if (insert) return Save(con, table, true, std::move(columns), id, traceName, options);
    auto key = std::find_if(columns.begin(), columns.end(),
                            [&](const Column& c) { return c.name == keyColumn; });
    // Without the key column there is no value for the WHERE, so it returns false before any SQL
    // is run, and nothing is logged.
    if (key == columns.end()) return false;
    const std::string sql = UpdateText(table, columns, keyColumn);
    // The key value is bound twice, once in the SET list and once for the WHERE. The copy is added
    // after the text is built, or the column would appear twice in the SET list.
    columns.push_back(Column(*key));
    return RunCommand(con, sql, columns, logevent::DBUpdateRecord, traceName, options);
}

// idText serves only the log entry; the rows deleted depend on sql alone.
bool DeleteWhere(db::Connection& con, const std::string& sql, const std::string& idText,
                 const std::string& traceName) {
    try {
        con.Execute(sql);
        Log().WriteLog(logevent::DBDeleteRecord, "ID: " + idText);
        return true;
    } catch (const std::exception& e) {
        LogFailure(con, traceName, e, logevent::DBDeleteRecord);
        return false;
    }
}

bool DeleteByID(db::Connection& con, const std::string& table, int32_t id,
                const std::string& traceName) {
    return DeleteWhere(con, "DELETE * FROM " + table + " WHERE ID = " + std::to_string(id) + ";",
                       std::to_string(id), traceName);
}

bool ForEachID(db::Connection& con, const std::string& table, const std::string& filter,
               const std::string& order, const std::string& traceName,
               const std::function<bool(int32_t id)>& onRow) {
    try {
        // The IDs are read first and the cursor closed: a record's load may
        // write (clearing a default flag), which must not change the walk.
        std::vector<int32_t> ids;
        {
            auto rs = con.OpenRecordset(CollectionText(table, filter, order));
            for (; !rs->IsEOF(); rs->MoveNext())
                ids.push_back(rs->Field("ID").ToLong());
            rs->Close();
        }
        // Without an order the rows come in the order they were stored, as the
        // desktop application's database gives them; SQLite would otherwise
        // follow whichever index covers the ID.
        if (order.find_first_not_of(" \t") == std::string::npos) std::sort(ids.begin(), ids.end());
        // The list is fixed by now, so rows that onRow adds are not visited. A false from onRow
        // ends the walk without a log entry here.
        for (int32_t id : ids)
            if (!onRow(id)) return false;
        return true;
    } catch (const std::exception& e) {
        LogFailure(con, traceName, e, logevent::DBGetError);
        return false;
    }
}

} // namespace record
