// What a database engine provides behind db::Connection: statements in, rows
// out. Engines fill the connection's Errors collection and throw RuntimeError.
#pragma once

#include "platform/Database.h"

#include <string_view>

namespace db::detail {

class Cursor {
public:
    virtual ~Cursor() = default;
    virtual bool IsEOF() const = 0;
    virtual bool IsBOF() const = 0;
    virtual void MoveNext() = 0;
    virtual void MovePrevious() = 0;
    virtual void MoveFirst() = 0;
    virtual void MoveLast() = 0;
    virtual void Move(long rows) = 0;
    virtual long RecordCount() const = 0;
    virtual int FieldCount() const = 0;
    virtual std::string FieldName(int index) const = 0;
    virtual int FieldIndex(const std::string& name) const = 0; // -1 when unknown
    virtual Variant Field(int index) const = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

// Rows of one table streamed to the engine in bulk.
class BulkWriter {
public:
    virtual ~BulkWriter() = default;
    virtual void Add(const std::vector<Parameter>& row) = 0;
    virtual void Finish() = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual Engine Kind() const = 0;
    // sql in the system's dialect; params are the command's "?" values (or
    // null). duplicateIsNoChange: see Command::SetDuplicateIsNoChange.
    virtual long Execute(std::string_view sql, const std::vector<Parameter>* params,
                         bool duplicateIsNoChange) = 0;
    // Execute for a command that keeps, between its runs, what the engine
    // compiled for its text; the same outcome as Execute.
    virtual long ExecuteKept(std::string_view sql, const std::vector<Parameter>& params,
                             bool duplicateIsNoChange, KeptStatement& /*kept*/) {
        return Execute(sql, &params, duplicateIsNoChange);
    }
    virtual std::unique_ptr<Cursor>
    Query(std::string_view sql, const std::vector<Parameter>* params, CursorType cursor) = 0;
    virtual std::unique_ptr<Cursor>
    SavedQuery(const std::string& name, const std::vector<Variant>& args, CursorType cursor) = 0;
    virtual void ExecuteNative(const std::string& sql) = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual int TransactionLevel() const = 0;
    virtual int64_t LastInsertId() const = 0;
    virtual Statistics Stats() const = 0;
    virtual void Close() = 0;
    // A consistent copy of the open database into a new file at path.
    virtual void BackupTo(const std::string& path) = 0;
    // The engine's full integrity check: one text per problem, none when sound.
    virtual std::vector<std::string> IntegrityProblems() = 0;
    // The tables of the database (of the connection's schema on a server).
    virtual std::vector<std::string> TableNames() = 0;
    // The columns of a table; none when there is no such table.
    virtual std::vector<std::string> ColumnNames(const std::string& table) = 0;
    // A bulk load into table of the named columns; none when the engine
    // takes rows one INSERT at a time as fast.
    virtual std::unique_ptr<BulkWriter> OpenBulk(const std::string& /*table*/,
                                                 const std::vector<Parameter>& /*columns*/) {
        return nullptr;
    }
};

struct OpenRequest {
    std::string dataSource;
    int busyTimeoutMs = 5000;
};

// Opens the SQLite engine; errors go into `errors` and are thrown.
std::shared_ptr<Backend> OpenSQLite(const OpenRequest& request, std::shared_ptr<Errors> errors);

class ConnectionString;

// Opens a PostgreSQL connection from the keys of the connection string
// (Host, Port, Database, User, SSLMode, Service); the password comes from
// libpq's password or service file.
std::shared_ptr<Backend> OpenPostgreSQL(const ConnectionString& keys, int lockTimeoutMs,
                                        int connectTimeoutSeconds, std::shared_ptr<Errors> errors);

// The schema's table declarations, written in the embedded engine's words,
// in the server's types.
std::string PostgresSchemaText(std::string_view sql);

// Adds one entry to `errors` and throws it as a RuntimeError.
[[noreturn]] void Raise(Errors& errors, long number, const std::string& source,
                        const std::string& description, const std::string& sqlState = "");

} // namespace db::detail
