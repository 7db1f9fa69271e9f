/*
 * Rewrites one SQL string for SQLite or PostgreSQL and moves the literal values it finds into bind
 * slots, so that statements differing only in those values come out as the same text. Parse makes
 * a single pass from left to right, appending to text_ as it goes, and the helpers above it
 * classify characters, words and quoted stretches. One frame per parenthesis level carries the
 * current clause, a pending TOP and the state of a rewritten call, so a subquery does not disturb
 * the statement around it. slots_ lists the markers in the order they appear in the text, whether
 * they stand for a lifted literal, a caller's parameter or the last identity. Each Parse starts by
 * resetting the results of the one before.
 */
#include "platform/db/StatementShape.h"

#include "platform/DateTime.h"

#include <array>
#include <cctype>
#include <charconv>

namespace db::detail {

namespace {

// The words the scan reacts to. None covers names but also SQL words with no entry here, such as
// AND, AS or LEFT, so it does not prove that a word is a name.
enum class Kw {
    None,
    Select,
    Delete,
    Insert,
    From,
    Where,
    Set,
    Values,
    Having,
    On,
    Using,
    Union,
    Except,
    Intersect,
    Into,
    Join,
    Order,
    Group,
    By,
    Limit,
    Offset,
    Is,
    Not,
    Distinct,
    All,
    Top,
    Schema,  // CREATE, DROP, ALTER: the compiled statements may change
    Session, // PRAGMA, BEGIN, COMMIT ...: nothing to lift or to keep
};

// Character classes by table: the C library's locale-aware tests cost a call each.
enum : uint8_t { kDigit = 1, kIdentStart = 2, kIdent = 4, kPlain = 8 };

// Shared by two checks in Parse: a TOP met after a compound operator, and a compound operator met
// after a TOP.
const char* const kTopInCompound =
    "TOP is not supported in a SELECT joined with UNION, EXCEPT or INTERSECT; "
    "put the limited SELECT in a subquery.";

constexpr std::array<uint8_t, 256> MakeClasses() {
    std::array<uint8_t, 256> t{};
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        uint8_t v = 0;
        if (c >= '0' && c <= '9') v |= kDigit | kIdent;
        // Bytes from 0x80 up count as letters, so a UTF-8 name stays one word without being
        // decoded.
        if (alpha || c == '_' || c >= 0x80) v |= kIdentStart | kIdent;
        // A $ may continue a word but not start one.
        if (c == '$') v |= kIdent;
        // characters that start nothing the translation looks at
        for (char p :
             {' ', '\t', '\r', '\n', ',', '=', '<', '>', '*', '+', '%', '|', '!', '~', ':'})
            if (c == static_cast<unsigned char>(p)) v |= kPlain;
        t[static_cast<size_t>(c)] = v;
    }
    return t;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

// The class tests take unsigned char because a plain char may be negative and would index outside
// the table; callers cast first.
inline bool IsDigit(unsigned char c) {
    return kClasses[c] & kDigit;
}
inline bool IsIdentStart(unsigned char c) {
    return kClasses[c] & kIdentStart;
}
inline bool IsIdentChar(unsigned char c) {
    return kClasses[c] & kIdent;
}
// Quotes, #, @, parentheses, &, ?, ; and the possible comment starts - and / are left out of this
// class because Parse has to stop at them. The comma is in it, so Parse excludes it by hand.
inline bool IsPlain(unsigned char c) {
    return kClasses[c] & kPlain;
}
inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Folds ASCII letters only; bytes of a multi-byte character pass through unchanged.
inline char Up(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Only word is folded, so kw must be given in upper case or it cannot match a letter.
bool Is(std::string_view word, std::string_view kw) {
    if (word.size() != kw.size()) return false;
    for (size_t i = 0; i < kw.size(); ++i)
        if (Up(word[i]) != kw[i]) return false;
    return true;
}

Kw Keyword(std::string_view w) {
    // The bounds are the lengths of the shortest and longest entries: BY, IS and ON have 2
    // letters, INTERSECT and SAVEPOINT have 9. A longer keyword needs the upper bound raised as
    // well as its own case.
    if (w.size() < 2 || w.size() > 9) return Kw::None;
    // Branching on the first letter leaves at most a few comparisons per word, so a new keyword
    // must go under its own initial to be found.
    switch (Up(w[0])) {
    case 'A':
        if (Is(w, "ALL")) return Kw::All;
        if (Is(w, "ALTER")) return Kw::Schema;
        if (Is(w, "ATTACH") || Is(w, "ANALYZE")) return Kw::Session;
        break;
    case 'B':
        if (Is(w, "BY")) return Kw::By;
        if (Is(w, "BEGIN")) return Kw::Session;
        break;
    case 'C':
        if (Is(w, "CREATE")) return Kw::Schema;
        if (Is(w, "COMMIT")) return Kw::Session;
        break;
    case 'D':
        if (Is(w, "DELETE")) return Kw::Delete;
        if (Is(w, "DISTINCT")) return Kw::Distinct;
        if (Is(w, "DROP")) return Kw::Schema;
        if (Is(w, "DETACH")) return Kw::Session;
        break;
    case 'E':
        if (Is(w, "EXCEPT")) return Kw::Except;
        if (Is(w, "END")) return Kw::Session;
        break;
    case 'F':
        if (Is(w, "FROM")) return Kw::From;
        break;
    case 'G':
        if (Is(w, "GROUP")) return Kw::Group;
        break;
    case 'H':
        if (Is(w, "HAVING")) return Kw::Having;
        break;
    case 'I':
        if (Is(w, "IS")) return Kw::Is;
        if (Is(w, "INTO")) return Kw::Into;
        if (Is(w, "INTERSECT")) return Kw::Intersect;
        if (Is(w, "INSERT")) return Kw::Insert;
        break;
    case 'J':
        if (Is(w, "JOIN")) return Kw::Join;
        break;
    case 'L':
        if (Is(w, "LIMIT")) return Kw::Limit;
        break;
    case 'N':
        if (Is(w, "NOT")) return Kw::Not;
        break;
    case 'O':
        if (Is(w, "ON")) return Kw::On;
        if (Is(w, "ORDER")) return Kw::Order;
        if (Is(w, "OFFSET")) return Kw::Offset;
        break;
    case 'P':
        if (Is(w, "PRAGMA")) return Kw::Session;
        break;
    case 'R':
        if (Is(w, "ROLLBACK") || Is(w, "RELEASE") || Is(w, "REINDEX")) return Kw::Session;
        break;
    case 'S':
        if (Is(w, "SELECT")) return Kw::Select;
        if (Is(w, "SET")) return Kw::Set;
        if (Is(w, "SAVEPOINT")) return Kw::Session;
        break;
    case 'T':
        if (Is(w, "TOP")) return Kw::Top;
        break;
    case 'U':
        if (Is(w, "UNION")) return Kw::Union;
        if (Is(w, "USING")) return Kw::Using;
        break;
    case 'V':
        if (Is(w, "VALUES")) return Kw::Values;
        if (Is(w, "VACUUM")) return Kw::Session;
        break;
    case 'W':
        if (Is(w, "WHERE")) return Kw::Where;
        break;
    }
    return Kw::None;
}

size_t SkipSpace(std::string_view s, size_t i) {
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    return i;
}

// Returns a view into s, empty at the end of the input or where no word starts. Callers get the
// position after the word by adding its size to i.
std::string_view WordAt(std::string_view s, size_t i) {
    if (i >= s.size() || !IsIdentStart(static_cast<unsigned char>(s[i]))) return {};
    size_t j = i + 1;
    while (j < s.size() && IsIdentChar(static_cast<unsigned char>(s[j])))
        ++j;
    return s.substr(i, j - i);
}

// The end of a quoted name or text that starts at i with its opening quote;
// npos when it is not closed.
size_t QuotedEnd(std::string_view s, size_t i, char close) {
    size_t j = i + 1;
    while (j < s.size()) {
        if (s[j] == close) {
            // A doubled closing quote is an escaped one and does not end the text: in 'it''s' the
            // scan jumps over the pair and stops after the last quote. A ] has no such escape here
            // and closes at once.
            if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return std::string_view::npos;
}

// The end of a table name after FROM: a word, a [name] or a "name", dotted parts included.
size_t NameEnd(std::string_view s, size_t i) {
    // Takes one part per round and goes on only after a dot, so for main.[Order Details] it
    // returns the position after the bracket. Where no name starts, it returns i itself.
    size_t j = i;
    for (;;) {
        if (j >= s.size()) return j;
        char c = s[j];
        if (c == '[' || c == '"' || c == '`') {
            j = QuotedEnd(s, j, c == '[' ? ']' : c);
            // An unclosed quote makes the name run to the end of the input.
            if (j == std::string_view::npos) return s.size();
        } else if (IsIdentStart(static_cast<unsigned char>(c)))
            j += WordAt(s, j).size();
        else
            return j;
        if (j < s.size() && s[j] == '.')
            ++j;
        else
            return j;
    }
}

// True when a name for the derived table that ends before i follows it.
bool AliasFollows(std::string_view s, size_t i) {
    const std::string_view w = WordAt(s, SkipSpace(s, i));
    if (w.empty()) return false;
    if (Is(w, "AS")) return true;
    // A keyword here carries on the outer statement: in ") t WHERE" the t is an alias, in ")
    // WHERE" there is none. The join words need the list below because Keyword returns None for
    // them.
    if (Keyword(w) != Kw::None) return false;
    for (std::string_view join : {"LEFT", "RIGHT", "INNER", "OUTER", "CROSS", "FULL", "NATURAL"})
        if (Is(w, join)) return false;
    return true;
}

} // namespace

// The marker of the slot just added: "?" for SQLite, "$n" for PostgreSQL.
void StatementShape::Placeholder() {
    // The slot must be in slots_ before this call: PostgreSQL numbers from 1, so the new size is
    // the number of the slot just added.
    if (target_ == Target::SQLite) {
        text_ += '?';
        return;
    }
    text_ += '$';
    text_ += std::to_string(slots_.size());
}

Literal& StatementShape::NewLiteral() {
    // literals_ serves as a pool that is not shrunk between parses; literalCount_ says how many
    // entries are in use. An entry may still hold an earlier value, so the caller must set kind
    // and the matching value field.
    if (literalCount_ == literals_.size()) literals_.emplace_back();
    Literal& l = literals_[literalCount_];
    // The slot stores the literal's index, taken before the count goes up.
    slots_.push_back(BindSlot{false, static_cast<uint32_t>(literalCount_)});
    ++literalCount_;
    Placeholder();
    return l;
}

namespace {

// The dialect's functions that PostgreSQL spells otherwise, when followed by "(".
std::string_view PostgresFunction(std::string_view word) {
    // Is compares whole words, so STDEV cannot catch STDEVP and the order of these tests does not
    // matter.
    if (Is(word, "STDEVP")) return "stddev_pop";
    if (Is(word, "STDEV")) return "stddev_samp";
    if (Is(word, "VARP")) return "var_pop";
    if (Is(word, "VAR")) return "var_samp";
    return {};
}

// A quoted name as PostgreSQL finds it: the tables were created unquoted, so
// their names are folded to lower case.
void AppendFoldedName(std::string& out, std::string_view quoted) {
    out += '"';
    // The bounds leave out the opening and closing marks, whichever kind they are: [My Table]
    // becomes "my table".
    for (size_t k = 1; k + 1 < quoted.size(); ++k) {
        char ch = quoted[k];
        if (ch == '"') out += '"';
        out += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
    }
    out += '"';
}

} // namespace

// Returns false with error_ set when a #...# pair holds no date or TOP meets a compound SELECT;
// text_ and slots_ are then incomplete and must not be used. Other input that it cannot interpret
// is copied as written and left to the engine.
bool StatementShape::Parse(std::string_view sql, Target target) {
    target_ = target;
    const bool pg = target == Target::PostgreSQL;
    insertTable_ = {};
    singleInsert_ = false;
    bool insert = false;    // the statement starts with INSERT
    bool afterInto = false; // the next name is the table an INSERT fills
    int valuesRows = -1;    // rows of the INSERT's VALUES list; -1 before VALUES
    text_.clear();
    slots_.clear();
    // Only the count is reset; the pooled Literal objects stay for reuse.
    literalCount_ = 0;
    userParams_ = 0;
    schemaChange_ = false;
    verbatim_ = false;
    error_.clear();
    text_.reserve(sql.size() + 16);

    // One frame per parenthesis level; a handful is the most the system nests.
    if (frames_.empty()) frames_.resize(32);
    // frames_ is not resized during the scan, so this pointer stays valid; code that opens a level
    // checks depth against its size first.
    Frame* frames = frames_.data();
    size_t depth = 0;
    frames[0] = Frame{};
    // True again after each ";", so that every statement's leading word is examined.
    bool firstWord = true;
    bool afterIs = false;   // "IS [NOT] x": x is no value to bind
    bool afterFrom = false; // the previous word was FROM or JOIN
    int derivedCount = 0;
    const size_t n = sql.size();
    size_t i = 0;

    // Writes the row limit where the level's SELECT ends, because TOP stands at the front and
    // LIMIT at the back: SELECT TOP 5 a FROM t ORDER BY a ends in ORDER BY a LIMIT 5. Clearing top
    // keeps a ";" followed by the end of input from writing it twice.
    auto closeTop = [&](Frame& f) {
        if (!f.top.empty()) {
            text_ += " LIMIT ";
            text_.append(f.top);
            f.top = {};
        }
    };

    while (i < n) {
        const char c = sql[i];
        Frame& f = frames[depth];
        // Literals are lifted only where the clause takes values. In a select list, after ORDER BY
        // or GROUP BY and in LIMIT they stay in the text; ORDER BY 1, for example, names a column
        // and would mean something else as a bound value.
        const bool lift = !verbatim_ && f.clause == Clause::Value && !afterIs;

        // Blanks change neither afterIs nor afterFrom, so "FROM   (" still counts as FROM directly
        // before the parenthesis.
        if (c == ' ') { // the commonest character: copy the run of blanks at once
            size_t j = i + 1;
            while (j < n && sql[j] == ' ')
                ++j;
            text_.append(sql.substr(i, j - i));
            i = j;
            continue;
        }
        // For PostgreSQL this block consumes FROM and JOIN itself, before the keyword switch sees
        // them. Anything else clears afterFrom, except blanks and "(", which is left out so that
        // its own case can still read the flag.
        if (pg && c != '(' && !IsSpace(c)) {
            // FROM or JOIN directly before this character
            const std::string_view w = WordAt(sql, i);
            const Kw k = w.empty() ? Kw::None : Keyword(w);
            const bool next = k == Kw::From || k == Kw::Join;
            if (!next) afterFrom = false;
            if (next) {
                text_.append(w);
                i += w.size();
                if (k == Kw::From) {
                    f.clause = Clause::Value;
                    // Set by @@IDENTITY. The table name is skipped in the input, then the FROM
                    // already appended and the blanks before it are taken back off text_.
                    if (f.dropFrom) {
                        f.dropFrom = false;
                        size_t e = NameEnd(sql, SkipSpace(sql, i));
                        while (!text_.empty() && IsSpace(text_.back()))
                            text_.pop_back();
                        text_.resize(text_.size() - w.size());
                        while (!text_.empty() && IsSpace(text_.back()))
                            text_.pop_back();
                        i = e;
                        continue;
                    }
                } else {
                    f.clause = Clause::Value;
                }
                afterFrom = true;
                afterIs = false;
                continue;
            }
        }
        if (c == '\'') {
            size_t end = QuotedEnd(sql, i, '\'');
            bool closed = end != std::string_view::npos;
            // An unclosed text is copied through to the end of the input and not lifted.
            if (!closed) end = n;
            if (lift && closed) {
                Literal& l = NewLiteral();
                l.kind = Literal::Text;
                // The pooled literal may still hold text from an earlier parse, and the loop below
                // only appends.
                l.text.clear();
                for (size_t k = i + 1; k < end - 1; ++k) {
                    l.text += sql[k];
                    if (sql[k] == '\'') ++k; // '' stands for one apostrophe
                }
            } else {
                text_.append(sql.substr(i, end - i));
            }
            afterIs = false;
            i = end;
            continue;
        }
        if (c == '"' || c == '[' || c == '`') {
            size_t end = QuotedEnd(sql, i, c == '[' ? ']' : c);
            if (end == std::string_view::npos) end = n;
            if (pg && !verbatim_ && end - i >= 2)
                AppendFoldedName(text_, sql.substr(i, end - i));
            else
                text_.append(sql.substr(i, end - i));
            if (afterInto) {
                // Keeps the quotes as written, unlike the folded name that goes into text_: INTO
                // [Orders] stores [Orders].
                insertTable_ = sql.substr(i, end - i);
                afterInto = false;
            }
            afterIs = false;
            firstWord = false;
            i = end;
            continue;
        }
        if (c == '#') {
            size_t close = sql.find('#', i + 1);
            // A # with no partner within 40 characters is not taken as a date; only that one
            // character is copied and the scan goes on behind it.
            if (close == std::string_view::npos || close - i > 40) {
                text_ += c;
                ++i;
                continue;
            }
            DateTime d;
            std::string inner(sql.substr(i + 1, close - i - 1));
            if (!DateTime::TryParse(inner, d)) {
                error_ = "Syntax error in date in query expression '#" + inner + "#'.";
                return false;
            }
            // Both branches use the same formatted text, so a date compares the same whether it is
            // bound or written in quotes.
            if (lift) {
                Literal& l = NewLiteral();
                l.kind = Literal::Text;
                l.text = d.Format();
            } else {
                text_ += '\'';
                text_ += d.Format();
                text_ += '\'';
            }
            afterIs = false;
            i = close + 1;
            continue;
        }
        // Comments are copied whole, so that a quote or ? inside one is not read as a literal or a
        // parameter.
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            size_t end = sql.find('\n', i);
            end = end == std::string_view::npos ? n : end;
            text_.append(sql.substr(i, end - i));
            i = end;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t end = sql.find("*/", i + 2);
            end = end == std::string_view::npos ? n : end + 2;
            text_.append(sql.substr(i, end - i));
            i = end;
            continue;
        }
        const unsigned char uc = static_cast<unsigned char>(c);
        if (IsDigit(uc) ||
            (c == '.' && i + 1 < n && IsDigit(static_cast<unsigned char>(sql[i + 1])))) {
            size_t j = i;
            bool real = false;
            while (j < n && IsDigit(static_cast<unsigned char>(sql[j])))
                ++j;
            if (j < n && sql[j] == '.') {
                real = true;
                ++j;
                while (j < n && IsDigit(static_cast<unsigned char>(sql[j])))
                    ++j;
            }
            // An e belongs to the number only if a digit follows it, after an optional sign: 2e-3
            // is a real, while 2e is left for the check below, which copies it unchanged.
            if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
                size_t k = j + 1;
                if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
                if (k < n && IsDigit(static_cast<unsigned char>(sql[k]))) {
                    real = true;
                    j = k;
                    while (j < n && IsDigit(static_cast<unsigned char>(sql[j])))
                        ++j;
                }
            }
            if (j < n && IsIdentChar(static_cast<unsigned char>(sql[j]))) {
                // 0x1F, 12abc: not a plain number; the engine reads it
                while (j < n && IsIdentChar(static_cast<unsigned char>(sql[j])))
                    ++j;
                text_.append(sql.substr(i, j - i));
                i = j;
                afterIs = false;
                continue;
            }
            std::string_view num = sql.substr(i, j - i);
            bool done = false;
            // "= -1": the server cannot apply a minus to a value of unknown type,
            // so the sign goes into the literal
            bool negative = false;
            // With "a = -1" text_ ends in "= -"; stepping back over the blanks finds =, so the
            // minus is a sign, it is removed and -1 is bound. With "a -1" the character found is
            // the a, so the minus is a subtraction and stays.
            if (pg && lift && !text_.empty() && text_.back() == '-') {
                size_t b = text_.size() - 1;
                while (b > 0 && IsSpace(text_[b - 1]))
                    --b;
                const char before = b > 0 ? text_[b - 1] : '(';
                if (before == '(' || before == ',' || before == '=' || before == '<' ||
                    before == '>' || before == '*' || before == '/' || before == '+') {
                    negative = true;
                    text_.pop_back();
                }
            }
            if (lift) {
                if (!real) {
                    int64_t v = 0;
                    auto r = std::from_chars(num.data(), num.data() + num.size(), v);
                    // Both conditions matter: the first rejects a number that overflows, the
                    // second one that was read only in part.
                    if (r.ec == std::errc() && r.ptr == num.data() + num.size()) {
                        Literal& l = NewLiteral();
                        l.kind = Literal::Integer;
                        l.integer = negative ? -v : v;
                        done = true;
                    }
                }
                // Reached by reals and by integers too large for int64_t: 9223372036854775808
                // fails above and is bound as a real.
                if (!done) {
                    double v = 0;
                    auto r = std::from_chars(num.data(), num.data() + num.size(), v);
                    if (r.ec == std::errc() && r.ptr == num.data() + num.size()) {
                        Literal& l = NewLiteral();
                        l.kind = Literal::Real;
                        l.real = negative ? -v : v;
                        done = true;
                    }
                }
            }
            if (!done) {
                // The sign was taken off text_ in the hope of lifting the number, so it has to go
                // back when the number is written out.
                if (negative) text_ += '-';
                text_.append(num);
            }
            afterIs = false;
            i = j;
            continue;
        }
        if (IsIdentStart(uc)) {
            std::string_view word = WordAt(sql, i);
            size_t j = i + word.size();
            Kw kw = Keyword(word);
            if (firstWord) {
                firstWord = false;
                if (kw == Kw::Schema) schemaChange_ = true;
                // Verbatim switches off lifting, the folding of quoted names, the function mapping
                // and the change of & to ||.
                if (kw == Kw::Schema || kw == Kw::Session) verbatim_ = true;
                insert = kw == Kw::Insert;
            }
            if (afterInto && kw == Kw::None) {
                insertTable_ = word;
                afterInto = false;
            }
            if (pg && !verbatim_ && kw == Kw::None) {
                const size_t k = SkipSpace(sql, j);
                // A function is recognised only by the "(" after it, so a column called VAR or NOW
                // keeps its name.
                if (k < n && sql[k] == '(') {
                    if (std::string_view fn = PostgresFunction(word); !fn.empty()) {
                        text_.append(fn);
                        i = j;
                        continue;
                    }
                    if (Is(word, "NOW") && SkipSpace(sql, k + 1) < n &&
                        sql[SkipSpace(sql, k + 1)] == ')') {
                        // the dialect's Now() is the local time, to the second
                        text_ += "LOCALTIMESTAMP(0)";
                        i = SkipSpace(sql, k + 1) + 1;
                        continue;
                    }
                    // IIF(a, b, c) becomes (CASE WHEN a THEN b ELSE c END). The new frame counts
                    // this call's own commas, and its ")" adds the END; a call nested in an
                    // argument opens another frame, so its commas are not mistaken for these.
                    if (Is(word, "IIF") && depth + 1 < frames_.size()) {
                        text_ += "(CASE WHEN ";
                        ++depth;
                        // f still refers to the enclosing level, so the arguments inherit its
                        // clause and with it the rule for lifting.
                        frames[depth] = Frame{f.clause, {}, false, false, true, 0};
                        i = k + 1;
                        afterIs = false;
                        continue;
                    }
                }
            }
            switch (kw) {
            case Kw::Select: {
                f.clause = Clause::SelectList;
                text_.append(word);
                size_t k = SkipSpace(sql, j);
                std::string_view w = WordAt(sql, k);
                Kw next = Keyword(w);
                size_t topAt = k;
                if (next == Kw::Distinct || next == Kw::All) {
                    topAt = SkipSpace(sql, k + w.size());
                    next = Keyword(WordAt(sql, topAt));
                }
                // An earlier operand of the compound was already seen at this level, so a LIMIT at
                // the end would not belong to this SELECT alone.
                if (next == Kw::Top && f.compound) {
                    error_ = kTopInCompound;
                    return false;
                }
                if (next == Kw::Top) {
                    size_t d0 = SkipSpace(sql, topAt + 3), d1 = d0;
                    while (d1 < n && IsDigit(static_cast<unsigned char>(sql[d1])))
                        ++d1;
                    // TOP counts only with a blank and a whole number after it. Otherwise, as with
                    // a column named top, SELECT is copied as usual and the word is read again as
                    // ordinary text.
                    if (d1 > d0 && d0 > topAt + 3 &&
                        (d1 == n || !IsIdentChar(static_cast<unsigned char>(sql[d1])))) {
                        // Copies what stood between SELECT and TOP, so a DISTINCT or ALL survives
                        // while TOP and its number are left out.
                        text_.append(sql.substr(j, topAt - j));
                        f.top = sql.substr(d0, d1 - d0);
                        i = d1;
                        continue;
                    }
                }
                i = j;
                afterIs = false;
                continue;
            }
            case Kw::Delete: {
                size_t k = SkipSpace(sql, j);
                // DELETE * FROM t becomes DELETE FROM t: the star is dropped and the scan resumes
                // at FROM, which is then handled normally.
                if (k < n && sql[k] == '*') {
                    size_t k2 = SkipSpace(sql, k + 1);
                    if (Keyword(WordAt(sql, k2)) == Kw::From) {
                        text_.append(word);
                        text_ += ' ';
                        i = k2;
                        continue;
                    }
                }
                break;
            }
            // Reached for SQLite only, since the PostgreSQL block near the top of the loop has
            // already consumed FROM. A change to dropFrom handling has to be made in both places.
            case Kw::From:
                f.clause = Clause::Value;
                if (f.dropFrom) {
                    f.dropFrom = false;
                    size_t k = NameEnd(sql, SkipSpace(sql, j));
                    // keep the blank before FROM out of the text as well
                    while (!text_.empty() && IsSpace(text_.back()))
                        text_.pop_back();
                    i = k;
                    continue;
                }
                break;
            case Kw::Union:
            case Kw::Except:
            case Kw::Intersect:
                // the LIMIT that TOP becomes would bound the whole compound
                if (!f.top.empty()) {
                    error_ = kTopInCompound;
                    return false;
                }
                // Stays set until a ";" or the end of this level, so the third SELECT of a chain
                // is checked as well.
                f.compound = true;
                f.clause = Clause::Value;
                break;
            case Kw::Values:
                // From here on each "(" at the outermost level counts as one row: VALUES (1, 2),
                // (3, 4) gives 2.
                if (insert && depth == 0) valuesRows = 0;
                f.clause = Clause::Value;
                break;
            case Kw::Into:
                if (insert && depth == 0 && insertTable_.empty()) afterInto = true;
                f.clause = Clause::Value;
                break;
            case Kw::Where:
            case Kw::Set:
            case Kw::Having:
            case Kw::On:
            case Kw::Using:
            case Kw::Join:
                f.clause = Clause::Value;
                break;
            case Kw::Order:
            case Kw::Group: {
                size_t k = SkipSpace(sql, j);
                // Without BY the word is copied like any other and the clause stays as it was.
                if (Keyword(WordAt(sql, k)) == Kw::By) {
                    f.clause = Clause::Ordering;
                    text_.append(sql.substr(i, k + 2 - i));
                    i = k + 2;
                    afterIs = false;
                    continue;
                }
                break;
            }
            // The clause is neither Value nor Ordering, so the row counts remain in the text.
            case Kw::Limit:
            case Kw::Offset:
                f.clause = Clause::Limit;
                break;
            case Kw::Is:
                text_.append(word);
                // Holds until the next word other than NOT, or the next value or operator, so the
                // right side of IS stays in the text.
                afterIs = true;
                i = j;
                continue;
            case Kw::Not:
                text_.append(word);
                i = j;
                continue; // "IS NOT x" keeps x as written
            default:
                break;
            }
            text_.append(word);
            afterIs = false;
            i = j;
            continue;
        }
        // 10 is the length of @@IDENTITY; the second test keeps a longer name that merely begins
        // with it from matching.
        if (c == '@' && i + 10 <= n && Is(sql.substr(i, 10), "@@IDENTITY") &&
            (i + 10 == n || !IsIdentChar(static_cast<unsigned char>(sql[i + 10])))) {
            if (pg) {
                // The third member is set only here and tells this slot from a lifted literal; its
                // index 0 refers to no literal. The CAST gives the marker a type, which a bare $n
                // in a select list does not have.
                slots_.push_back(BindSlot{false, 0, true});
                text_ += "CAST(";
                Placeholder();
                text_ += " AS BIGINT)";
            } else {
                text_ += "last_insert_rowid()";
            }
            // SELECT @@IDENTITY FROM Orders becomes SELECT last_insert_rowid() for SQLite. With
            // the FROM kept, it would return one row for each row of the table.
            f.dropFrom = true;
            i += 10;
            continue;
        }
        switch (c) {
        case '(':
            if (depth == 0 && valuesRows >= 0) ++valuesRows;
            if (depth + 1 < frames_.size()) {
                // "FROM (SELECT ...)": the server wants a name for the derived table
                const bool derived = pg && afterFrom;
                ++depth;
                // The new level inherits the clause: the numbers in WHERE a IN (1, 2) are lifted,
                // the one in SELECT COUNT(1) is not. The pending TOP and the compound flag start
                // empty, so a subquery has its own.
                frames[depth] = Frame{f.clause, {}, false, false};
                frames[depth].derived = derived;
            }
            text_ += c;
            afterIs = false;
            break;
        case ')':
            if (depth > 0) {
                // The order counts: the LIMIT closes the inner SELECT and END closes the CASE, and
                // both must come before the parenthesis.
                closeTop(frames[depth]);
                if (frames[depth].iif) text_ += " END";
                const bool derived = frames[depth].derived;
                --depth;
                // FROM (SELECT a FROM t) gets " AS tf_derived1" after the parenthesis. The number
                // runs on through the whole string, so two unnamed tables do not clash.
                if (derived && !AliasFollows(sql, i + 1)) {
                    text_ += c;
                    text_ += " AS tf_derived";
                    text_ += std::to_string(++derivedCount);
                    afterIs = false;
                    afterFrom = false;
                    ++i;
                    continue;
                }
            }
            text_ += c;
            afterIs = false;
            break;
        case ';':
            if (depth == 0) {
                closeTop(frames[0]);
                // The next statement starts afresh and may use TOP again.
                frames[0].compound = false;
                // A negative count keeps later parentheses from being counted as rows. -2 records
                // that the finished INSERT had exactly one row, -3 anything else.
                if (insert) insert = false, valuesRows = valuesRows == 1 ? -2 : -3;
            }
            text_ += c;
            firstWord = true;
            afterIs = false;
            break;
        case '&':
            // the dialect's text concatenation; SQLite's & is a bitwise AND
            text_ += verbatim_ ? "&" : "||";
            afterIs = false;
            break;
        case '?':
            // Parameters are numbered apart from slots. In "a = 1 AND b = ?" the lifted 1 is slot
            // $1 and the caller's first parameter, index 0, becomes $2 for PostgreSQL.
            slots_.push_back(BindSlot{true, static_cast<uint32_t>(userParams_++)});
            Placeholder();
            afterIs = false;
            break;
        case ',':
            // Only the first two commas of a rewritten IIF are separators: the first becomes THEN,
            // the second ELSE.
            if (f.iif && f.commas < 2) {
                text_ += f.commas++ == 0 ? " THEN " : " ELSE ";
                afterIs = false;
                break;
            }
            text_ += c;
            afterIs = false;
            break;
        default: {
            // blanks and operators carry nothing to translate: copy the run at once
            size_t j = i + 1;
            // The run stops at a comma because a rewritten IIF has to see it. Starting at i + 1
            // guarantees progress even for a character outside the plain class, such as a dot.
            while (j < n && IsPlain(static_cast<unsigned char>(sql[j])) && sql[j] != ',')
                ++j;
            // An operator ends the reach of IS; tabs and line breaks do not.
            for (size_t k = i; k < j && afterIs; ++k)
                if (!IsSpace(sql[k])) afterIs = false;
            text_.append(sql.substr(i, j - i));
            i = j;
            continue;
        }
        }
        ++i;
    }
    // Covers a statement without a closing ";"; after one, top is already empty and nothing is
    // added.
    closeTop(frames[0]);
    // one statement, one row: a second statement after the ";" makes it none
    singleInsert_ = !insertTable_.empty() && (valuesRows == 1 || valuesRows == -2) && depth == 0;
    return true;
}

} // namespace db::detail
