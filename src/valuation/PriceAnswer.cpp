#include "valuation/PriceAnswer.h"

#include "platform/RuntimeError.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace pricefigure {

namespace {

bool IsSkipped(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The places a decimal point may move before the value is certainly beyond
// the currency's range (or certainly rounds to nothing).
constexpr long kMaxShift = 40;

} // namespace

std::string ForLog(std::string_view text) {
    std::string shown(text.substr(0, 40));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return shown;
}

std::string_view ElementText(const pugi::xml_node& element, std::string& buffer) {
    const pugi::xml_node first = element.first_child();
    if (!first) return {};
    if (first == element.last_child() && first.type() == pugi::node_pcdata) return first.value();
    buffer = xml::Node(element).Text();
    return buffer;
}

namespace {

// The usual figure, "-123.4567..." with at most 18 digits before the point:
// read straight into ten-thousandths, half to even. False for any other text.
bool ReadPlain(std::string_view text, Money& out) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    int64_t whole = 0;
    size_t wholeDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++wholeDigits) {
        // longer figures take the general reading, before they could overflow here
        if (wholeDigits == 14) return false;
        whole = whole * 10 + (text[i] - '0');
    }
    if (wholeDigits == 0) return false;
    int64_t fraction = 0;
    int fractionDigits = 0, next = 0;
    bool sticky = false;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            if (fractionDigits < 4) {
                fraction = fraction * 10 + (text[i] - '0');
                ++fractionDigits;
            } else if (fractionDigits++ == 4) {
                next = text[i] - '0';
            } else if (text[i] != '0') {
                sticky = true;
            }
        }
    }
    if (i != text.size()) return false;
    for (int d = std::min(fractionDigits, 4); d < 4; ++d)
        fraction *= 10;
    int64_t raw = whole * Money::kScale + fraction;
    if (next > 5 || (next == 5 && (sticky || (raw & 1)))) ++raw;
    out = Money::FromRaw(negative ? -raw : raw);
    return true;
}

} // namespace

Money Read(std::string_view text, bool* isNumber) {
    Money plainValue;
    if (ReadPlain(text, plainValue)) {
        if (isNumber) *isNumber = true;
        return plainValue;
    }
    // the text without the characters that are skipped
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (!IsSkipped(c)) s += c;

    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string digits; // the mantissa's digits, without leading zeros
    long pointAt = 0;   // digits before the decimal point
    bool sawDigit = false;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        sawDigit = true;
        if (digits.empty() && s[i] == '0') continue;
        digits += s[i];
        ++pointAt;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && IsDigit(s[i]); ++i) {
            sawDigit = true;
            if (digits.empty() && s[i] == '0') {
                --pointAt;
                continue;
            }
            digits += s[i];
        }
    }
    if (isNumber) *isNumber = sawDigit || s.empty();
    if (!sawDigit) return Money();
    // an exponent counts only with at least one digit
    if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        bool expNegative = false;
        if (s[j] == '+' || s[j] == '-') expNegative = s[j++] == '-';
        if (j < s.size() && IsDigit(s[j])) {
            long exponent = 0;
            for (; j < s.size() && IsDigit(s[j]); ++j)
                exponent = std::min(exponent * 10 + (s[j] - '0'), 10 * kMaxShift);
            pointAt += expNegative ? -exponent : exponent;
        }
    }
    if (digits.empty()) return Money();
    if (pointAt > kMaxShift) throw RuntimeError(errnum::Overflow, "Tarnfetch", "Overflow");
    if (pointAt < -kMaxShift) return Money();

    std::string plain = negative ? "-" : "";
    if (pointAt <= 0) {
        plain += "0." + std::string(static_cast<size_t>(-pointAt), '0') + digits;
    } else if (static_cast<size_t>(pointAt) >= digits.size()) {
        plain += digits + std::string(static_cast<size_t>(pointAt) - digits.size(), '0');
    } else {
        plain += digits.substr(0, static_cast<size_t>(pointAt)) + "." +
                 digits.substr(static_cast<size_t>(pointAt));
    }
    return Money::Parse(plain);
}

} // namespace pricefigure

namespace {

// The number an attribute text reads as in an XPath comparison with a number
// (blanks around, an optional minus, digits with an optional fraction), when
// that number is a whole one; false otherwise.
bool WholeNumberOf(const std::string& text, int64_t& out) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return false;
    const size_t end = text.find_last_not_of(" \t\r\n") + 1;
    const std::string s = text.substr(start, end - start);
    size_t i = s[0] == '-' ? 1 : 0;
    bool digit = false, point = false;
    for (size_t k = i; k < s.size(); ++k) {
        if (std::isdigit(static_cast<unsigned char>(s[k])))
            digit = true;
        else if (s[k] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (!digit) return false;
    const double value = std::strtod(s.c_str(), nullptr);
    if (value != std::floor(value) || std::fabs(value) > 9.0e15) return false;
    out = static_cast<int64_t>(value);
    return true;
}

// The exact decimal digits of a type id, as an attribute text compares with
// the text of the id.
bool ExactIdOf(const std::string& text, int64_t& out) {
    if (text.empty() || text.size() > 12) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    // "034" is not the text of 34
    if (text[i] == '0' && text.size() > i + 1) return false;
    if (text == "-0") return false;
    out = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

} // namespace

PriceAnswer::PriceAnswer(const std::string& xml, const std::string& entriesXPath, IdMatch match) {
    parsed_ = document_.LoadXML(xml);
    if (!parsed_) return;
    const xml::NodeList entries = document_.SelectNodes(entriesXPath);
    if (!entries.empty()) first_ = entries[0];
    byType_.reserve(entries.size());
    for (const xml::Node& entry : entries) {
        const std::string id = entry.Attribute("id").NodeValue();
        int64_t key = 0;
        const bool known = match == IdMatch::Number ? WholeNumberOf(id, key) : ExactIdOf(id, key);
        if (known) byType_.emplace(key, entry);
    }
}

xml::Node PriceAnswer::Entry(int32_t typeID) const {
    if (typeID == -1) return first_;
    const auto it = byType_.find(typeID);
    return it == byType_.end() ? xml::Node() : it->second;
}
