#include "platform/Money.h"

#include "platform/RuntimeError.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

namespace {
[[noreturn]] void Overflow() {
    throw RuntimeError(errnum::Overflow, "Tarnfetch", "Overflow");
}

enum class Scan { Number, NoNumber, TooLarge };

// Reads a decimal text: optional blanks and sign, digits, a "." and more
// digits; more than four decimals round half to even. A leading read stops at
// the first character that cannot continue the number and reads nothing as 0.
Scan ScanDecimal(std::string_view text, int64_t& raw, bool leading = false) {
    size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool neg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    __int128 whole = 0;
    bool tooLarge = false;
    int digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
        whole = whole * 10 + (text[i++] - '0');
        // keep reading, so that a long number tells itself from a text that is none
        if (whole > static_cast<__int128>(std::numeric_limits<int64_t>::max())) {
            tooLarge = true;
            whole = 0;
        }
        ++digits;
    }
    int64_t frac = 0;
    int fracDigits = 0;
    int roundDigit = -1;
    bool sticky = false;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
            int d = text[i++] - '0';
            ++digits;
            if (fracDigits < 4) {
                frac = frac * 10 + d;
                ++fracDigits;
            } else if (roundDigit < 0) {
                roundDigit = d;
            } else if (d) {
                sticky = true;
            }
        }
    }
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    if (leading && digits == 0) {
        raw = 0;
        return Scan::Number;
    }
    // optional exponent is not part of the game's number texts
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (digits == 0 || (!leading && i != n)) return Scan::NoNumber;
    if (tooLarge) return Scan::TooLarge;
    __int128 value = whole * Money::kScale + frac;
    if (roundDigit > 5 || (roundDigit == 5 && (sticky || (value & 1)))) ++value;
    if (neg) value = -value;
    if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min())
        return Scan::TooLarge;
    raw = static_cast<int64_t>(value);
    return Scan::Number;
}

// The whole part as decimal digits, with a leading minus when asked. Written
// into a buffer of its own: prefixing the sign to a finished string makes
// GCC's optimiser warn about overlapping copies that cannot happen.
std::string WholeText(bool negative, unsigned long long whole) {
    char buf[24]; // a sign and the 20 digits of the largest value
    char* end = buf;
    if (negative) *end++ = '-';
    end = std::to_chars(end, std::end(buf), whole).ptr;
    return std::string(buf, end);
}
} // namespace

Money Money::FromWhole(int64_t whole) {
    if (whole > std::numeric_limits<int64_t>::max() / kScale ||
        whole < std::numeric_limits<int64_t>::min() / kScale)
        Overflow();
    return FromRaw(whole * kScale);
}

Money Money::FromDouble(double value) {
    if (!std::isfinite(value)) Overflow();
    double scaled = value * kScale;
    if (scaled >= 9.2233720368547758e18 || scaled <= -9.2233720368547758e18) Overflow();
    return FromRaw(static_cast<int64_t>(std::nearbyint(scaled))); // default mode: half to even
}

Money Money::ParseLeading(std::string_view text) {
    int64_t raw = 0;
    if (ScanDecimal(text, raw, true) != Scan::Number) Overflow();
    return FromRaw(raw);
}

bool Money::TryParse(std::string_view text, Money& out) {
    int64_t raw = 0;
    if (ScanDecimal(text, raw) != Scan::Number) return false;
    out = FromRaw(raw);
    return true;
}

Money Money::Parse(std::string_view text) {
    int64_t raw = 0;
    switch (ScanDecimal(text, raw)) {
    case Scan::Number:
        return FromRaw(raw);
    case Scan::TooLarge:
        Overflow();
    case Scan::NoNumber:
        break;
    }
    throw RuntimeError(errnum::TypeMismatch, "Tarnfetch",
                       "Type mismatch: '" + std::string(text) + "' is no number");
}

std::string Money::ToString() const {
    bool neg = raw_ < 0;
    unsigned __int128 a = neg ? -static_cast<__int128>(raw_) : raw_;
    unsigned long long whole = static_cast<unsigned long long>(a / kScale);
    unsigned frac = static_cast<unsigned>(a % kScale);
    std::string s = WholeText(neg, whole);
    if (frac) {
        std::string f = std::to_string(frac + kScale).substr(1);
        while (!f.empty() && f.back() == '0')
            f.pop_back();
        s += "." + f;
    }
    return s;
}

std::string Money::ToFixed2() const {
    // round half to even at two decimals
    __int128 r = raw_;
    bool neg = r < 0;
    if (neg) r = -r;
    __int128 q = r / 100, rem = r % 100;
    if (rem > 50 || (rem == 50 && (q & 1))) ++q;
    unsigned long long whole = static_cast<unsigned long long>(q / 100);
    unsigned cents = static_cast<unsigned>(q % 100);
    std::string s = WholeText(neg && q, whole);
    s += '.';
    s += static_cast<char>('0' + cents / 10);
    s += static_cast<char>('0' + cents % 10);
    return s;
}

Money Money::operator+(Money o) const {
    int64_t r;
    if (__builtin_add_overflow(raw_, o.raw_, &r)) Overflow();
    return FromRaw(r);
}

Money Money::operator-(Money o) const {
    int64_t r;
    if (__builtin_sub_overflow(raw_, o.raw_, &r)) Overflow();
    return FromRaw(r);
}

Money Money::operator*(int64_t k) const {
    int64_t r;
    if (__builtin_mul_overflow(raw_, k, &r)) Overflow();
    return FromRaw(r);
}
