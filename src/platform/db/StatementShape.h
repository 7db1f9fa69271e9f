// One statement of the system's Access dialect turned, in a single pass, into
// SQLite text with its value literals lifted out as "?" parameters: texts that
// differ only in their values share one shape, so one compiled statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace db::detail {

struct Literal {
    enum Kind : uint8_t { Integer, Real, Text };
    Kind kind = Integer;
    int64_t integer = 0;
    double real = 0;
    std::string text;
};

// One "?" of the shape in order: a lifted literal or the caller's next parameter.
struct BindSlot {
    bool user = false;
    uint32_t index = 0;    // into the literals or the caller's parameters
    bool identity = false; // the row id of the connection's last insert (PostgreSQL)
};

// The engine a shape is written for. SQLite takes "?" placeholders and reads
// the dialect's quoted names; PostgreSQL takes "$n", folds names to lower
// case and spells the dialect's functions its own way.
enum class Target : uint8_t { SQLite, PostgreSQL };

class StatementShape {
public:
    // Translates sql; false with Error() set for a malformed date literal or a
    // TOP in a compound SELECT.
    // Buffers are reused from one call to the next.
    bool Parse(std::string_view sql, Target target = Target::SQLite);

    const std::string& Text() const { return text_; }
    const std::vector<BindSlot>& Slots() const { return slots_; }
    const Literal& LiteralAt(uint32_t i) const { return literals_[i]; }
    size_t UserParameterCount() const { return userParams_; }
    bool HasLiterals() const { return literalCount_ > 0; }
    // CREATE, DROP, ALTER: compiled statements may no longer describe their rows.
    bool IsSchemaChange() const { return schemaChange_; }
    // Schema and session statements (PRAGMA, BEGIN ...): nothing is lifted and
    // the compiled form is not worth keeping.
    bool IsVerbatim() const { return verbatim_; }
    const std::string& Error() const { return error_; }
    // "INSERT INTO t (...) VALUES (...)" with one row: the table's name as
    // written, else empty. PostgreSQL keeps a duplicate of such a row from
    // ending the transaction.
    std::string_view SingleRowInsertTable() const { return singleInsert_ ? insertTable_ : ""; }

private:
    // Where a literal stands decides whether it is a value that may be bound.
    enum class Clause : uint8_t {
        Value,      // WHERE, SET, VALUES, ON, HAVING ...: literals are values
        SelectList, // between SELECT and FROM: column expressions stay as written
        Ordering,   // ORDER BY, GROUP BY: a number there is a column position
        Limit,      // LIMIT, OFFSET
    };
    struct Frame {
        Clause clause = Clause::Value;
        std::string_view top;  // the n of "SELECT TOP n", moved to a LIMIT at the frame's end
        bool dropFrom = false; // "SELECT @@IDENTITY AS ID FROM t": the FROM goes
        bool compound = false; // a UNION, EXCEPT or INTERSECT was met at this level
        bool iif = false;      // IIf(c, a, b) written as CASE WHEN c THEN a ELSE b END
        uint8_t commas = 0;    // the commas of the IIf seen so far
        bool derived = false;  // "FROM (SELECT ...)": a derived table, named on PostgreSQL
    };

    Literal& NewLiteral();
    void Placeholder();
    Target target_ = Target::SQLite;
    std::string_view insertTable_;
    bool singleInsert_ = false;
    std::vector<Frame> frames_;
    std::string text_;
    std::vector<BindSlot> slots_;
    std::vector<Literal> literals_;
    size_t literalCount_ = 0;
    size_t userParams_ = 0;
    bool schemaChange_ = false;
    bool verbatim_ = false;
    std::string error_;
};

} // namespace db::detail
