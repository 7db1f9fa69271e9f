// migrate --to=CONNECTION: copies the SQLite database into an empty PostgreSQL
// database in one transaction, checks every table's row count there, and says
// what to change in the INI file.
#include "DatabaseCommands.h"
#include "ToolSession.h"

#include "platform/Database.h"
#include "platform/RuntimeError.h"
#include "shell/Schema.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kCommand = "migrate";

// The parameter type that carries a value read from the file unchanged.
db::DataType TypeFor(const Variant& v) {
    // The type follows the value, not the column, because SQLite lets one column hold different
    // types from row to row. Integer types widen to BigInt, so none can overflow; whatever is not
    // listed, text included, goes as LongVarWChar.
    switch (v.VarType()) {
    case vt::I2:
    case vt::I4:
    case vt::I8:
    case vt::UI1:
        return db::DataType::BigInt;
    case vt::R4:
    case vt::R8:
        return db::DataType::Double;
    case vt::CY:
        return db::DataType::Currency;
    case vt::Date:
        return db::DataType::Date;
    case vt::Bool:
        return db::DataType::Boolean;
    default:
        return db::DataType::LongVarWChar;
    }
}

// The count is given the name RecCount so that it can be read by name on either engine.
long CountRows(db::Connection& con, const std::string& table) {
    auto rs = con.OpenRecordset("SELECT COUNT(*) AS RecCount FROM " + table + ";");
    return rs->Field("RecCount").ToLong();
}

// Copies one table in one bulk load (one COPY on the server); the number of rows copied.
long CopyTable(db::Connection& from, db::Connection& to, const std::string& table) {
    // Column names come from the source recordset, so parameter i belongs to field i whatever
    // order the target table has its columns in.
    auto rs = from.OpenRecordset("SELECT * FROM " + table + ";");
    std::vector<db::Parameter> columns;
    // The type here is only a placeholder; the row loop sets it anew for every value.
    for (int i = 0; i < rs->FieldCount(); ++i)
        columns.push_back({rs->FieldName(i), db::DataType::LongVarWChar, 0, Variant::Null()});
    db::BulkInsert insert(to, table, std::move(columns));
    for (; !rs->IsEOF(); rs->MoveNext()) {
        for (int i = 0; i < rs->FieldCount(); ++i) {
            db::Parameter& p = insert.Param(static_cast<size_t>(i));
            p.value = rs->Field(i);
            // Set again on each row, since the previous row's value in this column may have had
            // another type.
            p.type = TypeFor(p.value);
        }
        insert.Add();
    }
    return insert.Finish();
}

} // namespace

int RunMigrate(ToolEnv& env, const std::vector<std::string>& args) {
    std::string target;
    // Cuts the five characters of "--to=". A bare "--to=" leaves target empty and ends in the
    // usage text, as does any second argument.
    for (const std::string& a : args)
        if (a.rfind("--to=", 0) == 0) target = a.substr(5);
    if (args.size() != 1 || target.empty()) {
        std::fputs("Usage: tarnlog-db migrate --to='Provider=PostgreSQL;Host=..;Port=..;"
                   "Database=..;User=..'\n",
                   stderr);
        return 2;
    }
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed(kCommand, session.Problem());
    db::Connection& from = session.Con();
    if (from.GetEngine() != db::Engine::SQLite)
        return CommandFailed(kCommand, "the database of the INI file is no SQLite file");
    db::Connection to;
    try {
        // Opened in its own try, so the message says that the target failed and not the copy.
        to.Open(target);
    } catch (const RuntimeError& e) {
        return CommandFailed(kCommand, "cannot open the target: " + e.Description());
    }
    if (to.GetEngine() != db::Engine::PostgreSQL)
        return CommandFailed(kCommand, "--to names no PostgreSQL database");
    try {
        // The target is created at this program's schema version, so the source has to be at the
        // same one for its tables and columns to find their counterparts.
        if (schema::SchemaVersion(from) != schema::kVersion)
            return CommandFailed(kCommand, session.DatabaseName() +
                                               " is not at this program's schema version: run "
                                               "tarnlog-db init first");
        // Checked before anything is created, so tables of another program or of an earlier
        // migration are never mixed with the copy.
        if (!to.TableNames().empty())
            return CommandFailed(kCommand, "the target database is not empty; migrate copies "
                                           "into an empty database only");
        long tables = 0, rows = 0;
        {
            // PostgreSQL includes table creation in a transaction, so the schema and the rows
            // stand or fall together. Each return inside this block leaves without Commit, and the
            // "nothing was copied" messages depend on that.
            db::Transaction t(to);
            schema::CreateSchema(to);
            for (const std::string& table : from.TableNames()) {
                // SQLite reserves this prefix for its internal tables, such as sqlite_sequence,
                // which have no counterpart on the server.
                if (table.rfind("sqlite_", 0) == 0) continue;
                if (!to.HasTable(table))
                    return CommandFailed(kCommand, "the table " + table +
                                                       " is not part of the schema; nothing "
                                                       "was copied");
                // the rows the schema seeds come from the file, as they are there
                to.Execute("DELETE FROM " + table + ";");
                const long copied = CopyTable(from, to, table);
                // The target is counted on the connection that holds the transaction, which sees
                // its own uncommitted rows. The rows sent and the rows found must both equal the
                // source: 120 here and 119 there ends the migration.
                const long there = CountRows(to, table), here = CountRows(from, table);
                if (copied != here || there != here)
                    return CommandFailed(kCommand, table + " has " + std::to_string(here) +
                                                       " rows, the copy " + std::to_string(there) +
                                                       "; nothing was copied");
                // new rows are numbered after the copied ones
                if (to.HasColumn(table, "ID"))
                    to.OpenRecordset("SELECT setval(pg_get_serial_sequence('" + table +
                                     "', 'id'), COALESCE(MAX(ID), 0) + 1, false) AS n FROM " +
                                     table + ";")
                        ->Close();
                // With false as its last argument, setval makes the given number the next one
                // handed out: a highest copied ID of 41 leads to 42, and an empty table starts at
                // 1.
                ++tables;
                rows += copied;
            }
            t.Commit();
        }
        CommandOutcome("Copied " + std::to_string(tables) + " tables with " + std::to_string(rows) +
                       " rows from " + session.DatabaseName() +
                       " into the PostgreSQL database; every table's row count matches.");
        // The INI file itself is not changed; until the user sets this line, the program stays
        // with the SQLite file.
        std::printf("To use it, set in %s, section [Database]:\n  Connection=%s\n",
                    env.iniPath.c_str(), target.c_str());
        return 0;
    } catch (const RuntimeError& e) {
        // The transaction is local to the try block, so it has already ended, uncommitted, when
        // this message is printed.
        return CommandFailed(kCommand, "the copy failed and was rolled back: " + e.Description());
    }
}
