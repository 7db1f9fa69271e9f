// db::Connection, Command, Recordset and Transaction: the ADO shapes in front
// of whichever engine the connection string names.
#include "platform/Database.h"

#include "platform/RuntimeError.h"
#include "platform/db/Backend.h"
#include "platform/db/ConnectionString.h"

#include <cctype>

namespace db {

namespace {

// The casts to unsigned char matter: tolower is undefined for negative values, which a plain char
// above 127 may have.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

[[noreturn]] void Closed(const char* object) {
    throw RuntimeError(::errnum::DbConnectionClosed, object,
                       "Operation is not allowed when the object is closed.");
}

} // namespace

// ---- Recordset

Recordset::Recordset(std::unique_ptr<detail::Cursor> cursor) : cursor_(std::move(cursor)) {}
Recordset::~Recordset() = default;

// A closed recordset has no current row: loops over it end.
bool Recordset::IsEOF() const {
    return !IsOpen() || cursor_->IsEOF();
}
bool Recordset::IsBOF() const {
    return !IsOpen() || cursor_->IsBOF();
}

void Recordset::MoveNext() {
    if (!IsOpen()) Closed("ADODB.Recordset");
    cursor_->MoveNext();
}
void Recordset::MovePrevious() {
    if (!IsOpen()) Closed("ADODB.Recordset");
    cursor_->MovePrevious();
}
void Recordset::MoveFirst() {
    if (!IsOpen()) Closed("ADODB.Recordset");
    cursor_->MoveFirst();
}
void Recordset::MoveLast() {
    if (!IsOpen()) Closed("ADODB.Recordset");
    cursor_->MoveLast();
}
void Recordset::Move(long rows) {
    if (!IsOpen()) Closed("ADODB.Recordset");
    cursor_->Move(rows);
}
long Recordset::RecordCount() const {
    if (!IsOpen()) Closed("ADODB.Recordset");
    return cursor_->RecordCount();
}
int Recordset::FieldCount() const {
    // Does not require an open recordset: a closed cursor is still asked, and without a cursor the
    // count is 0.
    return cursor_ ? cursor_->FieldCount() : 0;
}
namespace {
void RequireFieldIndex(int index, int count) {
    if (index < 0 || index >= count)
        throw RuntimeError(::errnum::DbItemNotFound, "ADODB.Recordset",
                           "Item cannot be found in the collection corresponding to the requested "
                           "name or ordinal.");
}
} // namespace

std::string Recordset::FieldName(int index) const {
    // Without a cursor FieldCount gives 0, so every index is refused here and the null cursor is
    // never reached.
    RequireFieldIndex(index, FieldCount());
    return cursor_->FieldName(index);
}

Variant Recordset::Field(const std::string& name) const {
    if (!IsOpen()) Closed("ADODB.Recordset");
    // The name is resolved to a position first, and -1 must be caught before Field, which takes
    // positions only.
    int index = cursor_->FieldIndex(name);
    if (index < 0)
        throw RuntimeError(::errnum::DbItemNotFound, "ADODB.Recordset",
                           "Item '" + name +
                               "' cannot be found in the collection corresponding to the requested "
                               "name or ordinal.");
    return cursor_->Field(index);
}

Variant Recordset::Field(int index) const {
    if (!IsOpen()) Closed("ADODB.Recordset");
    // a position past the last column would read into the next row of a snapshot
    RequireFieldIndex(index, cursor_->FieldCount());
    return cursor_->Field(index);
}

void Recordset::Close() {
    // The cursor is closed but kept, so FieldCount and FieldName still reach it afterwards, while
    // moves and field reads raise the closed error.
    if (cursor_) cursor_->Close();
}
bool Recordset::IsOpen() const {
    return cursor_ && cursor_->IsOpen();
}

// ---- Connection

Connection::Connection() : errors_(std::make_shared<Errors>()) {}

Connection::~Connection() {
    // Close swallows what the engine throws, so no exception leaves the destructor.
    Close();
}

void Connection::Open(const std::string& connectionString, const std::string& /*user*/,
                      const std::string& /*password*/) {
    // Cleared before any check, so that after a failed Open the collection describes this attempt
    // only. backend_ is assigned only once an engine has opened; a throw on the way there leaves
    // the connection closed and Open can be called again.
    errors_->Clear();
    if (backend_)
        detail::Raise(*errors_, -2146824583, "ADODB.Connection",
                      "Operation is not allowed when the object is open.");
    detail::ConnectionString cs(connectionString);
    std::string provider = cs.Get("Provider");
    // A missing or empty Provider falls through to SQLite; a name that is neither engine's is
    // refused before anything is opened.
    const bool postgres = EqualNoCase(provider, "PostgreSQL") || EqualNoCase(provider, "Postgres");
    if (!provider.empty() && !postgres && !EqualNoCase(provider, "SQLite") &&
        !EqualNoCase(provider, "SQLite3"))
        detail::Raise(
            *errors_, ::errnum::DbProviderNotFound, "ADODB.Connection",
            "Provider cannot be found. It may not be properly installed. (The provider '" +
                provider +
                "' is not known; this program offers the providers SQLite and "
                "PostgreSQL.)");
    int busyTimeoutMs = 5000;
    // Each engine has its own key for the wait, in milliseconds, and both share the default of
    // 5000. stoi throws for text that starts with no number as well as for one beyond int, and
    // both end as DbCannotOpen.
    std::string busy = cs.Get(postgres ? "Lock Timeout" : "Busy Timeout");
    if (!busy.empty()) {
        try {
            busyTimeoutMs = std::stoi(busy);
        } catch (const std::exception&) {
            detail::Raise(*errors_, ::errnum::DbCannotOpen, "ADODB.Connection",
                          "The time-out '" + busy + "' of the connection string is no number.");
        }
    }
    if (postgres) {
        // a password in the INI file would sit in the clear beside the data folder
        if (cs.Has("Password") || cs.Has("Pwd"))
            detail::Raise(*errors_, ::errnum::DbCannotOpen, "ADODB.Connection",
                          "The connection string holds a password; it is not used. Remove it "
                          "and put the password into libpq's password file (~/.pgpass, or the "
                          "file PGPASSFILE names; one line host:port:database:user:password, "
                          "mode 0600) or into the service file.");
        backend_ = detail::OpenPostgreSQL(cs, busyTimeoutMs, static_cast<int>(connectionTimeout_),
                                          errors_);
        connectionString_ = connectionString;
        return;
    }
    detail::OpenRequest request;
    request.dataSource = cs.Get("Data Source");
    request.busyTimeoutMs = busyTimeoutMs;
    backend_ = detail::OpenSQLite(request, errors_);
    // The request carries only the file and the time-out, so a password given here does not reach
    // the engine and is merely masked in the string kept: "Data Source=a.db;Pwd=x" is kept as
    // "Data Source=a.db;Pwd=*".
    bool hasPassword = cs.Has("Password") || cs.Has("Pwd");
    connectionString_ = hasPassword ? cs.Masked() : connectionString;
}

// Does nothing when already closed. The backend is released even if its own Close throws, so
// IsOpen is false afterwards in every case.
void Connection::Close() {
    if (!backend_) return;
    try {
        backend_->Close();
    } catch (...) {
        // closing never fails for the caller
    }
    backend_.reset();
}

bool Connection::IsOpen() const {
    return backend_ != nullptr;
}

// The gate for operations that need an engine: it turns a closed connection into a RuntimeError
// instead of a null dereference. TransactionLevel, LastInsertId, GetEngine and Stats bypass it and
// answer with defaults when closed.
detail::Backend& Connection::Require() {
    if (!backend_) Closed("ADODB.Connection");
    return *backend_;
}

detail::Backend& Connection::Backend() {
    return Require();
}

long Connection::Execute(const std::string& sql) {
    // Null stands for a command without parameters; statements with "?" values go through Command.
    return Require().Execute(sql, nullptr, false);
}

std::unique_ptr<Recordset> Connection::OpenRecordset(const std::string& sql, CursorType cursor) {
    // The recordset takes ownership of the cursor the engine returns.
    return std::make_unique<Recordset>(Require().Query(sql, nullptr, cursor));
}

std::unique_ptr<Recordset> Connection::ExecuteSavedQuery(const std::string& name,
                                                         const std::vector<Variant>& args,
                                                         CursorType cursor) {
    return std::make_unique<Recordset>(Require().SavedQuery(name, args, cursor));
}

void Connection::ExecuteNative(const std::string& sql) {
    Require().ExecuteNative(sql);
}

void Connection::BeginTrans() {
    Require().Begin();
}
void Connection::CommitTrans() {
    Require().Commit();
}
void Connection::RollbackTrans() {
    Require().Rollback();
}
bool Connection::InTransaction() const {
    return TransactionLevel() > 0;
}
int Connection::TransactionLevel() const {
    return backend_ ? backend_->TransactionLevel() : 0;
}
int64_t Connection::LastInsertId() const {
    return backend_ ? backend_->LastInsertId() : 0;
}
void Connection::BackupTo(const std::string& path) {
    Require().BackupTo(path);
}
std::vector<std::string> Connection::IntegrityProblems() {
    return Require().IntegrityProblems();
}
std::vector<std::string> Connection::TableNames() {
    return Require().TableNames();
}
bool Connection::HasTable(const std::string& name) {
    // Asks the engine for the full list on each call, so a table created a moment ago is taken
    // into account, at the price of one listing per question.
    for (const std::string& t : TableNames())
        if (EqualNoCase(t, name)) return true;
    return false;
}
bool Connection::HasColumn(const std::string& table, const std::string& column) {
    // An unknown table has no columns and therefore gives false, not an error.
    for (const std::string& c : Require().ColumnNames(table))
        if (EqualNoCase(c, column)) return true;
    return false;
}
Engine Connection::GetEngine() const {
    // A closed connection reports SQLite, the same engine Open picks when no provider is named.
    return backend_ ? backend_->Kind() : Engine::SQLite;
}
Statistics Connection::Stats() const {
    return backend_ ? backend_->Stats() : Statistics{};
}

// ---- Transaction

Transaction::Transaction(Connection& con) : con_(con) {
    // If BeginTrans throws, the constructor fails and the destructor does not run, so there is no
    // roll-back of a transaction that was never begun.
    con_.BeginTrans();
    active_ = true;
}

// Leaving the scope without Commit, by return or by exception, rolls back. The roll-back must not
// throw here, as the destructor may be running while another exception unwinds.
Transaction::~Transaction() {
    if (!active_) return;
    try {
        con_.RollbackTrans();
    } catch (...) {
        // a failed roll-back leaves nothing to undo for the caller
    }
}

void Transaction::Commit() {
    if (!active_) return;
    // The flag is cleared only after the commit has succeeded: when CommitTrans throws, the object
    // stays active and the destructor rolls back.
    con_.CommitTrans();
    active_ = false;
}

void Transaction::Rollback() {
    if (!active_) return;
    // Cleared before the call, the reverse of Commit, so that a roll-back that throws is not tried
    // a second time by the destructor.
    active_ = false;
    con_.RollbackTrans();
}

// ---- Command

Command::Command(Connection& con, std::string commandText)
    : con_(con), text_(std::move(commandText)) {}

Parameter& Command::AppendParameter(std::string name, DataType type, Variant value, long size) {
    // Callers may hold on to the returned references. With room for 16 reserved up front they stay
    // valid up to the sixteenth parameter; a later append can move the vector's elements and leave
    // them dangling.
    if (params_.empty()) params_.reserve(16);
    params_.push_back(Parameter{std::move(name), type, size, std::move(value)});
    return params_.back();
}

Parameter& Command::Param(const std::string& name) {
    // Names are compared without regard to case, and the first of several equal names is the one
    // returned.
    for (Parameter& p : params_)
        if (EqualNoCase(p.name, name)) return p;
    throw RuntimeError(::errnum::DbItemNotFound, "ADODB.Parameters",
                       "Item '" + name +
                           "' cannot be found in the collection corresponding to the requested "
                           "name or ordinal.");
}

long Command::Execute() {
    if (type_ == CommandType::StoredProc) {
        // A saved query runs through the recordset path even when its rows are not wanted. They
        // are closed at once, and 0 is returned because no count of changed rows is at hand.
        ExecuteQuery()->Close();
        return 0;
    }
    // kept_ belongs to this command, so running it repeatedly with new parameter values lets the
    // engine reuse what it compiled for text_.
    return con_.Backend().ExecuteKept(text_, params_, duplicateIsNoChange_, kept_);
}

std::unique_ptr<Recordset> Command::ExecuteQuery(CursorType cursor) {
    if (type_ == CommandType::StoredProc) {
        // Only the values are passed on, in the order they were appended; the parameter names play
        // no part in matching them to the saved query.
        std::vector<Variant> args;
        args.reserve(params_.size());
        for (const Parameter& p : params_)
            args.push_back(p.value);
        return con_.ExecuteSavedQuery(text_, args, cursor);
    }
    return std::make_unique<Recordset>(con_.Backend().Query(text_, &params_, cursor));
}

// Chooses one of two ways for the object's whole life: the engine's bulk writer where it offers
// one, otherwise a prepared INSERT run once per row. Columns a and b of table t give "INSERT INTO
// t (a, b) VALUES (?, ?);". Table and column names go into the text as they are, so they must be
// valid SQL there.
BulkInsert::BulkInsert(Connection& con, std::string table, std::vector<Parameter> columns)
    : con_(con), columns_(std::move(columns)) {
    writer_ = con_.Backend().OpenBulk(table, columns_);
    if (writer_) return;
    std::string names, marks;
    for (const Parameter& p : columns_) {
        names += (names.empty() ? "" : ", ") + p.name;
        marks += marks.empty() ? "?" : ", ?";
    }
    insert_ = std::make_unique<Command>(con_, "INSERT INTO " + table + " (" + names + ") VALUES (" +
                                                  marks + ");");
    // One parameter per column, in column order: Add pairs insert_ and columns_ by position. The
    // nulls are placeholders until a row's values are swapped in.
    for (const Parameter& p : columns_)
        insert_->AppendParameter(p.name, p.type, Variant::Null(), p.size);
}

BulkInsert::~BulkInsert() {
    // an unfinished batch stores nothing
    if (open_) {
        try {
            con_.RollbackTrans();
        } catch (const RuntimeError&) {
            // the connection's errors say why; the batch is gone either way
        }
    }
}

// Stores the values columns_ holds at this moment as one row. The first row of a batch begins the
// transaction, which stays open over further calls until Finish commits it or a refused row undoes
// it.
void BulkInsert::Add() {
    if (writer_) {
        writer_->Add(columns_);
        ++rows_;
        return;
    }
    // one batch, one savepoint: a refused row undoes the batch's rows before it
    if (!open_) {
        con_.BeginTrans();
        open_ = true;
    }
    // the values trade places for the statement, without copies, and come back
    auto trade = [&] {
        for (size_t i = 0; i < columns_.size(); ++i)
            std::swap(insert_->Param(i).value, columns_[i].value);
    };
    trade();
    try {
        insert_->Execute();
    } catch (const RuntimeError&) {
        // Order matters here. The values return to columns_ first, so the caller finds its row
        // intact after the failure. open_ is cleared before the roll-back, so the destructor does
        // not attempt another one if this throws.
        trade();
        open_ = false;
        // A copy, not a reference: the roll-back may change the connection's collection, and the
        // caller should find the reason for the refused row there.
        const Errors why = con_.GetErrors();
        con_.RollbackTrans();
        con_.GetErrors() = why;
        throw;
    }
    trade();
    ++rows_;
}

long BulkInsert::Finish() {
    if (writer_) writer_->Finish();
    // Without a writer and without any row added no transaction was begun, so nothing is committed
    // and the count is 0.
    if (open_) {
        open_ = false;
        con_.CommitTrans();
    }
    return rows_;
}

std::string ConnectionStringForFile(const std::string& path) {
    // Quoting keeps a path with a semicolon in one piece: a;b.db becomes Data Source="a;b.db",
    // which Open reads back as a;b.db.
    return "Provider=SQLite;Data Source=" + detail::ConnectionString::Quote(path);
}

} // namespace db
