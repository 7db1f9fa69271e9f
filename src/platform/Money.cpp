#include "platform/Money.h"

#include "platform/RuntimeError.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace {
[[noreturn]] void Overflow() { throw RuntimeError(errnum::Overflow, "Tarnfetch", "Overflow"); }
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
    return FromRaw(static_cast<int64_t>(std::nearbyint(scaled)));  // default mode: half to even
}

bool Money::TryParse(const std::string& text, Money& out) {
    size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool neg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    __int128 whole = 0;
    int digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
        whole = whole * 10 + (text[i++] - '0');
        if (whole > static_cast<__int128>(std::numeric_limits<int64_t>::max())) return false;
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
    // optional exponent is not part of the game's number texts
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (digits == 0 || i != n) return false;
    __int128 raw = whole * kScale + frac;
    if (roundDigit > 5 || (roundDigit == 5 && (sticky || (raw & 1)))) ++raw;
    if (neg) raw = -raw;
    if (raw > std::numeric_limits<int64_t>::max() || raw < std::numeric_limits<int64_t>::min())
        return false;
    out = FromRaw(static_cast<int64_t>(raw));
    return true;
}

Money Money::Parse(const std::string& text) {
    Money m;
    if (TryParse(text, m)) return m;
    // tell a number too large from a text that is no number
    bool numeric = !text.empty();
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
              c == ' '))
            numeric = false;
    if (numeric) Overflow();
    throw RuntimeError(errnum::TypeMismatch, "Tarnfetch", "Type mismatch: '" + text + "' is no number");
}

std::string Money::ToString() const {
    bool neg = raw_ < 0;
    unsigned __int128 a = neg ? -static_cast<__int128>(raw_) : raw_;
    unsigned long long whole = static_cast<unsigned long long>(a / kScale);
    unsigned frac = static_cast<unsigned>(a % kScale);
    std::string s = (neg ? "-" : "") + std::to_string(whole);
    if (frac) {
        std::string f = std::to_string(frac + kScale).substr(1);
        while (!f.empty() && f.back() == '0') f.pop_back();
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
    std::string s = (neg && q ? "-" : "") + std::to_string(whole) + ".";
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
