// The database provider: an ADO-shaped connection, command, recordset and
// error collection. The system speaks Access-dialect SQL; the SQLite provider
// translates it on the way in and keeps prepared statements per statement shape.
#pragma once

#include "platform/Variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace db {

// ADO DataTypeEnum numbers of the parameter types the system uses.
enum class DataType : int {
    SmallInt = 2,
    Integer = 3,
    Single = 4,
    Double = 5,
    Currency = 6,
    Date = 7,
    BSTR = 8,
    Boolean = 11,
    Decimal = 14,
    TinyInt = 16,
    BigInt = 20,
    VarWChar = 202,
    LongVarWChar = 203,
};

enum class CursorType { ForwardOnly, Static };
// The engine behind a connection.
enum class Engine { SQLite, PostgreSQL };
enum class CommandType { Text, StoredProc };

// ADO error numbers of the provider that RuntimeError.h does not name.
namespace errnum {
constexpr long IllegalOperation = -2146825069;    // operation not allowed in this context
constexpr long FeatureNotAvailable = -2146825037; // the cursor does not support this move
constexpr long NoTransaction = -2147168242;       // commit or roll back without a transaction
} // namespace errnum

struct Error {
    long number = 0;
    std::string source;
    std::string description;
    std::string sqlState;
};

// The connection's error collection: cleared at the start of each provider
// operation, one entry per provider error; the operation then throws.
class Errors {
public:
    size_t Count() const { return items_.size(); }
    const Error& Item(size_t i) const { return items_.at(i); }
    void Clear() { items_.clear(); }
    void Add(Error e) { items_.push_back(std::move(e)); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<Error> items_;
};

class Recordset;
class Connection;

namespace detail {
class Backend;
class Cursor;
class BulkWriter;

// What an engine keeps in a command between its runs: the statement it
// compiled for the command's text, while that is still the engine's.
struct KeptStatement {
    std::weak_ptr<void> statement;
    const void* owner = nullptr;
    uint64_t generation = 0;
};
} // namespace detail

// Rows of a query. Forward-only recordsets read from the open statement;
// scrollable (Static) ones hold a snapshot of every row taken when they open.
class Recordset {
public:
    explicit Recordset(std::unique_ptr<detail::Cursor> cursor);
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    bool IsEOF() const; // past the last row (or no rows)
    bool IsBOF() const; // before the first row (or no rows)
    void MoveNext();
    // Scrollable (CursorType::Static) recordsets only; others raise FeatureNotAvailable.
    void MovePrevious();
    void MoveFirst();
    void MoveLast();
    // Relative move; going past either end stops there (BOF or EOF), going on
    // from there raises DbBofEof, as ADO does.
    void Move(long rows);
    long RecordCount() const; // -1 for forward-only recordsets

    int FieldCount() const;
    std::string FieldName(int index) const;
    // The current row's value; names match case-insensitively. An unknown
    // name raises RuntimeError (item not found); no current row raises BOF/EOF.
    // Columns declared as a date give a DateTime, currency columns Money,
    // integer columns int32 when the value fits and int64 otherwise.
    Variant Field(const std::string& name) const;
    Variant Field(int index) const;
    Variant operator[](const std::string& name) const { return Field(name); }

    void Close();
    bool IsOpen() const;

private:
    std::unique_ptr<detail::Cursor> cursor_;
};

// Counters that show how the statement cache works (tests and benchmarks).
struct Statistics {
    uint64_t statementsCompiled = 0; // every sqlite3_prepare
    uint64_t cacheHits = 0;          // statements taken from the shape cache
    size_t cachedStatements = 0;     // shapes held now
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // "Provider=SQLite;Data Source=/path/file.db" (a plain "Data Source=" is SQLite too;
    // "Busy Timeout=ms" is optional, 5000 by default), or
    // "Provider=PostgreSQL;Host=..;Port=..;Database=..;User=.." (SSLMode and Service
    // optional; the password only from libpq's password or service file, so a
    // "Password=" is refused). Open never creates a file:
    // a missing file or folder, a file that is no database or an unknown provider
    // throws RuntimeError and leaves an entry in GetErrors().
    void Open(const std::string& connectionString, const std::string& user = "",
              const std::string& password = "");
    void Close(); // errors while closing are ignored; closing twice is harmless
    bool IsOpen() const;
    // The string as opened; any password in it is not shown.
    const std::string& ConnectionString() const { return connectionString_; }
    long CommandTimeout() const { return commandTimeout_; }
    void SetCommandTimeout(long seconds) { commandTimeout_ = seconds; }
    long ConnectionTimeout() const { return connectionTimeout_; }

    // Runs a statement that returns no rows; the number of rows it changed.
    long Execute(const std::string& sql);
    std::unique_ptr<Recordset> OpenRecordset(const std::string& sql,
                                             CursorType cursor = CursorType::ForwardOnly);
    // Runs a saved query ("spTextFromValue") with positional arguments, in the
    // order of the query's parameter list.
    std::unique_ptr<Recordset> ExecuteSavedQuery(const std::string& name,
                                                 const std::vector<Variant>& args,
                                                 CursorType cursor = CursorType::ForwardOnly);
    // Runs one or more statements in the engine's own dialect, untranslated and
    // uncached (the schema module). Clears the statement cache.
    void ExecuteNative(const std::string& sql);

    // Transactions nest: an inner BeginTrans opens a savepoint.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;
    int TransactionLevel() const;

    int64_t LastInsertId() const;
    Errors& GetErrors() { return *errors_; }
    const Errors& GetErrors() const { return *errors_; }
    Statistics Stats() const;
    // Copies the open database, as it is at one moment, into a new file at
    // path (an existing file there is overwritten); safe while other
    // connections read and write it.
    void BackupTo(const std::string& path);
    // The engine's full integrity check: one text per problem, empty when sound.
    std::vector<std::string> IntegrityProblems();
    // The database's tables; PostgreSQL gives their names in lower case.
    std::vector<std::string> TableNames();
    bool HasTable(const std::string& name);
    // Whether a table has a column of that name (without regard to case).
    bool HasColumn(const std::string& table, const std::string& column);
    Engine GetEngine() const;

    detail::Backend& Backend(); // for Command

private:
    detail::Backend& Require();
    std::string connectionString_;
    long commandTimeout_ = 30;
    long connectionTimeout_ = 15;
    std::shared_ptr<Errors> errors_;
    std::shared_ptr<detail::Backend> backend_;
};

// A transaction for one document: committed by Commit(), rolled back when the
// scope ends without it.
class Transaction {
public:
    explicit Transaction(Connection& con);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();
    void Rollback();
    bool Active() const { return active_; }

private:
    Connection& con_;
    bool active_ = false;
};

struct Parameter {
    std::string name;
    DataType type = DataType::BSTR;
    long size = 0;
    Variant value;
};

// A prepared command with positional "?" parameters. A value beyond its
// parameter's type raises DbNumericOverflow; the same command text reuses one
// compiled statement for the life of the connection.
class Command {
public:
    explicit Command(Connection& con, std::string commandText = "");
    void SetCommandText(std::string text) {
        text_ = std::move(text);
        kept_ = {};
    }
    const std::string& CommandText() const { return text_; }
    void SetCommandType(CommandType type) { type_ = type; }
    CommandType GetCommandType() const { return type_; }
    void SetPrepared(bool prepared) { prepared_ = prepared; }
    bool Prepared() const { return prepared_; }
    // For an INSERT of one row: when a unique key refuses it (the row is
    // stored already), Execute gives 0 rows changed instead of failing, and
    // nothing else changes (an open transaction goes on).
    void SetDuplicateIsNoChange(bool on) { duplicateIsNoChange_ = on; }

    Parameter& AppendParameter(std::string name, DataType type, Variant value, long size = 0);
    Parameter& Param(size_t index) { return params_.at(index); }
    // By name, case-insensitively; an unknown name raises DbItemNotFound.
    Parameter& Param(const std::string& name);
    size_t ParameterCount() const { return params_.size(); }
    void ClearParameters() { params_.clear(); }

    // Without records; the number of rows changed.
    long Execute();
    std::unique_ptr<Recordset> ExecuteQuery(CursorType cursor = CursorType::ForwardOnly);

private:
    Connection& con_;
    std::string text_;
    CommandType type_ = CommandType::Text;
    bool prepared_ = true;
    bool duplicateIsNoChange_ = false;
    std::vector<Parameter> params_;
    detail::KeptStatement kept_;
};

// Rows appended to one table in one go, inside the caller's transaction: the
// embedded engine runs one prepared INSERT a row under a savepoint, the
// server takes the rows as one COPY. A refused row fails the batch as a
// whole (on the server at a later Add or at Finish, where the rows arrive)
// and leaves the transaction around it usable; a batch not finished stores
// nothing. No other statement belongs between the first Add and Finish (on
// the server one finishes the batch first).
class BulkInsert {
public:
    // columns: the names and types; their values are set through Param before each Add.
    BulkInsert(Connection& con, std::string table, std::vector<Parameter> columns);
    ~BulkInsert();
    BulkInsert(const BulkInsert&) = delete;
    BulkInsert& operator=(const BulkInsert&) = delete;
    Parameter& Param(size_t index) { return columns_.at(index); }
    // Appends the parameters' current values as one row.
    void Add();
    // Stores what is still pending; the number of rows added.
    long Finish();

private:
    Connection& con_;
    std::vector<Parameter> columns_;
    std::unique_ptr<detail::BulkWriter> writer_; // the server's; none for the embedded engine
    std::unique_ptr<Command> insert_;
    long rows_ = 0;
    bool open_ = false; // the embedded engine's savepoint of the batch
};

// Creates an empty database file for `tarnlog-db init` and the tests (Open
// never does). True when it created the file, false when a database was
// already there; throws RuntimeError when the folder is missing or the file
// exists and is no database.
bool CreateDatabaseFile(const std::string& path);

// "Provider=SQLite;Data Source=" + path, quoted when the path needs it.
std::string ConnectionStringForFile(const std::string& path);

} // namespace db
