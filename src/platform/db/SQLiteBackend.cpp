// The SQLite engine behind db::Connection: WAL journal, one compiled statement
// per statement shape, values converted between the system's types and SQLite's.
#include "platform/db/Backend.h"
#include "platform/db/EngineCommon.h"
#include "platform/db/StatementShape.h"

#include "platform/RuntimeError.h"

#include <sqlite3.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <unistd.h>
#include <unordered_map>

namespace db::detail {

namespace {

const char* const kSource = "SQLite";
// Bounds both maps: a full cache_ evicts its least recently used free statement before it takes
// another, while a full plain_ just stops taking new texts.
constexpr size_t kMaxCachedShapes = 512;

// The low byte of a result code is its primary code, so extended and primary codes map alike:
// SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. Codes without a case
// of their own are reported as DbCannotOpen.
long NumberFor(int rc) {
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
        return ::errnum::DbConstraint;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ::errnum::DbBusy;
    case SQLITE_MISMATCH:
        return ::errnum::DbTypeMismatch;
    case SQLITE_TOOBIG:
        return ::errnum::DbNumericOverflow;
    case SQLITE_ERROR:
    case SQLITE_RANGE:
        return ::errnum::DbSqlError;
    case SQLITE_FULL:
        return ::errnum::DbDiskFull;
    case SQLITE_IOERR:
        return ::errnum::DbIOError;
    case SQLITE_READONLY:
        return ::errnum::DbReadOnly;
    default:
        return ::errnum::DbCannotOpen;
    }
}

// The engine's own text, with what it means for the user where it says little.
std::string DescriptionFor(int rc, const std::string& engineText) {
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return "The disk is full; nothing was written (" + engineText + ").";
    case SQLITE_IOERR:
        return "The database file could not be read or written (" + engineText + ").";
    case SQLITE_READONLY:
        return "The database cannot be written: it or its folder is read-only (" + engineText +
               ").";
    default:
        return engineText;
    }
}

// A second row for a unique key (rc extended).
bool IsDuplicate(int rc) {
    // Needs the extended code. The primary SQLITE_CONSTRAINT, which sqlite3_step returns on these
    // connections, compares unequal to both values and would give false.
    return rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY;
}

// Takes the extended code where the caller has it. The duplicate test has to come before the mask,
// because 0xff removes the bits that tell a unique violation from other constraint failures.
const char* SqlStateFor(int rc) {
    // the standard state of a unique violation, so that a caller can tell a
    // duplicate from other constraint failures
    if (IsDuplicate(rc)) return "23505";
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
        return "23000";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "HYT00";
    case SQLITE_ERROR:
        return "42000";
    case SQLITE_MISMATCH:
        return "22005";
    case SQLITE_FULL:
        return "HY000";
    case SQLITE_READONLY:
        return "25006";
    default:
        return "HY000";
    }
}

// How a column's declared type reads back.
enum class ColKind : uint8_t { Expr, Integer, SmallInt, Byte, Bool, Real, Money, Date, Text };

bool Contains(const std::string& upper, const char* part) {
    return upper.find(part) != std::string::npos;
}

// Matches by substring, so the order of the tests decides. TINYINT and SMALLINT contain INT and
// must be tested before it, or they would come back as Integer. "bigint" becomes Integer,
// "TIMESTAMP" Date, and "VARCHAR(20)" matches nothing and ends as Text.
ColKind KindOf(const char* decl) {
    // SQLite gives no declared type for a result column that is an expression, such as COUNT(*) or
    // MAX(x).
    if (!decl || !*decl) return ColKind::Expr;
    std::string u(decl);
    for (char& c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (Contains(u, "CURRENCY") || Contains(u, "MONEY")) return ColKind::Money;
    if (Contains(u, "DATE") || Contains(u, "TIME")) return ColKind::Date;
    if (Contains(u, "BOOL")) return ColKind::Bool;
    if (Contains(u, "TINYINT") || Contains(u, "BYTE")) return ColKind::Byte;
    if (Contains(u, "SMALLINT")) return ColKind::SmallInt;
    if (Contains(u, "INT")) return ColKind::Integer;
    if (Contains(u, "REAL") || Contains(u, "FLOA") || Contains(u, "DOUB") || Contains(u, "SINGLE"))
        return ColKind::Real;
    return ColKind::Text;
}

// "yyyy-mm-dd hh:nn:ss" exactly: how the provider stores dates.
bool LooksLikeStoredDate(const unsigned char* s, int len) {
    // Checks the shape and not the calendar: "2024-99-99 10:00:00" passes here, and it is left to
    // DateTime::TryParse to refuse it.
    if (len != 19) return false;
    static const char pattern[] = "dddd-dd-dd dd:dd:dd";
    for (int i = 0; i < 19; ++i) {
        if (pattern[i] == 'd' ? !std::isdigit(s[i]) : s[i] != pattern[i]) return false;
    }
    return true;
}

// SQLite types each value and not the column, so the storage class of the value is looked at first
// and the declared kind then refines it. A value that does not fit its declared kind is still
// returned, in a wider or plainer type, and raises no error.
Variant ColumnValue(sqlite3_stmt* st, int i, ColKind kind) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
        return Variant::Null();
    case SQLITE_INTEGER: {
        int64_t v = sqlite3_column_int64(st, i);
        switch (kind) {
        case ColKind::Money:
            return Variant(Money::FromWhole(v));
        case ColKind::Date:
            // A number in a date column is taken as the numeric form of DateTime, as is a
            // fractional one in the SQLITE_FLOAT case.
            return Variant(DateTime(static_cast<double>(v)));
        case ColKind::Bool:
            return Variant(v != 0);
        case ColKind::Real:
            return Variant(static_cast<double>(v));
        case ColKind::Byte:
            // SQLite does not enforce the declared range, so a byte column can hold 300. The cast
            // would turn that into 44; it goes through WholeNumber instead.
            if (v >= 0 && v <= 255) return Variant(static_cast<uint8_t>(v));
            return WholeNumber(v);
        case ColKind::SmallInt:
            if (v >= std::numeric_limits<int16_t>::min() &&
                v <= std::numeric_limits<int16_t>::max())
                return Variant(static_cast<int16_t>(v));
            return WholeNumber(v);
        default:
            return WholeNumber(v);
        }
    }
    case SQLITE_FLOAT: {
        double d = sqlite3_column_double(st, i);
        if (kind == ColKind::Money) return Variant(Money::FromDouble(d));
        if (kind == ColKind::Date) return Variant(DateTime(d));
        return Variant(d);
    }
    case SQLITE_TEXT: {
        const unsigned char* p = sqlite3_column_text(st, i);
        // The length is asked for after the text, since sqlite3_column_text may convert the value
        // and the byte count must belong to the converted form. Using the length also keeps text
        // with embedded zero bytes whole.
        int len = sqlite3_column_bytes(st, i);
        std::string text(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
        // An expression over a date column, such as MAX(d), has lost its declared type, so its
        // text counts as a date if it has the exact stored form. In a column declared as text the
        // same characters stay text. Text that fails to parse as a date or as money falls through
        // and is returned as it is.
        if (kind == ColKind::Date || (kind == ColKind::Expr && LooksLikeStoredDate(p, len))) {
            DateTime d;
            if (DateTime::TryParse(text, d)) return Variant(d);
        } else if (kind == ColKind::Money) {
            Money m;
            if (Money::TryParse(text, m)) return Variant(m);
        }
        return Variant(std::move(text));
    }
    default: {
        const char* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        // For a blob of length zero SQLite returns a null pointer, which std::string must not be
        // given.
        return Variant(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i))));
    }
    }
}

// One compiled statement; owned by the shape cache or by the one cursor that needed it.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ColumnLookup columns;
    std::vector<ColKind> kinds; // one per column
    size_t parameters = 0;
    // Set when the statement is handed out and cleared by SQLiteBackend::Release. A busy statement
    // is not handed out again, since a second user would rebind and restart it under the first
    // one's rows.
    bool busy = false;
    uint64_t lastUse = 0; // the cache's use count at its last use
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }

    // Runs once, right after compilation. Names and kinds are stored here, so that reading a cell
    // does not have to look at the declared type again.
    void Describe() {
        parameters = static_cast<size_t>(sqlite3_bind_parameter_count(stmt));
        int n = sqlite3_column_count(stmt);
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(stmt, i);
            columns.Add(name ? name : "");
            // Keeps kinds parallel to the columns, so the column index serves for both.
            kinds.push_back(KindOf(sqlite3_column_decltype(stmt, i)));
        }
    }
};

// Population (STDEVP, VARP) and sample (STDEV, VAR) spread, over non-null values.
struct Spread {
    int64_t n = 0;
    double mean = 0, m2 = 0;
};

// Updates the mean and the sum of squared deviations in one pass without keeping the values. For
// 2, 4, 6 the mean goes 2, 3, 4 and m2 goes 0, 2, 8.
void SpreadStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    auto* s = static_cast<Spread*>(sqlite3_aggregate_context(ctx, sizeof(Spread)));
    // SQLite returns null here when it is out of memory.
    if (!s) return;
    double x = sqlite3_value_double(argv[0]);
    ++s->n;
    double delta = x - s->mean;
    s->mean += delta / static_cast<double>(s->n);
    // Uses the old distance (delta) and the distance from the mean just updated. With x = 6 after
    // 2 and 4, delta is 3 and the new distance is 2, which adds 6. Swapping this line with the one
    // before would give wrong sums.
    s->m2 += delta * (x - s->mean);
}

// Sample divides by n - 1 instead of n, and Root takes the square root. With m2 = 8 from the
// values 2, 4, 6: VARP is 8 / 3, VAR is 4 and STDEV is 2.
template <bool Sample, bool Root> void SpreadFinal(sqlite3_context* ctx) {
    // A size of 0 asks for the existing context without creating one, so the result is null if no
    // step stored anything, as for a group that is empty or all null.
    auto* s = static_cast<Spread*>(sqlite3_aggregate_context(ctx, 0));
    int64_t n = s ? s->n : 0;
    // A sample of one value has no spread: n - 1 would be 0. The population forms accept one value
    // and return 0.
    if (n == 0 || (Sample && n < 2)) {
        sqlite3_result_null(ctx);
        return;
    }
    double var = s->m2 / static_cast<double>(Sample ? n - 1 : n);
    sqlite3_result_double(ctx, Root ? std::sqrt(var) : var);
}

// The transparent hash, together with std::equal_to<>, lets plain_ be searched with a string_view,
// so a lookup of the caller's text allocates no string.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

class SQLiteBackend;
// Declared ahead because BackupTo uses it. It takes over the handle and closes it before it
// throws.
[[noreturn]] void FailOpen(sqlite3* db, int rc, const std::string& path, Errors& errors);

// Reads straight from a leased statement that Open has already stepped to its first row. It keeps
// no row of its own, so a row is gone once the statement moves on. The shared owner_ keeps the
// backend object alive for as long as the cursor exists, even if the connection is closed earlier.
class ForwardCursor : public Cursor {
public:
    ForwardCursor(std::shared_ptr<SQLiteBackend> owner, std::shared_ptr<Statement> st, bool eof);
    ~ForwardCursor() override { Close(); }
    bool IsEOF() const override { return eof_; }
    // True just for a result without rows: the first MoveNext clears first_, so reaching the end
    // later gives EOF alone.
    bool IsBOF() const override { return eof_ && first_; }
    void MoveNext() override;
    void MovePrevious() override { ThrowForwardOnly("MovePrevious"); }
    void MoveFirst() override { ThrowForwardOnly("MoveFirst"); }
    void MoveLast() override { ThrowForwardOnly("MoveLast"); }
    // Standing on the first of three rows, Move(2) reaches the third and Move(3) reaches EOF.
    // Move(4) throws, because its last step starts from EOF. Move(0) does nothing.
    void Move(long rows) override {
        if (rows < 0) ThrowForwardOnly("Move backwards");
        for (long i = 0; i < rows; ++i)
            MoveNext();
    }
    // The number of rows is not known before the statement has been stepped to its end.
    long RecordCount() const override { return -1; }
    int FieldCount() const override { return st_->columns.Count(); }
    std::string FieldName(int index) const override { return st_->columns.Name(index); }
    int FieldIndex(const std::string& name) const override { return st_->columns.Find(name); }
    Variant Field(int index) const override;
    void Close() override;
    bool IsOpen() const override { return open_; }

private:
    void Release();
    std::shared_ptr<SQLiteBackend> owner_;
    std::shared_ptr<Statement> st_;
    bool eof_;
    bool first_ = true;
    bool open_ = true;
    // True while this cursor still has to give the statement back. After the release the statement
    // may already belong to another user, so it must not be released a second time.
    bool leased_ = true;
};

// The rows of a statement read to the end at once: a scrollable cursor.
class StaticCursor : public HeldRowsCursor {
public:
    // The base class is initialized before the members, so RowsOf still sees the full vector; it
    // is moved into cells_ last.
    StaticCursor(ColumnLookup columns, std::vector<Variant> cells)
        : HeldRowsCursor(columns, RowsOf(columns, cells), true), width_(columns.Count()),
          cells_(std::move(cells)) {}

protected:
    Variant Cell(long row, int column) const override {
        // Cells lie row after row in one vector: with 2 columns, row 3 and column 1 is index 3 * 2
        // + 1 = 7. After DropRows the vector is empty and at() throws.
        return cells_.at(static_cast<size_t>(row) * width_ + static_cast<size_t>(column));
    }
    void DropRows() override { cells_.clear(); }

private:
    static long RowsOf(const ColumnLookup& columns, const std::vector<Variant>& cells) {
        // 12 cells in 3 columns make 4 rows. Without columns there would be a division by zero, so
        // the count is 0.
        return columns.Count() == 0 ? 0 : static_cast<long>(cells.size()) / columns.Count();
    }
    size_t width_;
    std::vector<Variant> cells_;
};

class SQLiteBackend : public Backend, public std::enable_shared_from_this<SQLiteBackend> {
public:
    SQLiteBackend(sqlite3* db, std::shared_ptr<Errors> errors)
        : db_(db), errors_(std::move(errors)) {}
    ~SQLiteBackend() override { Close(); }

    Engine Kind() const override { return Engine::SQLite; }

    std::vector<std::string> ColumnNames(const std::string& table) override {
        errors_->Clear();
        RequireOpen();
        sqlite3_stmt* st = nullptr;
        int rc =
            sqlite3_prepare_v2(db_, "SELECT name FROM pragma_table_info(?1)", -1, &st, nullptr);
        if (rc != SQLITE_OK) Fail(rc, nullptr);
        BindText(st, 1, table);
        std::vector<std::string> names;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // Finalized before the check, because Fail throws and nothing else owns this handle.
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) Fail(rc, nullptr);
        return names;
    }

    std::vector<std::string> TableNames() override {
        errors_->Clear();
        RequireOpen();
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_,
                                    "SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                                    "name NOT LIKE 'sqlite_%' ORDER BY name",
                                    -1, &st, nullptr);
        if (rc != SQLITE_OK) Fail(rc, nullptr);
        std::vector<std::string> names;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) Fail(rc, nullptr);
        return names;
    }

    long Execute(std::string_view sql, const std::vector<Parameter>* params,
                 bool duplicateIsNoChange) override {
        return Run(sql, params, duplicateIsNoChange, nullptr);
    }

    long ExecuteKept(std::string_view sql, const std::vector<Parameter>& params,
                     bool duplicateIsNoChange, KeptStatement& kept) override {
        return Run(sql, &params, duplicateIsNoChange, &kept);
    }

    // Shared by Execute and ExecuteKept: prepares and binds, steps to the end, and returns the
    // number of changed rows. The rows a statement yields are discarded, but it has to be stepped
    // through them for its work to be complete.
    long Run(std::string_view sql, const std::vector<Parameter>* params, bool duplicateIsNoChange,
             KeptStatement* kept) {
        errors_->Clear();
        RequireOpen();
        // the statement runs to its end while the parameters live: their
        // texts are bound where they are, without a copy
        paramsOutlive_ = true;
        std::shared_ptr<Statement> st;
        try {
            st = Prepare(sql, params, kept);
        } catch (...) {
            // Left on, the flag would make a later Query bind pointers to parameter texts that can
            // be gone by the time its cursor steps.
            paramsOutlive_ = false;
            throw;
        }
        paramsOutlive_ = false;
        int rc;
        while ((rc = sqlite3_step(st->stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            // the engine undid the statement alone; the transaction goes on
            if (duplicateIsNoChange && IsDuplicate(sqlite3_extended_errcode(db_))) {
                Release(*st);
                return 0;
            }
            Fail(rc, st.get());
        }
        // After a statement that writes nothing, sqlite3_changes still reports the count of an
        // earlier write, so a read-only statement answers 0 by itself.
        long changes =
            sqlite3_stmt_readonly(st->stmt) ? 0 : static_cast<long>(sqlite3_changes(db_));
        Release(*st);
        // Cached statements carry column names and kinds read at compilation, which a schema
        // change can make stale. The local st keeps the current statement alive until the return.
        if (shape_.IsSchemaChange()) ClearCache();
        return changes;
    }

    // The flag paramsOutlive_ is off here, so texts are copied into SQLite at binding: a forward
    // cursor goes on stepping after the caller's parameters may have gone.
    std::unique_ptr<Cursor> Query(std::string_view sql, const std::vector<Parameter>* params,
                                  CursorType cursor) override {
        errors_->Clear();
        RequireOpen();
        return Open(Prepare(sql, params), cursor);
    }

    // Runs in two stages: it reads the parameter list and text stored under the name, then
    // compiles that text as it stands, without going through StatementShape, and binds the
    // arguments. Both statements come from the cache when they are free there.
    std::unique_ptr<Cursor> SavedQuery(const std::string& name, const std::vector<Variant>& args,
                                       CursorType cursor) override {
        errors_->Clear();
        RequireOpen();
        std::string paramList, text;
        {
            static const std::string kLookup =
                "SELECT Parameters, QueryText FROM sysSavedQueries WHERE Name = ?1 COLLATE NOCASE";
            auto look = Compile(kLookup, true);
            // Compile returns null when the lookup does not compile, as happens when the table
            // sysSavedQueries does not exist.
            if (!look)
                Raise(*errors_, ::errnum::DbSqlError, kSource,
                      "Cannot find the saved query '" + name +
                          "': the database keeps no saved queries.",
                      "42S02");
            sqlite3_bind_text(look->stmt, 1, name.data(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
            int rc = sqlite3_step(look->stmt);
            if (rc == SQLITE_ROW) {
                // Copies the column into a string, since SQLite's pointer becomes invalid when the
                // statement is reset below. A NULL column reads as empty text.
                auto col = [&](int i) {
                    const unsigned char* p = sqlite3_column_text(look->stmt, i);
                    return std::string(p ? reinterpret_cast<const char*>(p) : "");
                };
                paramList = col(0);
                text = col(1);
            }
            // Comes before the raises that follow: an exception thrown earlier would leave the
            // cached lookup marked busy.
            Release(*look);
            // SQLITE_DONE on the first step means that no row has this name.
            if (rc == SQLITE_DONE)
                Raise(*errors_, ::errnum::DbSqlError, kSource,
                      "Cannot find the saved query '" + name + "'.", "42S02");
            if (rc != SQLITE_ROW) Fail(rc, nullptr);
        }
        auto st = Compile(text, true);
        if (!st) Fail(sqlite3_errcode(db_), nullptr);
        // a call with fewer arguments must not see the previous call's values
        sqlite3_clear_bindings(st->stmt);
        const std::vector<std::string> names = SavedQueryParameterNames(paramList);
        int count = sqlite3_bind_parameter_count(st->stmt);
        // With this check passed, the fallback position k + 1 below is at most count. Fewer
        // arguments than parameters are allowed, and those left over stay NULL from the clearing
        // above.
        if (static_cast<int>(args.size()) > count) {
            Release(*st);
            Raise(*errors_, kMissingParameter, kSource,
                  "Too many arguments for the saved query '" + name + "'.", "07001");
        }
        for (size_t k = 0; k < args.size(); ++k) {
            int index = static_cast<int>(k) + 1;
            if (k < names.size()) {
                // SQLite numbers named parameters by first appearance in the text, which can
                // differ from the declared order. With the list a, b and a text that uses :b
                // before :a, the first argument goes to position 2. A name that does not occur in
                // the text gives 0, and the argument keeps its place in the list.
                int named = sqlite3_bind_parameter_index(st->stmt, (":" + names[k]).c_str());
                if (named > 0) index = named;
            }
            BindVariant(st->stmt, index, args[k]);
        }
        return Open(st, cursor);
    }

    void ExecuteNative(const std::string& sql) override {
        errors_->Clear();
        RequireOpen();
        // This text is not analysed, so it may change the schema. The cached statements go before
        // it runs, and commands lose what they kept.
        ClearCache();
        Exec(sql);
    }

    // The outermost level is a real transaction and deeper ones are savepoints named after the
    // level they start from: BEGIN takes level 0 to 1, SAVEPOINT tf1 takes 1 to 2. Exec throws on
    // failure, so level_ grows just when the engine has really begun.
    void Begin() override {
        errors_->Clear();
        RequireOpen();
        SyncLevel();
        // IMMEDIATE takes the write lock at once, so a competing writer shows up here as busy and
        // not halfway through the transaction.
        Exec(level_ == 0 ? std::string("BEGIN IMMEDIATE")
                         : "SAVEPOINT tf" + std::to_string(level_));
        ++level_;
    }

    void Commit() override {
        errors_->Clear();
        RequireOpen();
        SyncLevel();
        if (level_ == 0) NoTransaction();
        // Mirrors Begin, which used the level before its increment, hence the - 1: at level 2 this
        // releases tf1, and at level 1 it commits. If the commit fails, level_ stays and the
        // transaction can be tried again or rolled back.
        Exec(level_ == 1 ? std::string("COMMIT") : "RELEASE tf" + std::to_string(level_ - 1));
        --level_;
    }

    void Rollback() override {
        errors_->Clear();
        RequireOpen();
        SyncLevel();
        if (level_ == 0) NoTransaction();
        if (level_ == 1) {
            Exec("ROLLBACK");
        } else {
            std::string sp = "tf" + std::to_string(level_ - 1);
            // ROLLBACK TO undoes the work but leaves the savepoint on the stack, so it is released
            // as well; otherwise the engine would be one level deeper than level_.
            Exec("ROLLBACK TO " + sp + "; RELEASE " + sp);
        }
        --level_;
    }

    int TransactionLevel() const override {
        // Being const, this cannot correct level_ as SyncLevel does, so it gives the corrected
        // answer: in autocommit mode no transaction is open, whatever level_ says.
        return db_ && sqlite3_get_autocommit(db_) ? 0 : level_;
    }

    int64_t LastInsertId() const override { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

    Statistics Stats() const override {
        Statistics s = stats_;
        s.cachedStatements = cache_.size();
        return s;
    }

    // Can be called repeatedly, and the destructor calls it too. The cache is emptied first, which
    // finalizes the statements no cursor holds.
    void Close() override {
        if (!db_) return;
        ClearCache();
        // statements still held by open recordsets keep the handle until they finish
        sqlite3_close_v2(db_);
        // The null handle is the sign of a closed connection: RequireOpen throws on it, and
        // Release skips the reset.
        db_ = nullptr;
        level_ = 0;
    }

    // Writes the main database over whatever the target file holds. The target handle is closed on
    // each way out, by FailOpen or by the code below.
    void BackupTo(const std::string& path) override {
        errors_->Clear();
        RequireOpen();
        sqlite3* copy = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &copy,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) FailOpen(copy, rc, path, *errors_);
        // all pages in one step: one read transaction, so the copy is one
        // moment of the database; in WAL mode writers go on meanwhile
        sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db_, "main");
        if (backup) {
            // A step that finds the database busy or locked can be repeated on the same backup
            // object. Up to 100 tries with 50 ms between them add up to about 5 seconds of sleep;
            // after that the last busy code is raised as an error.
            for (int attempt = 0; attempt < 100; ++attempt) {
                rc = sqlite3_backup_step(backup, -1);
                if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
                sqlite3_sleep(50);
            }
            sqlite3_backup_finish(backup);
            // SQLITE_DONE says that the pages were copied; the finish can still fail, and its
            // result is left on the target connection.
            if (rc == SQLITE_DONE) rc = sqlite3_errcode(copy);
        } else {
            // A failed sqlite3_backup_init leaves its error on the target connection, not on the
            // source.
            rc = sqlite3_errcode(copy);
        }
        if (rc != SQLITE_OK && rc != SQLITE_DONE) {
            // Copied before the close, since the text belongs to the connection.
            std::string msg = sqlite3_errmsg(copy);
            sqlite3_close_v2(copy);
            Raise(*errors_, NumberFor(rc), kSource,
                  "Cannot copy the database to '" + path + "': " + msg, SqlStateFor(rc));
        }
        sqlite3_close_v2(copy);
    }

    // A sound database answers with the single row "ok", which is left out, so an empty list means
    // that no problem was found.
    std::vector<std::string> IntegrityProblems() override {
        errors_->Clear();
        RequireOpen();
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &st, nullptr);
        if (rc != SQLITE_OK) Fail(rc, nullptr);
        std::vector<std::string> problems;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(st, 0);
            std::string line = text ? reinterpret_cast<const char*>(text) : "";
            if (line != "ok") problems.push_back(line);
        }
        // a page the check cannot even read is damage it found, not a failure of the check
        const int primary = rc & 0xff;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
            problems.push_back(sqlite3_errmsg(db_));
            // Turns the damage into a normal end, so that the final check returns the list,
            // including what was found before this point, instead of throwing.
            rc = SQLITE_DONE;
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) Fail(rc, nullptr);
        return problems;
    }

    bool IsOpen() const { return db_ != nullptr; }
    Errors& GetErrors() { return *errors_; }

    // Resetting ends the statement's run and lets go of its read lock; its bindings stay until the
    // next use replaces them. After Close the handle is null and the reset is skipped: clearing
    // busy is enough, as the destructor finalizes the statement.
    void Release(Statement& st) {
        if (db_) sqlite3_reset(st.stmt);
        st.busy = false;
    }

    // Adds the engine's error to Errors, frees the statement and throws.
    [[noreturn]] void Fail(int rc, Statement* st) {
        std::string msg = DescriptionFor(rc, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        // The message and the extended code are taken before Release, because further calls on the
        // connection can replace them.
        const int extended = db_ ? sqlite3_extended_errcode(db_) : rc;
        if (st) Release(*st);
        Raise(*errors_, NumberFor(rc), kSource, msg, SqlStateFor(extended));
    }

    void RequireOpen() const {
        if (!db_) ThrowConnectionClosed();
    }

private:
    [[noreturn]] void NoTransaction() {
        Raise(*errors_, errnum::NoTransaction, kSource, "No transaction is active.", "25000");
    }

    // Called before each change of level. Without it, a Begin after such an automatic rollback
    // would issue a SAVEPOINT for a level that no longer exists.
    void SyncLevel() {
        // the engine ends a transaction by itself after some errors
        if (level_ > 0 && sqlite3_get_autocommit(db_)) level_ = 0;
    }

    void Exec(const std::string& sql) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            // The text in err is allocated by SQLite and has to be freed here. It is copied first,
            // because Raise does not return.
            std::string msg = DescriptionFor(rc, err ? err : sqlite3_errstr(rc));
            sqlite3_free(err);
            Raise(*errors_, NumberFor(rc), kSource, msg, SqlStateFor(rc));
        }
    }

    // Drops the cache's share of the statements; a cursor that is still reading keeps its own.
    // Raising generation_ makes KeptFor turn down whatever a command kept from before.
    void ClearCache() {
        plain_.clear();
        cache_.clear();
        ++generation_; // what commands kept is no longer the cache's
    }

    // Scans the whole cache for the smallest lastUse among the free statements. If all are busy
    // nothing is removed, and the cache may grow past its limit for a while.
    void EvictLeastRecentlyUsed() {
        auto oldest = cache_.end();
        for (auto it = cache_.begin(); it != cache_.end(); ++it)
            if (!it->second->busy &&
                (oldest == cache_.end() || it->second->lastUse < oldest->second->lastUse))
                oldest = it;
        if (oldest == cache_.end()) return;
        // Several caller texts can lead to one shape, so the loop goes through all of plain_ and
        // removes each entry for this statement. One left behind would keep it alive outside the
        // cache.
        const Statement* gone = oldest->second.get();
        for (auto it = plain_.begin(); it != plain_.end();)
            it = it->second.get() == gone ? plain_.erase(it) : std::next(it);
        cache_.erase(oldest);
    }

    // A compiled statement for text, from the cache when it is free there;
    // null when the text does not compile (the engine's error is pending).
    std::shared_ptr<Statement> Compile(const std::string& text, bool cacheable) {
        if (cacheable) {
            auto it = cache_.find(text);
            // A statement still in use, for example by an open forward cursor on the same text, is
            // passed over and the text is compiled again.
            if (it != cache_.end() && !it->second->busy) {
                ++stats_.cacheHits;
                it->second->busy = true;
                it->second->lastUse = ++useClock_;
                return it->second;
            }
        }
        auto st = std::make_shared<Statement>();
        const char* tail = nullptr;
        // The persistent flag tells SQLite that the statement will be kept for long, which suits
        // the cached ones.
        int rc = sqlite3_prepare_v3(db_, text.data(), static_cast<int>(text.size()),
                                    cacheable ? SQLITE_PREPARE_PERSISTENT : 0, &st->stmt, &tail);
        ++stats_.statementsCompiled;
        if (rc != SQLITE_OK) return nullptr;
        if (tail) {
            const char* end = text.data() + text.size();
            // SQLite compiles just the first statement and points tail at the rest. "SELECT 1; ;"
            // leaves blanks and semicolons and passes; "SELECT 1; SELECT 2" stops at the second
            // SELECT and is refused instead of being silently cut short.
            while (tail < end && (std::isspace(static_cast<unsigned char>(*tail)) || *tail == ';'))
                ++tail;
            if (tail < end)
                Raise(*errors_, ::errnum::DbSqlError, kSource,
                      "Characters found after end of SQL statement.", "42000");
        }
        if (!st->stmt) // only blanks or a comment
            Raise(*errors_, ::errnum::DbSqlError, kSource, "The statement is empty.", "42000");
        st->Describe();
        st->busy = true;
        st->lastUse = ++useClock_;
        if (cacheable) {
            // filters that callers compose can make many shapes: the one used
            // longest ago makes room, the statements in steady use stay
            if (cache_.size() >= kMaxCachedShapes) EvictLeastRecentlyUsed();
            // Does nothing if the text is already there, which happens when the cached statement
            // was busy. The new one then stays out of cache_.
            cache_.try_emplace(text, st);
        }
        return st;
    }

    // The statement a command kept for its text, when it is still in the cache and free.
    std::shared_ptr<Statement> KeptFor(const KeptStatement* kept) const {
        // The owner check turns away a statement kept from another connection, and the generation
        // check one from before the cache was emptied. The pointer is weak, so a command does not
        // keep an evicted statement alive.
        if (!kept || kept->owner != this || kept->generation != generation_) return nullptr;
        auto st = std::static_pointer_cast<Statement>(kept->statement.lock());
        return st && !st->busy ? st : nullptr;
    }

    // Returns a statement marked busy with all its parameters bound, ready to step. It tries what
    // the command kept, then plain_ by the caller's exact text, and last parses the text into a
    // shape and compiles that. If binding fails, the statement is released before the exception
    // goes on.
    std::shared_ptr<Statement> Prepare(std::string_view sql, const std::vector<Parameter>* params,
                                       KeptStatement* kept = nullptr) {
        size_t given = params ? params->size() : 0;
        // a command's own text, without literals: no translation needed again
        std::shared_ptr<Statement> st = KeptFor(kept);
        if (!st) {
            if (auto it = plain_.find(sql); it != plain_.end() && !it->second->busy) {
                st = it->second;
                if (kept) *kept = KeptStatement{st, this, generation_};
            }
        }
        if (st) {
            // Checked before busy is set, so a wrong count throws without anything to release.
            if (given != st->parameters)
                WrongParameterCount(*errors_, kSource, given, st->parameters);
            ++stats_.cacheHits;
            st->busy = true;
            st->lastUse = ++useClock_;
            try {
                for (size_t k = 0; k < given; ++k)
                    BindParameter(st->stmt, static_cast<int>(k) + 1, (*params)[k]);
            } catch (...) {
                Release(*st);
                throw;
            }
            return st;
        }
        if (!shape_.Parse(sql))
            Raise(*errors_, ::errnum::DbSqlError, kSource, shape_.Error(), "42000");
        if (given != shape_.UserParameterCount())
            WrongParameterCount(*errors_, kSource, given, shape_.UserParameterCount());
        // A verbatim shape is compiled for this one use and enters neither map.
        const bool cacheable = !shape_.IsVerbatim();
        st = Compile(shape_.Text(), cacheable);
        if (!st) Fail(sqlite3_errcode(db_), nullptr);
        if (cacheable && !shape_.HasLiterals() && plain_.size() < kMaxCachedShapes)
            plain_.try_emplace(std::string(sql), st);
        const auto& slots = shape_.Slots();
        try {
            // Slot k describes SQL position k + 1, and its index points into either the user's
            // parameters or the lifted literals. With the slots literal 0 and user 0, position 1
            // gets LiteralAt(0) and position 2 gets the first parameter. When params is null the
            // count check has already made sure that no user slot exists.
            for (size_t k = 0; k < slots.size(); ++k) {
                int index = static_cast<int>(k) + 1;
                if (slots[k].user)
                    BindParameter(st->stmt, index, (*params)[slots[k].index]);
                else
                    BindLiteral(st->stmt, index, shape_.LiteralAt(slots[k].index));
            }
        } catch (...) {
            Release(*st);
            throw;
        }
        return st;
    }

    // A static cursor reads all rows now and frees the statement before it returns. A forward
    // cursor takes the statement along, already stepped once, so an error on the first row is
    // raised here and the cursor starts on a row or at EOF.
    std::unique_ptr<Cursor> Open(std::shared_ptr<Statement> st, CursorType cursor) {
        if (cursor == CursorType::Static) {
            std::vector<Variant> cells;
            int rc;
            const int n = st->columns.Count();
            while ((rc = sqlite3_step(st->stmt)) == SQLITE_ROW)
                for (int i = 0; i < n; ++i)
                    cells.push_back(ColumnValue(st->stmt, i, st->kinds[static_cast<size_t>(i)]));
            if (rc != SQLITE_DONE) Fail(rc, st.get());
            Release(*st);
            return std::make_unique<StaticCursor>(st->columns, std::move(cells));
        }
        int rc = sqlite3_step(st->stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(rc, st.get());
        return std::make_unique<ForwardCursor>(shared_from_this(), std::move(st),
                                               rc == SQLITE_DONE);
    }

    void BindLiteral(sqlite3_stmt* st, int index, const Literal& l) {
        switch (l.kind) {
        case Literal::Integer:
            sqlite3_bind_int64(st, index, l.integer);
            break;
        case Literal::Real:
            sqlite3_bind_double(st, index, l.real);
            break;
        case Literal::Text:
            sqlite3_bind_text(st, index, l.text.data(), static_cast<int>(l.text.size()),
                              SQLITE_TRANSIENT);
            break;
        }
    }

    static void BindText(sqlite3_stmt* st, int index, const std::string& s) {
        sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }

    // Binds without a declared type, by what the variant holds. Unset and null both become NULL,
    // dates become their formatted text, and whatever has no branch of its own is bound as a
    // 64-bit integer.
    void BindVariant(sqlite3_stmt* st, int index, const Variant& v) {
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, NullValue>)
                    sqlite3_bind_null(st, index);
                else if constexpr (std::is_same_v<T, std::string>)
                    BindText(st, index, x);
                else if constexpr (std::is_same_v<T, Money>)
                    sqlite3_bind_double(st, index, x.ToDouble());
                else if constexpr (std::is_same_v<T, DateTime>)
                    BindText(st, index, x.Format());
                else if constexpr (std::is_same_v<T, TypeTag>)
                    BindText(st, index, x.typeName);
                else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
                    sqlite3_bind_double(st, index, static_cast<double>(x));
                else
                    sqlite3_bind_int64(st, index, static_cast<int64_t>(x));
            },
            v.Raw());
    }

    void BindParameter(sqlite3_stmt* st, int index, const Parameter& p) {
        // the usual values of integer and currency parameters, which need no
        // check: bound as the general path below binds them
        if (p.type == DataType::Integer) {
            if (const auto* i = std::get_if<int32_t>(&p.value.Raw())) {
                sqlite3_bind_int64(st, index, *i);
                return;
            }
        } else if (p.type == DataType::Currency) {
            if (const auto* m = std::get_if<Money>(&p.value.Raw())) {
                sqlite3_bind_double(st, index, m->ToDouble());
                return;
            }
        }
        // Fills bound_, which is reused from one parameter to the next, so what it holds is valid
        // just until the next call.
        CheckParameter(p, *errors_, kSource, bound_);
        switch (bound_.kind) {
        case BoundValue::Kind::Null:
            sqlite3_bind_null(st, index);
            return;
        case BoundValue::Kind::Integer:
            sqlite3_bind_int64(st, index, bound_.integer);
            return;
        case BoundValue::Kind::Real:
            sqlite3_bind_double(st, index, bound_.real);
            return;
        case BoundValue::Kind::Money:
            // game IDs: whole numbers stay exact as integers
            if (bound_.decimal && bound_.money.Raw() % Money::kScale == 0)
                sqlite3_bind_int64(st, index, bound_.money.Whole());
            else
                sqlite3_bind_double(st, index, bound_.money.ToDouble());
            return;
        case BoundValue::Kind::Text: {
            const std::string* text = bound_.text;
            if (!paramsOutlive_) {
                BindText(st, index, *text);
                return;
            }
            // a text made for the binding (a date) is kept per position until
            // the statement has run, instead of the engine's own copy
            if (text == &bound_.owned || text == &bound_.dateText) {
                const size_t at = static_cast<size_t>(index);
                if (held_.size() <= at) held_.resize(at + 1);
                held_[at].assign(*text);
                text = &held_[at];
            }
            sqlite3_bind_text(st, index, text->data(), static_cast<int>(text->size()),
                              SQLITE_STATIC);
            return;
        }
        case BoundValue::Kind::Untyped:
            BindText(st, index, p.value.ToString());
            return;
        }
    }

    sqlite3* db_;
    std::shared_ptr<Errors> errors_;
    StatementShape shape_;
    BoundValue bound_; // the parameter being bound
    // Execute's texts made for a binding, by parameter position (see BindParameter)
    std::vector<std::string> held_;
    // Execute binds: the statement is stepped to its end before the command's
    // parameters go, and every use binds all its parameters anew
    bool paramsOutlive_ = false;
    // shape text -> statement
    std::unordered_map<std::string, std::shared_ptr<Statement>> cache_;
    // text as the caller wrote it, for texts with nothing to lift -> statement
    std::unordered_map<std::string, std::shared_ptr<Statement>, TextHash, std::equal_to<>> plain_;
    Statistics stats_;
    uint64_t useClock_ = 0;
    uint64_t generation_ = 0; // counts the times the cache was emptied
    // 0 is no transaction, 1 the outer transaction, and each further level one savepoint.
    int level_ = 0;

    friend class ForwardCursor;
};

ForwardCursor::ForwardCursor(std::shared_ptr<SQLiteBackend> owner, std::shared_ptr<Statement> st,
                             bool eof)
    : owner_(std::move(owner)), st_(std::move(st)), eof_(eof) {
    // A result without rows gives its statement back at once, so the same text can use it again
    // while this empty cursor is still open.
    if (eof_) Release();
}

void ForwardCursor::Release() {
    if (leased_) {
        owner_->Release(*st_);
        leased_ = false;
    }
}

// Steps the statement and overwrites the current row. Past the last row it sets EOF and releases
// the statement; calling it again at EOF or after Close throws.
void ForwardCursor::MoveNext() {
    if (!open_ || eof_) ThrowBofEof();
    owner_->GetErrors().Clear();
    owner_->RequireOpen();
    first_ = false;
    int rc = sqlite3_step(st_->stmt);
    if (rc == SQLITE_ROW) return;
    eof_ = true;
    if (rc == SQLITE_DONE) {
        Release();
        return;
    }
    // Fail releases the statement itself. If leased_ stayed true, the later Close would release it
    // again, when another user might already hold it.
    leased_ = false;
    owner_->Fail(rc, st_.get());
}

// The value is converted from the statement's current row at each call, so the connection must
// still be open. The EOF check also covers a failed step, after which the statement has been
// reset.
Variant ForwardCursor::Field(int index) const {
    if (!open_) ThrowRecordsetClosed();
    if (eof_) ThrowBofEof();
    owner_->RequireOpen();
    return ColumnValue(st_->stmt, index, st_->kinds[static_cast<size_t>(index)]);
}

// Gives the statement back even when rows are left, which ends its read lock. The destructor calls
// this as well, so a second call has to be harmless. The column names stay readable, because st_
// is kept.
void ForwardCursor::Close() {
    if (!open_) return;
    open_ = false;
    Release();
}

// Functions belong to one connection in SQLite, so each opened handle needs them registered. All
// four share SpreadStep and differ in the final step, which picks the divisor and the root.
void RegisterFunctions(sqlite3* db) {
    sqlite3_create_function_v2(db, "STDEVP", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               nullptr, SpreadStep, SpreadFinal<false, true>, nullptr);
    sqlite3_create_function_v2(db, "STDEV", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                               SpreadStep, SpreadFinal<true, true>, nullptr);
    sqlite3_create_function_v2(db, "VARP", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                               SpreadStep, SpreadFinal<false, false>, nullptr);
    sqlite3_create_function_v2(db, "VAR", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                               SpreadStep, SpreadFinal<true, false>, nullptr);
}

// Reads the schema, so that a file that is no database fails here and not later.
int CheckIsDatabase(sqlite3* db) {
    // sqlite3_open_v2 does not read the file's content yet; this query is the first thing that
    // must.
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
}

[[noreturn]] void FailOpen(sqlite3* db, int rc, const std::string& path, Errors& errors) {
    // The message is copied before the handle is closed. SQLite usually returns a handle even when
    // opening fails, and it has to be closed then too.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    if ((rc & 0xff) == SQLITE_NOTADB)
        msg = "The file '" + path + "' is not a database (" + msg + ").";
    else
        msg = "Cannot open the database '" + path + "': " + msg;
    Raise(errors, (rc & 0xff) == SQLITE_BUSY ? ::errnum::DbBusy : ::errnum::DbCannotOpen, kSource,
          msg, "08001");
}

// A missing folder or file fails here with a plain message of its own.
void CheckPath(const std::string& path, bool fileMustExist, Errors& errors) {
    namespace fs = std::filesystem;
    // The overloads that take an error code report a failed query as false instead of throwing a
    // filesystem exception, so the caller gets the messages below.
    std::error_code ec;
    fs::path p(path);
    fs::path folder = p.parent_path();
    // A bare file name such as "data.db" has an empty parent path and means the current folder, so
    // there is nothing to check.
    if (!folder.empty() && !fs::is_directory(folder, ec))
        Raise(errors, ::errnum::DbCannotOpen, kSource,
              "The folder '" + folder.string() + "' of the database does not exist.", "08001");
    if (fs::is_directory(p, ec))
        Raise(errors, ::errnum::DbCannotOpen, kSource,
              "'" + path + "' is a folder, not a database file.", "08001");
    if (fileMustExist && !fs::exists(p, ec))
        Raise(errors, ::errnum::DbCannotOpen, kSource, "Could not find file '" + path + "'.",
              "08001");
}

} // namespace

// Opens an existing file and prepares the connection: timeout, check of the content, journal
// settings, functions. Until the backend is built, FailOpen is what closes the handle on an error;
// after that the backend owns it.
std::shared_ptr<Backend> OpenSQLite(const OpenRequest& request, std::shared_ptr<Errors> errors) {
    const std::string& path = request.dataSource;
    if (path.empty())
        Raise(*errors, ::errnum::DbCannotOpen, kSource,
              "The connection string names no data source.", "08001");
    CheckPath(path, true, *errors);
    sqlite3* db = nullptr;
    // Without the CREATE flag a file that vanishes after CheckPath is an error and not a new empty
    // database. NOMUTEX drops SQLite's own lock on the connection, so two threads must not use it
    // at the same time.
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) FailOpen(db, rc, path, *errors);
    // Calls return primary codes, which is why the code that looks for duplicates asks for the
    // extended code separately.
    sqlite3_extended_result_codes(db, 0);
    // Set before the first access to the file, so that the check and the change of journal mode
    // already wait for another connection's lock.
    sqlite3_busy_timeout(db, request.busyTimeoutMs);
    rc = CheckIsDatabase(db);
    // The synchronous setting belongs to the connection and not to the file, so it has to be given
    // at each open.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr,
                          nullptr, nullptr);
    if (rc != SQLITE_OK) FailOpen(db, rc, path, *errors);
    RegisterFunctions(db);
    return std::make_shared<SQLiteBackend>(db, std::move(errors));
}

} // namespace db::detail

namespace db {

// Returns true when it made the file and false when a database was already there. An existing file
// is opened read-only and just checked.
bool CreateDatabaseFile(const std::string& path) {
    Errors errors;
    detail::CheckPath(path, false, errors);
    std::error_code ec;
    bool existed = std::filesystem::exists(path, ec);
    if (!existed) {
        // The engine creates a file, and its WAL and SHM files after it, with
        // the mode of the database file: owner only, since it holds the API keys.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    sqlite3* db = nullptr;
    int flags = existed ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc == SQLITE_OK) rc = detail::CheckIsDatabase(db);
    // the journal mode is kept in the file, so every later open finds WAL
    if (rc == SQLITE_OK && !existed)
        rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) detail::FailOpen(db, rc, path, errors);
    sqlite3_close_v2(db);
    return !existed;
}

} // namespace db
