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
} // namespace detail

class Recordset {
public:
    explicit Recordset(std::unique_ptr<detail::Cursor> cursor);
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    bool IsEOF() const;  // past the last row (or no rows)
    bool IsBOF() const;  // before the first row (or no rows)
    void MoveNext();
    // Scrollable (CursorType::Static) recordsets only; others raise an error.
    void MovePrevious();
    void MoveFirst();
    void MoveLast();
    void Move(long rows);
    long RecordCount() const;  // -1 for forward-only recordsets

    int FieldCount() const;
    std::string FieldName(int index) const;
    // The current row's value; names match case-insensitively. An unknown
    // name raises RuntimeError (item not found); no current row raises BOF/EOF.
    Variant Field(const std::string& name) const;
    Variant Field(int index) const;
    Variant operator[](const std::string& name) const { return Field(name); }

    void Close();
    bool IsOpen() const;

private:
    std::unique_ptr<detail::Cursor> cursor_;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // "Provider=SQLite;Data Source=/path/file.db" (a plain "Data Source=" is SQLite too).
    // An unknown provider, a file that is no database or a missing folder throws
    // RuntimeError and leaves an entry in Errors().
    void Open(const std::string& connectionString, const std::string& user = "",
              const std::string& password = "");
    void Close();
    bool IsOpen() const;
    const std::string& ConnectionString() const { return connectionString_; }

    // Runs a statement that returns no rows; the number of rows it changed.
    long Execute(const std::string& sql);
    std::unique_ptr<Recordset> OpenRecordset(const std::string& sql,
                                             CursorType cursor = CursorType::ForwardOnly);
    // Runs a saved query ("spTextFromValue") with positional arguments.
    std::unique_ptr<Recordset> ExecuteSavedQuery(const std::string& name,
                                                 const std::vector<Variant>& args);

    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;

    int64_t LastInsertId() const;
    Errors& GetErrors() { return errors_; }

    detail::Backend& Backend();  // for Command and the schema module

private:
    std::string connectionString_;
    std::unique_ptr<detail::Backend> backend_;
    Errors errors_;
};

// A transaction for one document: committed by Commit(), rolled back when the
// scope ends without it.
class Transaction {
public:
    explicit Transaction(Connection& con);
    ~Transaction();
    void Commit();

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

// A prepared command with positional "?" parameters.
class Command {
public:
    explicit Command(Connection& con, std::string commandText = "");
    void SetCommandText(std::string text) { text_ = std::move(text); }
    const std::string& CommandText() const { return text_; }
    void SetPrepared(bool prepared) { prepared_ = prepared; }

    Parameter& AppendParameter(std::string name, DataType type, Variant value, long size = 0);
    Parameter& Param(size_t index) { return params_.at(index); }
    Parameter& Param(const std::string& name);
    size_t ParameterCount() const { return params_.size(); }
    void ClearParameters() { params_.clear(); }

    // Without records; the number of rows changed.
    long Execute();
    std::unique_ptr<Recordset> ExecuteQuery(CursorType cursor = CursorType::ForwardOnly);

private:
    Connection& con_;
    std::string text_;
    bool prepared_ = true;
    std::vector<Parameter> params_;
};

} // namespace db
