#include "platform/Variant.h"

#include "platform/RuntimeError.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

[[noreturn]] void Fail(long number, const char* what) {
    throw RuntimeError(number, "Tarnfetch", what);
}

std::string FormatDouble(double d) {
    // VB prints up to 15 significant digits without trailing zeros.
    if (d == 0) return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", d);
    std::string s = buf;
    auto e = s.find('E');
    std::string mant = e == std::string::npos ? s : s.substr(0, e);
    std::string exp = e == std::string::npos ? "" : s.substr(e);
    if (mant.find('.') != std::string::npos) {
        while (!mant.empty() && mant.back() == '0') mant.pop_back();
        if (!mant.empty() && mant.back() == '.') mant.pop_back();
    }
    // The C library pads the exponent to two digits: 0.00001 arrives as "1E-05" and leaves as
    // "1E-5".
    if (!exp.empty()) {
        // "E+20" as VB writes it
        char sign = exp[1];
        std::string digits = exp.substr(2);
        while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
        exp = std::string("E") + sign + digits;
    }
    return mant + exp;
}

// Succeeds only when the whole text between the outer blanks is one finite number, so "12abc",
// "inf" and "1e999" fail. On failure `out` is left untouched, and callers must not read it.
bool ParseNumber(const std::string& s, double& out) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    size_t e = s.find_last_not_of(" \t");
    std::string t = s.substr(b, e - b + 1);
    const char* p = t.c_str();
    char* end = nullptr;
    // hexadecimal "&H" forms are not expected from the system's data
    if (t.size() > 1 && (t[0] == '0') && (t[1] == 'x' || t[1] == 'X')) return false;
    double d = std::strtod(p, &end);
    if (end == p || *end != '\0' || !std::isfinite(d)) return false;
    out = d;
    return true;
}

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int64_t RoundToInt64(double d) {
    double r = std::nearbyint(d);
    // The upper bound is exclusive because the constant is 2^63 as a double, one more than int64_t
    // can hold. The negated test also catches NaN, which fails both comparisons.
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) Fail(errnum::Overflow, "Overflow");
    return static_cast<int64_t>(r);
}

} // namespace

// The case numbers are the positions of the alternatives in v_, so reordering or inserting one
// there means renumbering here. A TypeTag reports the type it carries, not one of its own.
int Variant::VarType() const {
    switch (v_.index()) {
    case 0: return vt::Empty;
    case 1: return vt::Null;
    case 2: return vt::I2;
    case 3: return vt::I4;
    case 4: return vt::R4;
    case 5: return vt::R8;
    case 6: return vt::CY;
    case 7: return vt::Date;
    case 8: return vt::BSTR;
    case 9: return std::get<TypeTag>(v_).vartype;
    case 10: return vt::Bool;
    case 11: return vt::UI1;
    case 12: return vt::I8;
    }
    return vt::Empty;
}

std::string Variant::ToString() const {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) return "";
            else if constexpr (std::is_same_v<T, NullValue>) Fail(errnum::InvalidUseOfNull, "Invalid use of Null");
            else if constexpr (std::is_same_v<T, std::string>) return x;
            else if constexpr (std::is_same_v<T, bool>) return x ? "True" : "False";
            else if constexpr (std::is_same_v<T, Money>) return x.ToString();
            else if constexpr (std::is_same_v<T, DateTime>) return x.FormatGeneral();
            else if constexpr (std::is_same_v<T, TypeTag>) return x.typeName;
            else if constexpr (std::is_same_v<T, float>) return FormatDouble(static_cast<double>(x));
            else if constexpr (std::is_same_v<T, double>) return FormatDouble(x);
            else return std::to_string(static_cast<int64_t>(x));
        },
        v_);
}

// Numbers and dates widen directly and True counts as -1. Text is first tried as a number, and the
// words are looked at only when that fails.
double Variant::ToDouble() const {
    return std::visit(
        [](const auto& x) -> double {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) return 0.0;
            else if constexpr (std::is_same_v<T, NullValue>) Fail(errnum::InvalidUseOfNull, "Invalid use of Null");
            else if constexpr (std::is_same_v<T, std::string>) {
                double d;
                if (!ParseNumber(x, d)) {
                    if (x == "True" || x == "true") return -1.0;
                    if (x == "False" || x == "false") return 0.0;
                    Fail(errnum::TypeMismatch, "Type mismatch");
                }
                return d;
            } else if constexpr (std::is_same_v<T, bool>) return x ? -1.0 : 0.0;
            else if constexpr (std::is_same_v<T, Money>) return x.ToDouble();
            else if constexpr (std::is_same_v<T, DateTime>) return x.Value();
            else if constexpr (std::is_same_v<T, TypeTag>) Fail(errnum::TypeMismatch, "Type mismatch");
            else return static_cast<double>(x);
        },
        v_);
}

int64_t Variant::ToInt64() const {
    if (auto* p = std::get_if<int64_t>(&v_)) return *p;
    if (auto* p = std::get_if<int32_t>(&v_)) return *p;
    // Rounds in integers to keep large amounts exact, halves to even: raw 25000 (2.5) gives q 2,
    // rem 5000 and stays 2, while 35000 (3.5) has an odd q and becomes 4. The remainder has the
    // sign of the amount, so at most one of the two adjustments applies.
    if (auto* p = std::get_if<Money>(&v_)) {
        int64_t r = p->Raw();
        int64_t q = r / Money::kScale, rem = r % Money::kScale;
        if (rem * 2 > Money::kScale || (rem * 2 == Money::kScale && (q & 1))) ++q;
        if (rem * 2 < -Money::kScale || (rem * 2 == -Money::kScale && (q & 1))) --q;
        return q;
    }
    if (auto* p = std::get_if<std::string>(&v_)) {
        // whole numbers beyond double precision (game IDs) stay exact
        std::string t = *p;
        size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
        if (b != std::string::npos) {
            t = t.substr(b, e - b + 1);
            char* end = nullptr;
            errno = 0;
            long long v = std::strtoll(t.c_str(), &end, 10);
            if (end && *end == '\0' && !t.empty()) {
                // strtoll returns the nearest limit when out of range, which would otherwise pass
                // for a real value.
                if (errno == ERANGE) Fail(errnum::Overflow, "Overflow");
                return v;
            }
        }
    }
    return RoundToInt64(ToDouble());
}

// The range is checked after rounding, so 2147483647.4 fits while 2147483647.5 becomes 2147483648
// and overflows.
int32_t Variant::ToLong() const {
    int64_t v = ToInt64();
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        Fail(errnum::Overflow, "Overflow");
    return static_cast<int32_t>(v);
}

int16_t Variant::ToInt() const {
    int64_t v = ToInt64();
    if (v > std::numeric_limits<int16_t>::max() || v < std::numeric_limits<int16_t>::min())
        Fail(errnum::Overflow, "Overflow");
    return static_cast<int16_t>(v);
}

uint8_t Variant::ToByte() const {
    int64_t v = ToInt64();
    // Also checked after rounding: -0.5 passes as 0, 255.5 becomes 256 and overflows.
    if (v > 255 || v < 0) Fail(errnum::Overflow, "Overflow");
    return static_cast<uint8_t>(v);
}

Money Variant::ToMoney() const {
    if (auto* p = std::get_if<Money>(&v_)) return *p;
    if (auto* p = std::get_if<int64_t>(&v_)) return Money::FromWhole(*p);
    if (auto* p = std::get_if<int32_t>(&v_)) return Money::FromWhole(*p);
    if (auto* p = std::get_if<std::string>(&v_)) {
        Money m;
        // Text that TryParse refuses gets a second chance as a double, which is how "1E3" becomes
        // 1000.
        if (Money::TryParse(*p, m)) return m;
    }
    if (IsNull()) Fail(errnum::InvalidUseOfNull, "Invalid use of Null");
    return Money::FromDouble(ToDouble());
}

// Accepts the two words in any case and with outer blanks; other text must be a number, so "0" is
// false and "abc" raises a type mismatch.
bool Variant::ToBool() const {
    if (auto* p = std::get_if<bool>(&v_)) return *p;
    if (auto* p = std::get_if<std::string>(&v_)) {
        std::string l;
        for (char c : *p) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t b = l.find_first_not_of(" \t"), e = l.find_last_not_of(" \t");
        l = b == std::string::npos ? "" : l.substr(b, e - b + 1);
        if (l == "true") return true;
        if (l == "false") return false;
    }
    return ToDouble() != 0.0;
}

DateTime Variant::ToDate() const {
    if (auto* p = std::get_if<DateTime>(&v_)) return *p;
    if (auto* p = std::get_if<std::string>(&v_)) return DateTime::Parse(*p);
    if (IsNull()) Fail(errnum::InvalidUseOfNull, "Invalid use of Null");
    // Empty arrives here as 0.0.
    return DateTime(ToDouble());
}

bool Variant::operator==(const Variant& o) const {
    if (v_.index() == o.v_.index()) {
        return v_ == o.v_;
    }
    // From here on the kinds differ: Null equals none of them, and Empty equals neither 0 nor "".
    if (IsNull() || o.IsNull() || IsEmpty() != o.IsEmpty()) return false;
    // Text is compared by spelling, not by value: "1.0" differs from the number 1, which prints as
    // "1".
    if (IsText() || o.IsText()) return ToString() == o.ToString();
    // The remaining kinds meet as doubles, so True equals a numeric -1.
    return ToDouble() == o.ToDouble();
}
