// The PostgreSQL engine behind db::Connection, on libpq: one prepared
// statement per statement shape, values sent as text for the server to type,
// a duplicate row refused without ending the transaction, and a connection
// lost between statements opened again before the next one.
#include "platform/db/Backend.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/EngineCommon.h"
#include "platform/db/StatementShape.h"

#include "platform/RuntimeError.h"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace db::detail {

namespace {

const char* const kSource = "PostgreSQL";
// Each entry is also a prepared statement held in the server's session, so the bound limits memory
// on both sides; with 512 entries in the cache, the next new statement text first evicts one.
constexpr size_t kMaxCachedShapes = 512;

// The type numbers of the server's built-in types that read back as something else than text.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700;

const char* const kPasswordHint =
    " The password comes from libpq's password file (~/.pgpass, or the file PGPASSFILE names; "
    "one line host:port:database:user:password, mode 0600) or from the service file.";

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Exact states are tested beside whole classes: "23505" falls to class "23" and gives
// DbConstraint, while of class "22" just the four codes listed here have a number of their own and
// the rest end as DbSqlError. An empty state counts as a lost connection, because errors that
// libpq raises itself carry no SQLSTATE.
long NumberForState(const std::string& state) {
    if (state.empty()) return ::errnum::DbConnectionLost;
    const std::string cls = state.substr(0, 2);
    if (state == "40001" || state == "40P01") return ::errnum::DbSerialization;
    if (state == "55P03" || state == "57014") return ::errnum::DbBusy;
    if (cls == "08" || state == "57P01" || state == "57P02" || state == "57P03")
        return ::errnum::DbConnectionLost;
    if (cls == "23") return ::errnum::DbConstraint;
    if (state == "22003") return ::errnum::DbNumericOverflow;
    if (state == "22P02" || state == "22007" || state == "22008" || state == "42804")
        return ::errnum::DbTypeMismatch;
    if (state == "53100") return ::errnum::DbDiskFull;
    if (state == "58030") return ::errnum::DbIOError;
    if (state == "25006") return ::errnum::DbReadOnly;
    if (cls == "28") return ::errnum::DbCannotOpen;
    return ::errnum::DbSqlError;
}

enum class ColKind : uint8_t {
    Integer,
    SmallInt,
    Bool,
    Real,
    Numeric,
    Money,
    Date,
    Timestamp,
    Text
};

// Chooses how a column's text is read back, from the type number and modifier of the result. Types
// not listed stay text, so a new server type needs a case here and one in CellValue.
ColKind KindOf(Oid type, int mod) {
    switch (type) {
    case kInt8:
    case kInt4:
    case kOid:
        return ColKind::Integer;
    case kInt2:
        return ColKind::SmallInt;
    case kBool:
        return ColKind::Bool;
    case kFloat4:
    case kFloat8:
        return ColKind::Real;
    // The modifier of a NUMERIC is (precision << 16 | scale) + 4, and -1 when none was declared.
    // For NUMERIC(19,4) it is 1245192; less 4, the low 16 bits are 4, so the column is Money. The
    // precision is not looked at, so NUMERIC(10,4) reads as Money too, while NUMERIC(19,2) gives 2
    // and stays Numeric.
    case kNumeric:
        // the money columns are NUMERIC(19,4); computed numbers carry no scale
        return mod >= 4 && ((mod - 4) & 0xffff) == 4 ? ColKind::Money : ColKind::Numeric;
    case kDate:
        return ColKind::Date;
    case kTimestamp:
    case kTimestampTz:
        return ColKind::Timestamp;
    default:
        return ColKind::Text;
    }
}

// Accepts the text only if all of it is one number that fits 64 bits: "12x" and an empty text fail
// on the end pointer, a number out of range on errno. strtoll does not clear errno, so it is set
// to 0 first, or an older error would refuse a good number.
bool ParseWhole(const char* s, int64_t& out) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0') return false;
    out = v;
    return true;
}

// Turns the server's text form of one value into a Variant. Integer and SmallInt texts that do not
// parse leave the switch and come back as plain strings, so an unexpected form is passed on
// instead of becoming 0. The caller has sorted out Null before.
Variant CellValue(const char* s, int len, ColKind kind) {
    switch (kind) {
    case ColKind::Integer: {
        int64_t v = 0;
        if (ParseWhole(s, v)) return WholeNumber(v);
        break;
    }
    case ColKind::SmallInt: {
        int64_t v = 0;
        if (ParseWhole(s, v)) return Variant(static_cast<int16_t>(v));
        break;
    }
    case ColKind::Bool:
        return Variant(s[0] == 't');
    case ColKind::Real:
        return Variant(std::strtod(s, nullptr));
    case ColKind::Money: {
        Money m;
        // A text that Money cannot take is read as a double instead.
        if (Money::TryParse(std::string_view(s, static_cast<size_t>(len)), m)) return Variant(m);
        return Variant(std::strtod(s, nullptr));
    }
    case ColKind::Numeric: {
        // a sum of whole numbers stays whole, as the embedded engine gives it
        int64_t v = 0;
        // "42" becomes a whole number and "42.0" a double. A whole number beyond 64 bits fails
        // ParseWhole and is read as a double as well, with a double's precision.
        if (!std::strchr(s, '.') && ParseWhole(s, v)) return WholeNumber(v);
        return Variant(std::strtod(s, nullptr));
    }
    case ColKind::Date:
    case ColKind::Timestamp: {
        // whole seconds: a fraction from a computed time is cut off
        std::string text(s, static_cast<size_t>(len));
        // "2024-05-01 10:20:30.75" is cut to "2024-05-01 10:20:30" before parsing. What DateTime
        // still cannot parse is returned as text, in this shortened form.
        if (size_t dot = text.find('.'); dot != std::string::npos) text.resize(dot);
        DateTime d;
        if (DateTime::TryParse(text, d)) return Variant(d);
        return Variant(std::move(text));
    }
    case ColKind::Text:
        break;
    }
    return Variant(std::string(s, static_cast<size_t>(len)));
}

// Every row of a result, read on demand; forward-only or scrollable.
class ResultCursor : public HeldRowsCursor {
public:
    // The base class is built before result_, so it can read the columns and the row count from
    // the parameter; from the move on, the body has to use result_, since the parameter is empty
    // by then. The kind of each column is worked out once here and not again for each cell.
    ResultCursor(Result result, bool scrollable, std::shared_ptr<const bool> connectionOpen)
        : HeldRowsCursor(Columns(result.get()), PQntuples(result.get()), scrollable),
          result_(std::move(result)), connectionOpen_(std::move(connectionOpen)) {
        const int n = PQnfields(result_.get());
        for (int i = 0; i < n; ++i)
            kinds_.push_back(KindOf(PQftype(result_.get(), i), PQfmod(result_.get(), i)));
    }

protected:
    // Null must be asked for first: PQgetvalue gives an empty string for a Null, which would
    // otherwise read as an empty text or a failed number.
    Variant Cell(long row, int column) const override {
        PGresult* r = result_.get();
        const int k = static_cast<int>(row);
        if (PQgetisnull(r, k, column)) return Variant::Null();
        return CellValue(PQgetvalue(r, k, column), PQgetlength(r, k, column),
                         kinds_[static_cast<size_t>(column)]);
    }
    // Frees the whole libpq result at once; the rows live nowhere else, so no cell can be read
    // after this.
    void DropRows() override { result_.reset(); }
    // the rows are here, but a recordset does not outlive its connection
    void CheckSource() const override {
        if (!*connectionOpen_) ThrowConnectionClosed();
    }

private:
    // Static because it runs while the base class is being constructed, when the members of this
    // class do not exist yet. The names are added in result order, which keeps their positions
    // equal to libpq's column numbers.
    static ColumnLookup Columns(const PGresult* r) {
        ColumnLookup columns;
        for (int i = 0; i < PQnfields(r); ++i)
            columns.Add(PQfname(r, i));
        return columns;
    }
    Result result_;
    std::shared_ptr<const bool> connectionOpen_;
    std::vector<ColKind> kinds_;
};

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Compares without regard to case, but just the word is folded: the second argument has to be in
// capitals already, or nothing matches it.
bool WordIs(std::string_view word, const char* upper) {
    if (word.size() != std::strlen(upper)) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(word[i])) != upper[i]) return false;
    return true;
}

} // namespace

// The schema's declarations are written once, in the embedded engine's words;
// inside CREATE TABLE and ALTER TABLE this maps them to the server's types:
// 64-bit integers and identities, case-blind texts, exact money, timestamps.
std::string PostgresSchemaText(std::string_view sql) {
    // One pass copies the text and swaps type words on the way. A word counts as a type only at
    // position 1 of a column, so a column named text keeps its name. "CREATE TABLE t (id INTEGER
    // PRIMARY KEY, name TEXT COLLATE NOCASE)" becomes "CREATE TABLE t (id BIGINT GENERATED BY
    // DEFAULT AS IDENTITY PRIMARY KEY, name CITEXT)", with the citext extension created in front.
    std::string out;
    out.reserve(sql.size() + sql.size() / 4);
    bool needsCitext = false;
    bool inTable = false; // inside CREATE TABLE or ALTER TABLE
    bool statementStart = true;
    // The value -1 means that no column has begun. An opening parenthesis or a comma sets it to 0,
    // and each word or quoted name after that adds one.
    int wordInColumn = -1;               // 0 the column's name, 1 its type word
    size_t lastText = std::string::npos; // where the last TEXT type word stands in out
    // Looks ahead without moving the main position: skips blanks from the given place and returns
    // the word there, with its end in the second argument. The word is empty when a sign such as a
    // comma or the end of the text comes next.
    auto nextWord = [&](size_t from, size_t& end) {
        size_t k = from;
        while (k < sql.size() && std::isspace(static_cast<unsigned char>(sql[k])))
            ++k;
        end = k;
        while (end < sql.size() && IsWordChar(sql[end]))
            ++end;
        return sql.substr(k, end - k);
    };
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        // Quoted text is copied whole, so words, semicolons and commas inside it change neither
        // the types nor the position. A doubled quote stays inside; a quote that is not closed
        // runs to the end. The whole piece counts as one word, so in "my col" INTEGER the type
        // still stands at position 1.
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == c) {
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = j < sql.size() ? j + 1 : j;
            out.append(sql.substr(i, j - i));
            if (wordInColumn >= 0) ++wordInColumn;
            i = j;
            continue;
        }
        // A line comment is copied unchanged up to its line end and counts as no word, so a
        // comment between a column's name and its type does not shift the position.
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            size_t j = sql.find('\n', i);
            j = j == std::string_view::npos ? sql.size() : j;
            out.append(sql.substr(i, j - i));
            i = j;
            continue;
        }
        if (!IsWordChar(c)) {
            if (c == ';') {
                statementStart = true;
                inTable = false;
            }
            // This also fires inside parentheses such as those of a size, where it does no harm:
            // digits match none of the type words, and the comma before the next column sets the
            // position to 0 again.
            if (c == '(' || c == ',') wordInColumn = 0;
            out += c;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < sql.size() && IsWordChar(sql[j]))
            ++j;
        const std::string_view word = sql.substr(i, j - i);
        // The first word of a statement decides whether types are mapped at all: CREATE or ALTER
        // directly followed by TABLE. An INSERT or a CREATE INDEX in the same script passes
        // through with its words as written.
        if (statementStart) {
            statementStart = false;
            size_t e = 0;
            inTable = (WordIs(word, "CREATE") || WordIs(word, "ALTER")) &&
                      WordIs(nextWord(j, e), "TABLE");
            wordInColumn = -1;
        }
        const bool type = inTable && wordInColumn == 1;
        size_t e1 = 0, e2 = 0, e3 = 0;
        // In "ALTER TABLE t ADD COLUMN x TEXT" both ADD and COLUMN set the position to 0, so x is
        // the name and TEXT the type, just as after a parenthesis. COLUMN may also be left out.
        if (inTable && (WordIs(word, "ADD") || WordIs(word, "COLUMN"))) {
            // the column's name comes next
            out.append(word);
            wordInColumn = 0;
            i = j;
            continue;
        }
        if (type && WordIs(word, "INTEGER")) {
            std::string_view w1 = nextWord(j, e1), w2 = nextWord(e1, e2), w3 = nextWord(e2, e3);
            if (WordIs(w1, "PRIMARY") && WordIs(w2, "KEY")) {
                // an integer key numbers new rows itself, as the row id does in the embedded engine
                out += "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
                // Continuing at e3 or e2 skips the words already covered by the replacement;
                // AUTOINCREMENT is swallowed because the identity clause does its work.
                j = WordIs(w3, "AUTOINCREMENT") ? e3 : e2;
            } else {
                out += "BIGINT";
            }
        } else if (type && WordIs(word, "TEXT")) {
            // The place is remembered because the collation that turns the type into CITEXT comes
            // later in the column, perhaps after NOT NULL or a default.
            lastText = out.size();
            out += "TEXT";
        } else if (inTable && WordIs(word, "COLLATE") && WordIs(nextWord(j, e1), "NOCASE")) {
            if (lastText != std::string::npos) {
                // Four is the length of TEXT. The replacement grows the output behind that place,
                // so the place is forgotten right after and cannot be replaced twice.
                out.replace(lastText, 4, "CITEXT");
                needsCitext = true;
                lastText = std::string::npos;
            }
            while (!out.empty() && out.back() == ' ') // the blank before COLLATE as well
                out.pop_back();
            j = e1;
        } else if (type && WordIs(word, "CURRENCY")) {
            out += "NUMERIC(19,4)";
            // A second type word, as in CURRENCY REAL, belongs to the same type and is swallowed
            // with it.
            if (WordIs(nextWord(j, e1), "REAL")) j = e1;
        } else if (type && WordIs(word, "DATETIME")) {
            out += "TIMESTAMP(0)";
        } else if (type && WordIs(word, "TINYINT")) {
            out += "SMALLINT";
        } else if (type && (WordIs(word, "DOUBLE") || WordIs(word, "REAL"))) {
            out += "DOUBLE PRECISION";
            if (WordIs(nextWord(j, e1), "PRECISION")) j = e1;
        } else {
            out.append(word);
        }
        if (wordInColumn >= 0) ++wordInColumn;
        i = j;
    }
    // Goes in front of the whole script, since the type must exist before the first table that
    // uses it; IF NOT EXISTS lets later scripts repeat the line.
    if (needsCitext) out.insert(0, "CREATE EXTENSION IF NOT EXISTS citext;\n");
    return out;
}

namespace {

class PostgreSQLBackend;

// The rows of one bulk load, sent to the server as one COPY; it starts with
// the first row, so that statements before it can still run.
class CopyWriter : public BulkWriter {
public:
    // Takes the finished COPY command but sends nothing. The owner is a plain pointer that the
    // backend clears through Detach when it closes during this writer's COPY.
    CopyWriter(PostgreSQLBackend& owner, std::string copy)
        : owner_(&owner), copy_(std::move(copy)) {}
    ~CopyWriter() override;
    void Add(const std::vector<Parameter>& row) override;
    void Finish() override;
    // Ends an unfinished COPY without storing its rows.
    void Abandon();
    void Detach() { owner_ = nullptr; }

private:
    friend class PostgreSQLBackend;
    PostgreSQLBackend* owner_;
    std::string copy_;
    // buffer_ holds rows already in COPY's text form but not yet sent; text_ is working space for
    // one value, kept so that its memory is reused from row to row.
    std::string buffer_, text_;
    // True from StartCopy until the COPY ends. When another statement has ended it in between, the
    // next Add opens a new COPY with the same command, so one writer can run through several.
    bool started_ = false;
};

// Owns the connection and the session state tied to it: prepared statements, transaction depth and
// an open COPY. Methods that send statements pass through Ready, which ends an open COPY and
// restores a dropped connection; Commit and Rollback do not, as they must also work on a
// transaction that is already lost. Execute and Query share Run; Fail turns a server error into an
// exception and corrects the depth when the connection is gone.
class PostgreSQLBackend : public Backend {
public:
    PostgreSQLBackend(PGconn* con, std::shared_ptr<Errors> errors, int lockTimeoutMs)
        : con_(con), errors_(std::move(errors)), lockTimeoutMs_(lockTimeoutMs) {}
    ~PostgreSQLBackend() override { Close(); }

    Engine Kind() const override { return Engine::PostgreSQL; }

    // Returns the count the server reports, which is 0 for commands that report none, such as
    // CREATE TABLE. For a single-row INSERT, Run has added ON CONFLICT DO NOTHING, so a count of 0
    // means a duplicate; the caller chooses whether that is an error. An id returned by the
    // server, say 57, becomes the value LastInsertId gives.
    long Execute(std::string_view sql, const std::vector<Parameter>* params,
                 bool duplicateIsNoChange) override {
        errors_->Clear();
        return Run(sql, params, [&](Result r, const StatementShape& shape) -> long {
            long changes = std::atol(PQcmdTuples(r.get()));
            if (!shape.SingleRowInsertTable().empty()) {
                // the conflict clause kept the duplicate out
                if (changes == 0 && !duplicateIsNoChange) Duplicate(shape.SingleRowInsertTable());
                if (PQntuples(r.get()) == 1 && PQnfields(r.get()) == 1)
                    lastId_ = std::atoll(PQgetvalue(r.get(), 0, 0));
            }
            return changes;
        });
    }

    // The result moves into the cursor, which therefore needs nothing more from the connection
    // than the shared flag open_, by which it notices a Close. An INSERT refused as a duplicate
    // throws here, without the choice that Execute offers.
    std::unique_ptr<Cursor> Query(std::string_view sql, const std::vector<Parameter>* params,
                                  CursorType cursor) override {
        errors_->Clear();
        std::unique_ptr<Cursor> out;
        Run(sql, params, [&](Result r, const StatementShape& shape) -> long {
            if (!shape.SingleRowInsertTable().empty() && std::atol(PQcmdTuples(r.get())) == 0)
                Duplicate(shape.SingleRowInsertTable());
            out = std::make_unique<ResultCursor>(std::move(r), cursor == CursorType::Static, open_);
            return 0;
        });
        return out;
    }

    // Loads the stored text, renumbers its named parameters and runs it unprepared, outside the
    // statement cache. Arguments are given by position in the stored parameter list, and names are
    // compared without regard to case.
    std::unique_ptr<Cursor> SavedQuery(const std::string& name, const std::vector<Variant>& args,
                                       CursorType cursor) override {
        errors_->Clear();
        Ready();
        std::string paramList, text;
        {
            const char* values[1] = {name.c_str()};
            Result look(PQexecParams(con_,
                                     "SELECT Parameters, QueryText FROM sysSavedQueries "
                                     "WHERE lower(Name) = lower($1)",
                                     1, nullptr, values, nullptr, nullptr, 0));
            if (PQresultStatus(look.get()) != PGRES_TUPLES_OK) {
                std::string state = State(look.get());
                // State 42P01 says that the table itself does not exist. The caller gets the same
                // number and state as for an unknown name, with a message that tells the two
                // apart.
                if (state == "42P01")
                    Raise(*errors_, ::errnum::DbSqlError, kSource,
                          "Cannot find the saved query '" + name +
                              "': the database keeps no saved queries.",
                          "42S02");
                Fail(look.get());
            }
            if (PQntuples(look.get()) == 0)
                Raise(*errors_, ::errnum::DbSqlError, kSource,
                      "Cannot find the saved query '" + name + "'.", "42S02");
            // Both texts are copied out, because the pointers from PQgetvalue die with the result
            // at the end of this block.
            paramList = PQgetvalue(look.get(), 0, 0);
            text = PQgetvalue(look.get(), 0, 1);
        }
        const std::vector<std::string> names = SavedQueryParameterNames(paramList);
        // ":name" and "?" become "$n" in the order of the parameter list
        std::string sql;
        size_t count = 0;
        for (size_t i = 0; i < text.size();) {
            char c = text[i];
            // A literal is copied as it stands, so the colon in '10:30' starts no parameter. A
            // doubled quote ends one piece and starts the next at once, which gives the same text.
            if (c == '\'') {
                size_t j = text.find('\'', i + 1);
                j = j == std::string::npos ? text.size() : j + 1;
                sql.append(text, i, j - i);
                i = j;
                continue;
            }
            if (c == ':' && i + 1 < text.size() && IsWordChar(text[i + 1])) {
                size_t j = i + 1;
                while (j < text.size() && IsWordChar(text[j]))
                    ++j;
                std::string nm = text.substr(i + 1, j - i - 1);
                // With the list From, To the text "d >= :From AND d < :To AND e > :from" becomes
                // "d >= $1 AND d < $2 AND e > $1": a name used twice shares one number. A name not
                // in the list takes the number after the highest so far.
                size_t pos = names.size();
                for (size_t k = 0; k < names.size(); ++k)
                    if (WordIs(nm, Upper(names[k]).c_str())) pos = k;
                if (pos == names.size()) pos = count;
                count = std::max(count, pos + 1);
                sql += "$" + std::to_string(pos + 1);
                i = j;
                continue;
            }
            // Dropped because PQexecParams takes a single command.
            if (c == ';') {
                ++i;
                continue;
            }
            sql += c;
            ++i;
        }
        if (args.size() > count)
            Raise(*errors_, kMissingParameter, kSource,
                  "Too many arguments for the saved query '" + name + "'.", "07001");
        // Sized before the loop so that the strings do not move while values points into them.
        // Entries left as null pointers go to the server as NULL: arguments that are Null, Empty
        // or not given at all.
        std::vector<std::string> texts(count);
        std::vector<const char*> values(count, nullptr);
        for (size_t k = 0; k < args.size(); ++k) {
            if (args[k].IsNull() || args[k].IsEmpty()) continue;
            texts[k] = VariantText(args[k]);
            values[k] = texts[k].c_str();
        }
        Result r(PQexecParams(con_, sql.c_str(), static_cast<int>(count), nullptr, values.data(),
                              nullptr, nullptr, 0));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) Fail(r.get());
        return std::make_unique<ResultCursor>(std::move(r), cursor == CursorType::Static, open_);
    }

    // Runs a script of one or more statements through the schema mapping. Prepared statements and
    // the list of identity tables are dropped beforehand, since the script may change the tables
    // they were made for.
    void ExecuteNative(const std::string& sql) override {
        errors_->Clear();
        Ready();
        ClearCache();
        identityTables_.reset();
        Simple(PostgresSchemaText(sql));
    }

    // Uses just the names of the columns and sends nothing yet; the COPY starts with the first
    // Add. Rows given to the writer must hold their values in this same order, as COPY matches
    // them by position.
    std::unique_ptr<BulkWriter> OpenBulk(const std::string& table,
                                         const std::vector<Parameter>& columns) override {
        errors_->Clear();
        Ready();
        std::string sql = "COPY " + FoldedName(table) + " (";
        for (size_t i = 0; i < columns.size(); ++i)
            sql += (i ? ", " : "") + FoldedName(columns[i].name);
        return std::make_unique<CopyWriter>(*this, sql + ") FROM STDIN");
    }

    // The outermost level is a real transaction, the inner ones are savepoints: the third nested
    // call finds level_ at 2, sends "SAVEPOINT tf2" and leaves 3. The count goes up last, so a
    // refused BEGIN leaves it as it was.
    void Begin() override {
        errors_->Clear();
        Ready();
        Simple(level_ == 0 ? std::string("BEGIN") : "SAVEPOINT tf" + std::to_string(level_));
        ++level_;
    }

    void Commit() override {
        errors_->Clear();
        RequireOpen();
        // Ends the COPY first, so its rows are part of what is committed; if the server refuses
        // them, this throws and the transaction stays open at the same level.
        if (bulk_) bulk_->Finish();
        if (level_ == 0 && lostLevels_ > 0) {
            // the caller's transaction went with the connection: its end says so
            --lostLevels_;
            Raise(*errors_, ::errnum::DbConnectionLost, kSource,
                  "The connection to the database server was lost; the transaction was not "
                  "committed.",
                  "08006");
        }
        if (level_ == 0) NoTransaction();
        const int level = level_;
        // Lowered before the command is sent, so the level counts as ended even if sending fails.
        // When the connection breaks while level 2 is released, Fail finds 1 in level_ and records
        // that one outer level as lost.
        --level_;
        if (level == 1)
            Simple("COMMIT");
        else
            Simple("RELEASE tf" + std::to_string(level - 1));
    }

    // Undoes the innermost level. On a lost connection it succeeds without sending anything,
    // because the server has already discarded the work; a Commit in the same state throws.
    void Rollback() override {
        errors_->Clear();
        RequireOpen();
        // Abandoned and not finished, as storing the rows just to undo them would be wasted; the
        // connection also has to leave COPY before it can take the ROLLBACK.
        if (bulk_) bulk_->Abandon();
        if (level_ == 0 && lostLevels_ > 0) {
            --lostLevels_; // nothing of it is left to undo
            return;
        }
        if (level_ == 0) NoTransaction();
        const int level = level_;
        --level_;
        // With three levels open, this call ends one and leaves lostLevels_ at 2. Until the caller
        // has ended those two as well, Ready refuses statements, and then the connection is opened
        // again.
        if (PQstatus(con_) != CONNECTION_OK) {
            // the server ended the transaction with the connection; the outer
            // levels learn it when they end
            lostLevels_ = level - 1;
            level_ = 0;
            return;
        }
        if (level == 1) {
            Simple("ROLLBACK");
        } else {
            // ROLLBACK TO keeps the savepoint itself in place, so it is released as well;
            // otherwise it would linger until the transaction ends.
            std::string sp = "tf" + std::to_string(level - 1);
            Simple("ROLLBACK TO " + sp + "; RELEASE " + sp);
        }
    }

    // Lost levels still count, so that a caller who ends levels until this reaches 0 also ends
    // those the connection took with it. A closed backend reports 0 whatever the counters hold.
    int TransactionLevel() const override { return con_ ? level_ + lostLevels_ : 0; }
    int64_t LastInsertId() const override { return lastId_; }

    Statistics Stats() const override {
        Statistics s = stats_;
        s.cachedStatements = cache_.size();
        return s;
    }

    // A second call does nothing. Neither prepared statements nor an open transaction need a
    // command of their own, since both end with the session. The flag open_ is shared with the
    // cursors, which refuse to read once it is false, and the writer is detached so that it does
    // not call into a closed backend.
    void Close() override {
        if (!con_) return;
        if (bulk_) bulk_->Detach();
        bulk_ = nullptr;
        *open_ = false;
        PQfinish(con_);
        con_ = nullptr;
        cache_.clear();
        level_ = 0;
    }

    // Copies nothing and throws in each case; the message carries a command line filled in with
    // the given path and this connection's target.
    void BackupTo(const std::string& path) override {
        errors_->Clear();
        RequireOpen();
        Raise(*errors_, errnum::IllegalOperation, kSource,
              "A PostgreSQL database is copied by the server's own tool, not by this program: "
              "pg_dump --format=custom --file='" +
                  path + "' " + DumpTarget() +
                  " (pg_restore --dbname=... puts it back into an empty database).",
              "0A000");
    }

    std::vector<std::string> IntegrityProblems() override {
        errors_->Clear();
        Ready();
        // the server keeps its pages sound itself; what this check can see is
        // a unique key that no longer holds, as after an index was dropped
        std::vector<std::string> problems;
        Result r(PQexec(con_, "SELECT c.relname FROM pg_index i JOIN pg_class c ON "
                              "c.oid = i.indexrelid WHERE NOT i.indisvalid AND "
                              "c.relnamespace = current_schema()::regnamespace"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) Fail(r.get());
        for (int i = 0; i < PQntuples(r.get()); ++i)
            problems.push_back(std::string("The index ") + PQgetvalue(r.get(), i, 0) +
                               " is not valid; REINDEX it.");
        return problems;
    }

    // An unknown table gives an empty list and no error. The name goes through FoldedName because
    // the catalogue is compared with it exactly, quotes and brackets being no part of a stored
    // name.
    std::vector<std::string> ColumnNames(const std::string& table) override {
        errors_->Clear();
        Ready();
        const std::string folded = FoldedName(table);
        const char* values[1] = {folded.c_str()};
        Result r(PQexecParams(con_,
                              "SELECT column_name FROM information_schema.columns WHERE "
                              "table_schema = current_schema() AND table_name = $1 "
                              "ORDER BY ordinal_position",
                              1, nullptr, values, nullptr, nullptr, 0));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) Fail(r.get());
        std::vector<std::string> names;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            names.emplace_back(PQgetvalue(r.get(), i, 0));
        return names;
    }

    // The filter on BASE TABLE leaves out views.
    std::vector<std::string> TableNames() override {
        errors_->Clear();
        Ready();
        Result r(PQexec(con_, "SELECT table_name FROM information_schema.tables WHERE "
                              "table_schema = current_schema() AND table_type = 'BASE TABLE' "
                              "ORDER BY table_name"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) Fail(r.get());
        std::vector<std::string> names;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            names.emplace_back(PQgetvalue(r.get(), i, 0));
        return names;
    }

private:
    // The name under which the server knows the statement, and the tick of useClock_ at its latest
    // use, by which eviction picks the oldest.
    struct Prepared {
        std::string name;
        uint64_t lastUse = 0;
    };

    static std::string Upper(std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    // Gives an empty text for a missing result and for an error without SQLSTATE; NumberForState
    // and Fail both treat that as a lost connection.
    static std::string State(const PGresult* r) {
        const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        return s ? s : "";
    }

    std::string DumpTarget() const {
        std::string t = "--host=" + std::string(PQhost(con_)) + " --port=" + PQport(con_) +
                        " --username=" + PQuser(con_) + " --dbname=" + PQdb(con_);
        return t;
    }

    void RequireOpen() const {
        if (!con_) ThrowConnectionClosed();
    }

    // Outside a transaction a connection the server dropped is opened again.
    // Inside one, and until the caller ends the transaction the connection
    // took with it, every statement fails: run on a new connection it would
    // be committed alone, outside the work it belongs to.
    void Ready() {
        RequireOpen();
        // While a COPY is open the connection takes row data and no other command, so it has to
        // end here. A refused batch therefore shows up as an error of the next statement.
        if (bulk_) bulk_->Finish();
        if (lostLevels_ > 0)
            Raise(*errors_, ::errnum::DbConnectionLost, kSource,
                  "The connection to the database server was lost; the open transaction is "
                  "gone and must be ended first.",
                  "08006");
        // PQstatus tells what libpq learned from its last exchange and does not ask the server. A
        // connection dropped while idle still looks good here; Run deals with that case through
        // Lost.
        if (PQstatus(con_) == CONNECTION_OK) return;
        if (level_ > 0) {
            // The levels move over to lostLevels_, so the next call already stops at the check
            // above, until Commit or Rollback has counted them down to 0.
            lostLevels_ = level_;
            level_ = 0;
            Raise(*errors_, ::errnum::DbConnectionLost, kSource,
                  "The connection to the database server was lost; the open transaction is "
                  "gone.",
                  "08006");
        }
        Reconnect();
    }

    // Prepared statements belonged to the old session, hence the cache is emptied without a
    // DEALLOCATE. PQreset connects again with the same parameters, but the SET commands have to be
    // repeated. If it fails, the status stays bad and the next Ready tries once more.
    void Reconnect() {
        cache_.clear();
        PQreset(con_);
        if (PQstatus(con_) != CONNECTION_OK)
            Raise(*errors_, ::errnum::DbConnectionLost, kSource,
                  "The connection to the database server was lost and cannot be opened again: " +
                      Trimmed(PQerrorMessage(con_)),
                  "08006");
        Session();
    }

    static std::string Trimmed(const char* s) {
        std::string t = s ? s : "";
        while (!t.empty() && (t.back() == '\n' || t.back() == ' '))
            t.pop_back();
        return t;
    }

public:
    // The session's settings: dates as the provider reads them, lock waits
    // bounded as the embedded engine's busy time-out bounds them.
    void Session() {
        std::string sql = "SET DateStyle = 'ISO, YMD'; SET extra_float_digits = 3; "
                          "SET client_min_messages = warning; SET lock_timeout = " +
                          std::to_string(lockTimeoutMs_) + ";";
        Result r(PQexec(con_, sql.c_str()));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) Fail(r.get());
    }

private:
    // The state 23505 is supplied by hand: with ON CONFLICT DO NOTHING the server reports success
    // and no error, and callers should see the same state as for a real unique violation.
    [[noreturn]] void Duplicate(std::string_view table) {
        Raise(*errors_, ::errnum::DbConstraint, kSource,
              "The row duplicates a unique key of " + std::string(table) + ".", "23505");
    }

    [[noreturn]] void NoTransaction() {
        Raise(*errors_, errnum::NoTransaction, kSource, "No transaction is active.", "25000");
    }

    // Adds the server's error to Errors and throws; a lost connection ends the transaction.
    [[noreturn]] void Fail(const PGresult* r) {
        std::string state = State(r);
        std::string msg;
        if (r) {
            const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
            msg = primary ? primary : Trimmed(PQresultErrorMessage(r));
        }
        if (msg.empty()) msg = Trimmed(PQerrorMessage(con_));
        if (PQstatus(con_) != CONNECTION_OK) {
            // On a lost connection the state becomes 08006, unless the server gave one of class 57
            // on its way out: 57P01 is kept and still maps to DbConnectionLost.
            state = state.empty() || state.substr(0, 2) != "57" ? "08006" : state;
            // The transaction's depth is kept in lostLevels_ for the caller to end. Without an
            // open level an earlier count stays untouched.
            if (level_ > 0) lostLevels_ = level_;
            level_ = 0;
            cache_.clear();
        }
        long number = NumberForState(state);
        if (number == ::errnum::DbConnectionLost)
            msg = "The connection to the database server was lost: " + msg;
        Raise(*errors_, number, kSource, msg, state.empty() ? "08006" : state);
    }

    // For commands whose rows nobody reads. PQexec may carry several statements in one text, as
    // Rollback and ExecuteNative use it, and the status checked is that of the last one run.
    void Simple(const std::string& sql) {
        Result r(PQexec(con_, sql.c_str()));
        ExecStatusType st = PQresultStatus(r.get());
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) Fail(r.get());
    }

    // Read from the catalogue on first use and kept until a schema change resets the pointer. Run
    // asks it whether an INSERT may carry RETURNING id, which would be an error on a table without
    // such a column.
    const std::unordered_set<std::string>& IdentityTables() {
        if (!identityTables_) {
            identityTables_ = std::make_unique<std::unordered_set<std::string>>();
            Result r(PQexec(con_, "SELECT table_name FROM information_schema.columns WHERE "
                                  "table_schema = current_schema() AND column_name = 'id' AND "
                                  "is_identity = 'YES'"));
            if (PQresultStatus(r.get()) == PGRES_TUPLES_OK)
                for (int i = 0; i < PQntuples(r.get()); ++i)
                    identityTables_->insert(PQgetvalue(r.get(), i, 0));
        }
        return *identityTables_;
    }

    // Strips the quoting signs of several SQL dialects and folds the letters, so that names from
    // statements, bulk loads and the catalogue can be compared with each other.
    static std::string FoldedName(std::string_view name) {
        std::string out;
        for (char c : name)
            if (c != '"' && c != '[' && c != ']' && c != '`') out += FoldAscii(c);
        return out;
    }

    // The shortest text that reads back as the same double: a literal 5.31
    // compared with an exact money column is 5.31 there, not 5.3099999999999996.
    static std::string DoubleText(double d) {
        char buf[40];
        // Without a precision to_chars writes the shortest form that reads back exactly, at most
        // 24 characters for a double, so the buffer suffices. It also ignores the locale, so the
        // decimal sign is a point.
        const auto r = std::to_chars(buf, buf + sizeof buf, d);
        return std::string(buf, r.ptr);
    }

    // Null and Empty give an empty text, which the server would take for a real value; SavedQuery
    // therefore skips both before it calls this. A bool goes as 1 or 0, which the server reads for
    // a boolean parameter as well as for a whole number.
    static std::string VariantText(const Variant& v) {
        return std::visit(
            [&](const auto& x) -> std::string {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, NullValue>)
                    return "";
                else if constexpr (std::is_same_v<T, std::string>)
                    return x;
                else if constexpr (std::is_same_v<T, Money>)
                    return x.ToString();
                else if constexpr (std::is_same_v<T, DateTime>)
                    return x.Format();
                else if constexpr (std::is_same_v<T, TypeTag>)
                    return x.typeName;
                else if constexpr (std::is_same_v<T, bool>)
                    return x ? "1" : "0";
                else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
                    return DoubleText(static_cast<double>(x));
                else
                    return std::to_string(static_cast<int64_t>(x));
            },
            v.Raw());
    }

    // The text the server reads a parameter from; false for Null.
    bool ParameterText(const Parameter& p, std::string& out) {
        // bound_ is one member reused for each parameter; the value is copied into out, so the
        // next call may overwrite it.
        CheckParameter(p, *errors_, kSource, bound_);
        switch (bound_.kind) {
        case BoundValue::Kind::Null:
            return false;
        case BoundValue::Kind::Integer:
            out = std::to_string(bound_.integer);
            return true;
        case BoundValue::Kind::Real:
            out = DoubleText(bound_.real);
            return true;
        case BoundValue::Kind::Money:
            out = bound_.money.ToString();
            return true;
        case BoundValue::Kind::Text:
            out = *bound_.text;
            return true;
        case BoundValue::Kind::Untyped:
            out = VariantText(p.value);
            return true;
        }
        return false;
    }

    // The shape keeps constants apart from the statement's text and Run binds them like
    // parameters, so two statements that differ in a constant can share one prepared statement.
    static std::string LiteralText(const Literal& l) {
        switch (l.kind) {
        case Literal::Integer:
            return std::to_string(l.integer);
        case Literal::Real:
            return DoubleText(l.real);
        case Literal::Text:
            return l.text;
        }
        return "";
    }

    // Translates, prepares once per shape, binds and runs; `done` reads the result.
    template <typename Done>
    long Run(std::string_view sql, const std::vector<Parameter>* params, Done done) {
        Ready();
        if (!shape_.Parse(sql, Target::PostgreSQL))
            Raise(*errors_, ::errnum::DbSqlError, kSource, shape_.Error(), "42000");
        const size_t given = params ? params->size() : 0;
        if (given != shape_.UserParameterCount())
            WrongParameterCount(*errors_, kSource, given, shape_.UserParameterCount());
        // A copy, because the clauses added below belong to this server and not to the shape. The
        // finished text is also the key of the cache.
        std::string text = shape_.Text();
        const std::string_view insertTable = shape_.SingleRowInsertTable();
        if (!insertTable.empty()) {
            // The clause has to stand inside the statement: "INSERT INTO t (a) VALUES ($1); " is
            // first cut back to its closing parenthesis, then extended.
            while (!text.empty() &&
                   (text.back() == ';' || std::isspace(static_cast<unsigned char>(text.back()))))
                text.pop_back();
            // a duplicate leaves the transaction usable, as it does in the embedded engine
            text += " ON CONFLICT DO NOTHING";
            if (IdentityTables().count(FoldedName(insertTable))) text += " RETURNING id";
        }
        const auto& slots = shape_.Slots();
        // Sized at once, because values keeps pointers into these strings and they must not move
        // before the statement has been sent.
        std::vector<std::string> texts(slots.size());
        std::vector<const char*> values(slots.size(), nullptr);
        for (size_t k = 0; k < slots.size(); ++k) {
            const BindSlot& s = slots[k];
            bool has = true;
            // A slot has one of three sources: the id of the last insert, a parameter of the
            // caller, or a constant taken out of the text. Just the caller's parameters can be
            // Null, and those leave the pointer null.
            if (s.identity)
                texts[k] = std::to_string(lastId_);
            else if (s.user)
                has = ParameterText((*params)[s.index], texts[k]);
            else
                texts[k] = LiteralText(shape_.LiteralAt(s.index));
            if (has) values[k] = texts[k].c_str();
        }
        const bool schemaChange = shape_.IsSchemaChange();
        // Verbatim statements skip the savepoint and the cache and run below, even inside a
        // transaction.
        if (level_ > 0 && !shape_.IsVerbatim()) {
            Result r = RunGuarded(text, static_cast<int>(slots.size()), values.data());
            if (schemaChange) {
                ClearCache();
                identityTables_.reset();
            }
            return done(std::move(r), shape_);
        }
        // Runs at most twice: each way back to the top requires attempt to be 0, and the second
        // pass ends in a return or in Fail.
        for (int attempt = 0;; ++attempt) {
            Result r;
            if (shape_.IsVerbatim()) {
                r.reset(PQexecParams(con_, text.c_str(), static_cast<int>(slots.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0));
            } else {
                const std::string& name = PreparedName(text, static_cast<int>(slots.size()));
                // An empty name means that PQprepare was refused; its result waits in
                // lastPrepareError_.
                if (name.empty()) {
                    if (attempt == 0 && Lost()) continue;
                    Fail(lastPrepareError_.get());
                }
                r.reset(PQexecPrepared(con_, name.c_str(), static_cast<int>(slots.size()),
                                       values.data(), nullptr, nullptr, 0));
            }
            ExecStatusType st = PQresultStatus(r.get());
            if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
                if (schemaChange) {
                    // Other prepared statements may refer to the changed table, so all are
                    // dropped. The result r is held on this side and stays valid for the call to
                    // done.
                    ClearCache();
                    identityTables_.reset();
                }
                return done(std::move(r), shape_);
            }
            if (State(r.get()) == "0A000" || State(r.get()) == "26000") {
                // a table changed under a prepared statement: prepare it anew once
                if (attempt == 0) {
                    ClearCache();
                    continue;
                }
            }
            if (attempt == 0 && Lost()) continue;
            Fail(r.get());
        }
    }

    // Inside a transaction a failed statement must not end it: the embedded
    // engine undoes the statement alone, and the importers commit the rows a
    // page stored before a row that failed. The statement runs under a
    // savepoint of its own, sent with it in one round trip.
    Result RunGuarded(const std::string& text, int nParams, const char* const* values) {
        static const std::string kSavepoint = "SAVEPOINT tf_statement",
                                 kRelease = "RELEASE SAVEPOINT tf_statement";
        // the savepoint's commands are prepared as well: the server parses them once
        const Pending pending[] = {Cached(kSavepoint, 0), Cached(text, nParams),
                                   Cached(kRelease, 0)};
        // Pipeline mode begins after the calls to Cached and not before them, since an eviction
        // there sends DEALLOCATE through PQexec, which libpq does not allow in pipeline mode.
        if (PQenterPipelineMode(con_) != 1) Fail(nullptr);
        for (const Pending& p : pending) {
            if (p.fresh) PQsendPrepare(con_, p.name.c_str(), p.text->c_str(), p.params, nullptr);
            PQsendQueryPrepared(con_, p.name.c_str(), p.params, p.params ? values : nullptr,
                                nullptr, nullptr, 0);
        }
        PQpipelineSync(con_);
        // the command whose rows the caller wants
        const int statement = (pending[0].fresh ? 2 : 1) + (pending[1].fresh ? 1 : 0);
        Result out, failure;
        for (int command = 0;;) {
            PGresult* raw = PQgetResult(con_);
            // In a pipeline a null result closes one command and does not end the whole. At most
            // six commands are sent, so a count above 8 means that the sync will not come, and the
            // loop ends instead of spinning.
            if (!raw) {
                ++command;
                if (PQstatus(con_) != CONNECTION_OK || command > 8) break;
                continue;
            }
            Result r(raw);
            const ExecStatusType st = PQresultStatus(raw);
            if (st == PGRES_PIPELINE_SYNC) break;
            if (st == PGRES_FATAL_ERROR) {
                // The first error is the cause and is kept; the server skips the commands after
                // it, up to the sync, and marks them as aborted.
                if (!failure) failure = std::move(r);
            } else if (command == statement) {
                out = std::move(r);
            }
        }
        PQexitPipelineMode(con_);
        if (failure || !out) {
            // a statement prepared in the failed pipeline may not exist: prepare all anew
            for (const Pending& p : pending)
                if (p.fresh) cache_.erase(*p.text);
            // The transaction is in a failed state here and takes nothing but a rollback. Going
            // back to the savepoint undoes this statement alone and keeps the earlier work.
            if (PQstatus(con_) == CONNECTION_OK)
                Result(PQexec(con_, "ROLLBACK TO SAVEPOINT tf_statement; "
                                    "RELEASE SAVEPOINT tf_statement"));
            Fail(failure.get());
        }
        return out;
    }

    // A statement of a pipeline: its prepared name, and whether the pipeline prepares it.
    struct Pending {
        // Points at the key inside cache_. An unordered_map keeps its elements in place when it
        // grows, so the pointer holds until that entry is erased.
        const std::string* text;
        std::string name;
        int params;
        bool fresh;
    };

    // The pipeline's counterpart of PreparedName: on a miss it picks a name and enters it before
    // the server knows it. The caller has to send the preparation when fresh is set, and to erase
    // the entry when the pipeline fails.
    Pending Cached(const std::string& text, int nParams) {
        if (auto it = cache_.find(text); it != cache_.end()) {
            ++stats_.cacheHits;
            it->second.lastUse = ++useClock_;
            return {&it->first, it->second.name, nParams, false};
        }
        if (cache_.size() >= kMaxCachedShapes) EvictLeastRecentlyUsed();
        std::string name = "tf" + std::to_string(++prepareCount_);
        ++stats_.statementsCompiled;
        auto it = cache_.emplace(text, Prepared{name, ++useClock_}).first;
        return {&it->first, std::move(name), nParams, true};
    }

    friend class CopyWriter;

    // COPY's text form of one row: tab between values, \N for null, the
    // separators and the backslash escaped.
    void CopyRow(const std::vector<Parameter>& row, std::string& out, std::string& text) {
        // The values 5, Null and a, tab, b come out as 5, a tab, \N, a tab, a\tb and a line end. A
        // text that itself reads \N gets its backslash doubled and so cannot be taken for Null.
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) out += '\t';
            if (!ParameterText(row[i], text)) {
                out += "\\N";
                continue;
            }
            for (char c : text) {
                switch (c) {
                case '\\':
                    out += "\\\\";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    out += c;
                }
            }
        }
        out += '\n';
    }

    // Inside a transaction the COPY runs under a savepoint of its own, as
    // every other statement does: a refused batch leaves the transaction usable.
    void StartCopy(CopyWriter& w) {
        errors_->Clear();
        // If another writer's COPY is still open, this finishes it, so one COPY at a time is open
        // on the connection.
        Ready();
        if (level_ > 0) Simple("SAVEPOINT tf_bulk");
        Result r(PQexec(con_, w.copy_.c_str()));
        if (PQresultStatus(r.get()) != PGRES_COPY_IN) {
            if (level_ > 0 && PQstatus(con_) == CONNECTION_OK)
                Result(PQexec(con_, "ROLLBACK TO SAVEPOINT tf_bulk; RELEASE SAVEPOINT tf_bulk"));
            Fail(r.get());
        }
        w.started_ = true;
        // Set after the server has accepted the COPY; a refused start leaves both marks clear, and
        // the writer's destructor then has nothing to end.
        bulk_ = &w;
    }

    void SendCopy(CopyWriter& w) {
        if (w.buffer_.empty()) return;
        if (PQputCopyData(con_, w.buffer_.data(), static_cast<int>(w.buffer_.size())) != 1) {
            // Both marks are cleared before Fail throws, so that the writer's destructor, running
            // during the unwinding, does not try to end this COPY again.
            bulk_ = nullptr;
            w.started_ = false;
            Fail(nullptr);
        }
        w.buffer_.clear();
    }

    // Ends the COPY; with a reason the server drops its rows.
    void EndCopy(CopyWriter& w, const char* abandon) {
        // Cleared first, so that later calls to Ready or to the writer find no open COPY, even if
        // this one ends with an exception.
        bulk_ = nullptr;
        w.started_ = false;
        if (!abandon && PQstatus(con_) == CONNECTION_OK &&
            PQputCopyData(con_, w.buffer_.data(), static_cast<int>(w.buffer_.size())) != 1)
            abandon = "the rows could not be sent";
        w.buffer_.clear();
        PQputCopyEnd(con_, abandon);
        Result failure;
        // The results have to be read until null comes back; before that the connection accepts no
        // further command.
        while (PGresult* raw = PQgetResult(con_)) {
            Result r(raw);
            if (PQresultStatus(raw) != PGRES_COMMAND_OK && !failure) failure = std::move(r);
        }
        if (level_ > 0 && PQstatus(con_) == CONNECTION_OK)
            Result(PQexec(con_, failure ? "ROLLBACK TO SAVEPOINT tf_bulk; RELEASE SAVEPOINT tf_bulk"
                                        : "RELEASE SAVEPOINT tf_bulk"));
        // After Abandon the server's refusal is the outcome asked for, so it is not reported.
        if (failure && !abandon) Fail(failure.get());
    }

    // True when the connection was lost outside a transaction and is open again:
    // the statement never reached a live server and may run once more.
    bool Lost() {
        if (PQstatus(con_) == CONNECTION_OK || level_ > 0 || lostLevels_ > 0) return false;
        cache_.clear();
        PQreset(con_);
        if (PQstatus(con_) != CONNECTION_OK) return false;
        try {
            // The new session needs its settings before the statement is repeated. If they fail,
            // the answer is false and the caller reports its statement as failed.
            Session();
        } catch (const RuntimeError&) {
            return false;
        }
        return true;
    }

    // Returns a reference into the cache, valid until the entry is erased, or an empty name when
    // the server refuses the statement. A refusal is not cached, so the same text is tried again
    // next time.
    const std::string& PreparedName(const std::string& text, int nParams) {
        static const std::string kNone;
        auto it = cache_.find(text);
        if (it != cache_.end()) {
            ++stats_.cacheHits;
            it->second.lastUse = ++useClock_;
            return it->second.name;
        }
        // filters that callers compose can make many shapes: the one used
        // longest ago makes room, the statements in steady use stay
        if (cache_.size() >= kMaxCachedShapes) EvictLeastRecentlyUsed();
        std::string name = "tf" + std::to_string(++prepareCount_);
        Result r(PQprepare(con_, name.c_str(), text.c_str(), nParams, nullptr));
        ++stats_.statementsCompiled;
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            lastPrepareError_ = std::move(r);
            return kNone;
        }
        return cache_.emplace(text, Prepared{std::move(name), ++useClock_}).first->second.name;
    }

    // A plain search for the smallest tick over the whole cache, acceptable because it runs only
    // when the cache is full. The ticks are all different, so there are no ties.
    void EvictLeastRecentlyUsed() {
        auto oldest = cache_.begin();
        for (auto it = cache_.begin(); it != cache_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        if (oldest == cache_.end()) return;
        // In a failed transaction the server would refuse the DEALLOCATE. The entry goes anyway,
        // and the statement left behind on the server cannot clash, as its number is not used
        // again.
        if (PQtransactionStatus(con_) != PQTRANS_INERROR)
            Result(PQexec(con_, ("DEALLOCATE " + oldest->second.name).c_str()));
        cache_.erase(oldest);
    }

    void ClearCache() {
        // With nothing cached the trip to the server is saved.
        if (cache_.empty()) return;
        cache_.clear();
        if (con_ && PQstatus(con_) == CONNECTION_OK && PQtransactionStatus(con_) != PQTRANS_INERROR)
            Result(PQexec(con_, "DEALLOCATE ALL"));
    }

    // Owned here; null after Close, which is how RequireOpen recognises a closed backend.
    PGconn* con_;
    std::shared_ptr<Errors> errors_;
    int lockTimeoutMs_;
    // Holds the parse of the statement run last. The next Run overwrites it, so the shape passed
    // to done must not be kept.
    StatementShape shape_;
    BoundValue bound_;           // the parameter being bound
    CopyWriter* bulk_ = nullptr; // the bulk load whose COPY is open
    std::unordered_map<std::string, Prepared> cache_;
    // Null means not read yet, which differs from a set that is empty.
    std::unique_ptr<std::unordered_set<std::string>> identityTables_;
    Result lastPrepareError_;
    Statistics stats_;
    // Goes up and is not reset, even when the cache is emptied or the connection reopened, so the
    // names of prepared statements do not repeat.
    uint64_t prepareCount_ = 0;
    uint64_t useClock_ = 0;
    // Shared with the cursors, which may live longer than this object and must still be able to
    // read it.
    std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
    int64_t lastId_ = 0;
    // 0 without a transaction, 1 after BEGIN; at level n the savepoints tf1 to tf(n-1) are open.
    int level_ = 0;
    // the levels of a transaction the connection took with it, until the
    // caller ends them
    int lostLevels_ = 0;
};

// A writer that goes out of scope unfinished, for example through an exception, stores no rows of
// its open COPY.
CopyWriter::~CopyWriter() {
    Abandon();
}

// Collects rows and sends them in blocks once 256 KiB, 262144 bytes, are reached, since one call
// per row would be slow. What remains below that goes out with Finish.
void CopyWriter::Add(const std::vector<Parameter>& row) {
    if (!owner_) ThrowConnectionClosed();
    if (!started_) owner_->StartCopy(*this);
    owner_->CopyRow(row, buffer_, text_);
    if (buffer_.size() >= (256u << 10)) owner_->SendCopy(*this);
}

// Without a row added there is no COPY to end and nothing happens; a second call is equally
// without effect.
void CopyWriter::Finish() {
    if (owner_ && started_) owner_->EndCopy(*this, nullptr);
}

void CopyWriter::Abandon() {
    if (owner_ && started_) owner_->EndCopy(*this, "abandoned");
}

} // namespace

// Opens the connection and returns a backend with its session settings made. Keys absent from the
// connection string are not passed at all, so libpq takes them from its environment variables,
// service file or defaults.
std::shared_ptr<Backend> OpenPostgreSQL(const ConnectionString& cs, int lockTimeoutMs,
                                        int connectTimeoutSeconds, std::shared_ptr<Errors> errors) {
    // the keys of the connection string and libpq's names for them
    static const std::pair<const char*, const char*> kKeys[] = {
        {"Host", "host"},
        {"Port", "port"},
        {"Database", "dbname"},
        {"User", "user"},
        {"SSLMode", "sslmode"},
        {"Service", "service"},
        {"SSLRootCert", "sslrootcert"},
    };
    std::vector<std::string> keys, vals;
    for (const auto& [ours, theirs] : kKeys) {
        if (!cs.Has(ours)) continue;
        keys.emplace_back(theirs);
        vals.push_back(cs.Get(ours));
    }
    // User wins when both spellings are given; User ID is read only in its absence.
    if (!cs.Has("User ID") || cs.Has("User")) {
    } else {
        keys.emplace_back("user");
        vals.push_back(cs.Get("User ID"));
    }
    keys.emplace_back("connect_timeout");
    vals.push_back(std::to_string(connectTimeoutSeconds));
    keys.emplace_back("application_name");
    vals.emplace_back("tarnfetch");
    // Filled after keys and vals are complete: adding to those vectors later could move the
    // strings these pointers refer to.
    std::vector<const char*> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].c_str());
        v.push_back(vals[i].c_str());
    }
    // libpq finds the end of both arrays by the null key.
    k.push_back(nullptr);
    v.push_back(nullptr);
    // The last argument 0 makes libpq take the database name literally and not expand it as a
    // connection string of its own.
    PGconn* con = PQconnectdbParams(k.data(), v.data(), 0);
    // A null pointer means that libpq had no memory for the connection object. A refused
    // connection still returns an object, which has to be released with PQfinish below.
    if (!con)
        Raise(*errors, ::errnum::DbCannotOpen, kSource, "Cannot open the database: out of memory.",
              "08001");
    if (PQstatus(con) != CONNECTION_OK) {
        // The message is copied and examined before PQfinish, which frees the connection and its
        // text.
        std::string msg = PQerrorMessage(con);
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
            msg.pop_back();
        // The first test covers a password that was asked for and missing, the second a message
        // that mentions one, such as a failed password authentication.
        const bool password =
            PQconnectionNeedsPassword(con) || msg.find("password") != std::string::npos;
        PQfinish(con);
        Raise(*errors, ::errnum::DbCannotOpen, kSource,
              "Cannot open the database server's database: " + msg + "." +
                  (password ? kPasswordHint : ""),
              "08001");
    }
    // From here the backend owns the connection, so if Session throws, its destructor closes it.
    auto backend = std::make_shared<PostgreSQLBackend>(con, std::move(errors), lockTimeoutMs);
    backend->Session();
    return backend;
}

} // namespace db::detail
