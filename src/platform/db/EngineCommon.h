// What both engines behind db::Connection do alike: columns looked up by name
// without regard to case, the moves of a cursor over rows it holds, and the
// checks of a parameter's value against its declared type.
#pragma once

#include "platform/db/Backend.h"

#include <string>
#include <string_view>
#include <vector>

namespace db::detail {

// No value given for a required parameter (or too many given).
constexpr long kMissingParameter = -2147217904;

inline char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Whole numbers read back as 32-bit integers where they fit, as 64-bit ones beyond.
Variant WholeNumber(int64_t v);

// The names of a result's columns. Records read their fields mostly in
// column order, so a lookup starts after the previous hit.
class ColumnLookup {
public:
    void Add(std::string name);
    int Count() const { return static_cast<int>(names_.size()); }
    const std::string& Name(int index) const { return names_.at(static_cast<size_t>(index)); }
    int Find(const std::string& name) const; // -1 when there is no such column

private:
    std::vector<std::string> names_;
    std::vector<std::string> folded_; // lower case
    mutable int hint_ = 0;
};

[[noreturn]] void ThrowBofEof();
[[noreturn]] void ThrowRecordsetClosed();
[[noreturn]] void ThrowConnectionClosed();
[[noreturn]] void ThrowForwardOnly(const char* what);

// A cursor over rows it holds: every move, the field checks and the lookup
// of columns; an engine gives the cells. Scrollable, or forward-only.
class HeldRowsCursor : public Cursor {
public:
    HeldRowsCursor(ColumnLookup columns, long rows, bool scrollable);
    bool IsEOF() const override { return rows_ == 0 || pos_ >= rows_; }
    bool IsBOF() const override { return rows_ == 0 || pos_ < 0; }
    void MoveNext() override { Move(1); }
    void MovePrevious() override;
    void MoveFirst() override;
    void MoveLast() override;
    void Move(long rows) override;
    long RecordCount() const override { return scrollable_ ? rows_ : -1; }
    int FieldCount() const override { return columns_.Count(); }
    std::string FieldName(int index) const override { return columns_.Name(index); }
    int FieldIndex(const std::string& name) const override { return columns_.Find(name); }
    Variant Field(int index) const override;
    void Close() override;
    bool IsOpen() const override { return open_; }

protected:
    virtual Variant Cell(long row, int column) const = 0;
    virtual void DropRows() = 0;
    // Throws when the rows may no longer be read; the cursor's own state is checked before.
    virtual void CheckSource() const {}

private:
    void RequireOpen() const;
    void Scrolls(const char* what) const;
    ColumnLookup columns_;
    long rows_ = 0;
    long pos_ = -1;
    bool scrollable_;
    bool open_ = true;
};

// A parameter's value checked against its declared type, in the form an
// engine binds it.
struct BoundValue {
    enum class Kind : uint8_t {
        Null,
        Integer, // also a Boolean, as 0 or 1
        Real,
        Money,   // Currency and Decimal
        Text,    // *text
        Untyped, // a value of another kind for a text parameter: the variant as it is
    };
    Kind kind = Kind::Null;
    bool decimal = false; // Money given as Decimal (game IDs among them)
    int64_t integer = 0;
    double real = 0;
    Money money;
    const std::string* text = nullptr; // the parameter's own text, `owned` or `dateText`
    std::string owned;
    // The last date value formatted and its text: the rows of a save often
    // share one date, which is then formatted once.
    double dateDays = 0;
    bool dateKept = false;
    std::string dateText;
};

// Checks the parameter's value against its type: a value beyond the type
// raises DbNumericOverflow, one that does not convert DbTypeMismatch.
void CheckParameter(const Parameter& p, Errors& errors, const char* source, BoundValue& out);

// Raised when a command gives fewer or more values than its statement has parameters.
[[noreturn]] void WrongParameterCount(Errors& errors, const char* source, size_t given,
                                      size_t wanted);

// The names of a saved query's parameter list ("a, b ,c"), blanks trimmed.
std::vector<std::string> SavedQueryParameterNames(const std::string& paramList);

} // namespace db::detail
