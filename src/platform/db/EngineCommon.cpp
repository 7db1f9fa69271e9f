/*
 * Shared groundwork for the engines: column lookup, cursor movement over rows already held,
 * parameter checking and error raising. HeldRowsCursor keeps the position and the open state, and
 * calls back into the engine's subclass for cells, for dropping rows and for checking that their
 * source is still readable. CheckParameter turns a Variant into a BoundValue ready for binding.
 * Its failures pass through Raise, which records the error before throwing, whereas the cursor's
 * own errors are thrown without an entry in a collection.
 */
#include "platform/db/EngineCommon.h"

#include "platform/RuntimeError.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace db::detail {

Variant WholeNumber(int64_t v) {
    // Both limits are inclusive: 2147483647 comes back as 32-bit, 2147483648 as 64-bit.
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(v));
    return Variant(v);
}

// The lower-case form is made once here, so that Find has to fold only the name it is given. Both
// vectors must grow together, as they share their index.
void ColumnLookup::Add(std::string name) {
    std::string folded = name;
    for (char& c : folded)
        c = FoldAscii(c);
    names_.push_back(std::move(name));
    folded_.push_back(std::move(folded));
}

int ColumnLookup::Find(const std::string& name) const {
    const int n = Count();
    for (int k = 0; k < n; ++k) {
        // Starts at the hint and wraps round, so each column is tried once: with three columns and
        // a hint of 2 the order is 2, 0, 1. Reading fields in column order therefore hits at the
        // first try.
        const int i = hint_ + k < n ? hint_ + k : hint_ + k - n;
        const std::string& f = folded_[static_cast<size_t>(i)];
        bool same = f.size() == name.size();
        for (size_t c = 0; same && c < f.size(); ++c)
            same = f[c] == FoldAscii(name[c]);
        if (same) {
            hint_ = i + 1 < n ? i + 1 : 0;
            return i;
        }
    }
    return -1;
}

void ThrowBofEof() {
    throw RuntimeError(::errnum::DbBofEof, "ADODB.Recordset",
                       "Either BOF or EOF is True, or the current record has been deleted.");
}

void ThrowRecordsetClosed() {
    throw RuntimeError(::errnum::DbConnectionClosed, "ADODB.Recordset",
                       "Operation is not allowed when the object is closed.");
}

void ThrowConnectionClosed() {
    throw RuntimeError(::errnum::DbConnectionClosed, "ADODB.Connection",
                       "Operation is not allowed when the object is closed.");
}

void ThrowForwardOnly(const char* what) {
    throw RuntimeError(errnum::FeatureNotAvailable, "ADODB.Recordset",
                       std::string(what) + " is not supported by a forward-only recordset.");
}

HeldRowsCursor::HeldRowsCursor(ColumnLookup columns, long rows, bool scrollable)
    : columns_(std::move(columns)), rows_(rows), pos_(rows > 0 ? 0 : -1), scrollable_(scrollable) {}

void HeldRowsCursor::MovePrevious() {
    Scrolls("MovePrevious");
    Move(-1);
}

void HeldRowsCursor::MoveFirst() {
    Scrolls("MoveFirst");
    pos_ = rows_ > 0 ? 0 : -1;
}

void HeldRowsCursor::MoveLast() {
    Scrolls("MoveLast");
    pos_ = rows_ > 0 ? rows_ - 1 : -1;
}

// Keeps pos_ between -1 (before the first row) and rows_ (after the last). With 5 rows and pos_ 3,
// Move(4) stops at 5 and Move(-9) at -1. Moving further in a direction already exhausted raises
// the BOF/EOF error, which on an empty cursor means any move but 0.
void HeldRowsCursor::Move(long rows) {
    RequireOpen();
    if (!scrollable_) {
        if (rows < 0) Scrolls("Move backwards");
        // step by step: a move past the end fails as MoveNext there does
        for (long i = 0; i < rows; ++i) {
            if (IsEOF()) ThrowBofEof();
            ++pos_;
        }
        return;
    }
    if ((rows > 0 && IsEOF()) || (rows < 0 && IsBOF())) ThrowBofEof();
    const long p = pos_ + rows;
    pos_ = p < 0 ? -1 : (p >= rows_ ? rows_ : p);
}

Variant HeldRowsCursor::Field(int index) const {
    RequireOpen();
    // pos_ may legitimately stand on either side of the rows, so this check has to come before
    // Cell. The column index is passed on unchecked; Recordset::Field checks it beforehand.
    if (IsEOF() || IsBOF()) ThrowBofEof();
    return Cell(pos_, index);
}

void HeldRowsCursor::Close() {
    // Every call reaches DropRows, a repeated Close included, so an engine's override has to cope
    // with rows already dropped.
    open_ = false;
    DropRows();
}

void HeldRowsCursor::RequireOpen() const {
    if (!open_) ThrowRecordsetClosed();
    CheckSource();
}

void HeldRowsCursor::Scrolls(const char* what) const {
    if (!scrollable_) ThrowForwardOnly(what);
}

namespace {

[[noreturn]] void Overflow(const Parameter& p, Errors& errors, const char* source) {
    Raise(errors, ::errnum::DbNumericOverflow, source,
          "Numeric value out of range for parameter '" + p.name + "'.", "22003");
}

[[noreturn]] void ConversionFailed(const Parameter& p, const RuntimeError& e, Errors& errors,
                                   const char* source) {
    // A conversion that overflows counts as out of range, not as a type mismatch, so a value too
    // large for its type gives the same error wherever that is noticed.
    if (e.Number() == ::errnum::Overflow) Overflow(p, errors, source);
    Raise(errors, ::errnum::DbTypeMismatch, source,
          "Data type mismatch for parameter '" + p.name + "': " + e.Description(), "22005");
}

// lo and hi are both allowed values. out is written only after the range check, so a refused value
// leaves it as Null from CheckParameter.
void SetInteger(const Parameter& p, int64_t lo, int64_t hi, Errors& errors, const char* source,
                BoundValue& out) {
    int64_t v = 0;
    if (const auto* i = std::get_if<int32_t>(&p.value.Raw())) {
        v = *i; // the usual value of an integer parameter, without a conversion
    } else {
        try {
            v = p.value.ToInt64();
        } catch (const RuntimeError& e) {
            ConversionFailed(p, e, errors, source);
        }
    }
    if (v < lo || v > hi) Overflow(p, errors, source);
    out.kind = BoundValue::Kind::Integer;
    out.integer = v;
}

} // namespace

// out may be reused from row to row, which is what makes its kept date text useful. Null and empty
// values bind as Null whatever the declared type. For text, out.text points into the parameter or
// into out itself, so both must stay alive and unchanged until the engine has used it.
void CheckParameter(const Parameter& p, Errors& errors, const char* source, BoundValue& out) {
    const Variant& v = p.value;
    out.kind = BoundValue::Kind::Null;
    out.decimal = false;
    if (v.IsNull() || v.IsEmpty()) return;
    try {
        switch (p.type) {
        case DataType::SmallInt:
            SetInteger(p, INT16_MIN, INT16_MAX, errors, source, out);
            return;
        case DataType::Integer:
            SetInteger(p, INT32_MIN, INT32_MAX, errors, source, out);
            return;
        case DataType::TinyInt:
            SetInteger(p, INT8_MIN, INT8_MAX, errors, source, out);
            return;
        case DataType::BigInt:
            SetInteger(p, INT64_MIN, INT64_MAX, errors, source, out);
            return;
        case DataType::Boolean:
            out.integer = v.ToBool() ? 1 : 0;
            out.kind = BoundValue::Kind::Integer;
            return;
        case DataType::Single: {
            // A finite value beyond float's range, such as 1e39, is refused; infinities and NaN
            // pass. The value stays a double and is not rounded to float here.
            const double d = v.ToDouble();
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                Overflow(p, errors, source);
            out.real = d;
            out.kind = BoundValue::Kind::Real;
            return;
        }
        case DataType::Double:
            out.real = v.ToDouble();
            out.kind = BoundValue::Kind::Real;
            return;
        case DataType::Currency:
        case DataType::Decimal:
            out.money = v.ToMoney();
            out.decimal = p.type == DataType::Decimal;
            out.kind = BoundValue::Kind::Money;
            return;
        case DataType::Date: {
            const DateTime d = v.ToDate();
            // the same value gives the same text
            if (!out.dateKept || d.Value() != out.dateDays) {
                // The mark is taken down while text and day value are replaced: if Format throws,
                // the next call formats anew instead of trusting a half-updated pair.
                out.dateKept = false;
                out.dateText = d.Format();
                out.dateDays = d.Value();
                out.dateKept = true;
            }
            out.text = &out.dateText;
            out.kind = BoundValue::Kind::Text;
            return;
        }
        default:
            if (v.IsText()) {
                out.text = &std::get<std::string>(v.Raw());
            } else if (std::holds_alternative<DateTime>(v.Raw())) {
                out.owned = std::get<DateTime>(v.Raw()).Format();
                out.text = &out.owned;
            } else {
                out.kind = BoundValue::Kind::Untyped;
                return;
            }
            out.kind = BoundValue::Kind::Text;
            return;
        }
    } catch (const RuntimeError& e) {
        // Raise adds its entry before throwing, so an error from SetInteger or Overflow arrives
        // here with the collection filled and is not wrapped twice. This relies on the collection
        // being empty on entry; with an older entry in it, a plain conversion error would pass
        // through unwrapped.
        if (errors.Count() > 0) throw; // already a provider error
        ConversionFailed(p, e, errors, source);
    }
}

// Call only when the counts differ: equal counts would be reported as too many values.
void WrongParameterCount(Errors& errors, const char* source, size_t given, size_t wanted) {
    if (given < wanted)
        Raise(errors, kMissingParameter, source,
              "No value given for one or more required parameters.", "07002");
    Raise(errors, kMissingParameter, source,
          "More parameter values given than the statement has parameters.", "07001");
}

void Raise(Errors& errors, long number, const std::string& source, const std::string& description,
           const std::string& sqlState) {
    // The entry comes first so that it is there when the exception is caught. The SQL state is
    // found only in the entry, as the exception does not carry it.
    errors.Add(Error{number, source, description, sqlState});
    throw RuntimeError(number, source, description);
}

std::vector<std::string> SavedQueryParameterNames(const std::string& paramList) {
    std::vector<std::string> names;
    // With "<=" an empty list still makes one pass, which finds no name. Empty entries are
    // skipped: "a, b ,,c" gives a, b and c. Only spaces are trimmed, not tabs.
    for (size_t b = 0; b <= paramList.size();) {
        size_t e = paramList.find(',', b);
        if (e == std::string::npos) e = paramList.size();
        std::string nm = paramList.substr(b, e - b);
        size_t s0 = nm.find_first_not_of(' '), s1 = nm.find_last_not_of(' ');
        if (s0 != std::string::npos) names.push_back(nm.substr(s0, s1 - s0 + 1));
        b = e + 1;
    }
    return names;
}

} // namespace db::detail
