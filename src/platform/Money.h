// The system's currency: a 64-bit whole number of ten-thousandths, exact in
// sums and differences. Game IDs beyond 32 bits are held in it as whole numbers.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

class Money {
public:
    static constexpr int64_t kScale = 10000;

    constexpr Money() = default;
    static constexpr Money FromRaw(int64_t raw) {
        Money m;
        m.raw_ = raw;
        return m;
    }
    static Money FromWhole(int64_t whole); // throws RuntimeError 6 beyond the range
    static Money FromDouble(double value); // rounds half to even; 6 beyond the range
    // Decimal text with "." whatever the locale, optional sign and blanks;
    // more than four decimals round half to even. Throws 13 for non-numbers, 6 beyond the range.
    static Money Parse(std::string_view text);
    static bool TryParse(std::string_view text, Money& out);
    // The leading number of a text, as the game's values are read: blanks and a
    // sign, digits, "." and decimals up to the first other character; a text
    // without digits reads as 0. Throws 6 beyond the range.
    static Money ParseLeading(std::string_view text);

    constexpr int64_t Raw() const { return raw_; }
    double ToDouble() const { return static_cast<double>(raw_) / kScale; }
    // The whole part, for values that are IDs (the fraction is zero for them).
    int64_t Whole() const { return raw_ / kScale; }
    // Shortest decimal text with "." (1234.5, -0.0001, 42).
    std::string ToString() const;
    // Always two decimals, no grouping ("1234.50").
    std::string ToFixed2() const;

    Money operator+(Money o) const;
    Money operator-(Money o) const;
    Money operator-() const { return FromRaw(-raw_); }
    Money& operator+=(Money o) { return *this = *this + o; }
    Money& operator-=(Money o) { return *this = *this - o; }
    Money operator*(int64_t k) const;

    auto operator<=>(const Money&) const = default;

private:
    int64_t raw_ = 0;
};
