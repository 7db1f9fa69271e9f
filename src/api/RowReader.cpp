/*
 * Turns attribute texts into numbers, money and dates, and finds those texts by name in rows from
 * three sources: a document node, a streaming parser's name/value array or a mapped field list. A
 * typed read first fetches the text through the row's lookup, then hands it to the matching
 * conversion; number reads pass a check on the way that logs a partly readable value. Plain whole
 * numbers take a short path, and other numbers go through the fixed-point parse. Each row reader
 * keeps its position between lookups, so reading attributes in stored order avoids rescanning.
 */
#include "api/RowReader.h"

#include "platform/RuntimeError.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

#include <cstring>
#include <limits>

namespace apivalues {

namespace {
[[noreturn]] void Overflow() {
    throw RuntimeError(errnum::Overflow, "Tarnfetch", "Overflow");
}

// Most values of an answer are plain whole numbers ("-" and up to 14 digits,
// well inside the fixed-point range): they are read without the decimal scan.
bool PlainWhole(std::string_view text, int64_t& value) {
    const bool negative = !text.empty() && text[0] == '-';
    const size_t first = negative ? 1 : 0;
    // Turns away an empty text and a lone "-" too; value stays untouched on every false return, so
    // callers fall back to the decimal parse.
    if (text.size() <= first || text.size() - first > 14) return false;
    int64_t v = 0;
    for (size_t i = first; i < text.size(); ++i) {
        // The unsigned subtraction wraps for characters below '0', so the single test d > 9
        // rejects those as well as the ones above '9'.
        const unsigned d = static_cast<unsigned char>(text[i]) - unsigned{'0'};
        if (d > 9) return false;
        v = v * 10 + d;
    }
    value = negative ? -v : v;
    return true;
}

// A fixed-point value rounded half to even to a whole number.
int64_t RoundWhole(Money m) {
    const int64_t raw = m.Raw();
    int64_t whole = raw / Money::kScale;
    const int64_t rest = raw % Money::kScale;
    const int64_t half = Money::kScale / 2;
    // The division truncates toward zero, so rest carries the sign of raw and at most one of these
    // two corrections applies. With four decimals, 2.5 is raw 25000: whole 2 is even and stays 2,
    // while 3.5 becomes 4 and -3.5 becomes -4.
    if (rest > half || (rest == half && (whole & 1))) ++whole;
    if (rest < -half || (rest == -half && (whole & 1))) --whole;
    return whole;
}
} // namespace

int32_t ReadLong(std::string_view text) {
    int64_t whole = 0;
    if (!PlainWhole(text, whole)) whole = RoundWhole(Money::ParseLeading(text));
    // Checked after rounding: 2147483647.4 still fits, but 2147483647.5 rounds to 2147483648 and
    // overflows.
    if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
        Overflow();
    return static_cast<int32_t>(whole);
}

int64_t ReadId(std::string_view text) {
    int64_t whole = 0;
    return PlainWhole(text, whole) ? whole : RoundWhole(Money::ParseLeading(text));
}

uint8_t ReadByte(std::string_view text) {
    int64_t whole = 0;
    if (!PlainWhole(text, whole)) whole = RoundWhole(Money::ParseLeading(text));
    // Rounding comes first here too, so -0.5 reads as 0, while 255.5 becomes 256 and raises.
    if (whole < 0 || whole > 255) Overflow();
    return static_cast<uint8_t>(whole);
}

Money ReadMoney(std::string_view text) {
    int64_t whole = 0;
    return PlainWhole(text, whole) ? Money::FromWhole(whole) : Money::ParseLeading(text);
}

DateTime ReadDate(std::string_view text) {
    return DateTime::Parse(text);
}

bool ReadsWhole(std::string_view text) {
    int64_t whole = 0;
    if (PlainWhole(text, whole)) return true;
    size_t i = 0;
    const auto blanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    blanks();
    if (i == text.size()) return true;
    if (text[i] == '-' || text[i] == '+') ++i;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            digits = true;
        }
    }
    blanks();
    // A sign or a point alone has no digit and fails, while "5." and ".5" pass.
    return digits && i == text.size();
}

} // namespace apivalues

void FieldRow::Set(const char* name, std::string value) {
    // Only the name's pointer is stored, so the string it points to must outlive the row.
    // Comparing pointers first spares the strcmp when the same literal is used again.
    for (auto& [n, v] : fields_)
        if (n == name || std::strcmp(n, name) == 0) {
            v = std::move(value);
            return;
        }
    fields_.emplace_back(name, std::move(value));
}

std::vector<const char*> FieldRow::Attributes() const {
    std::vector<const char*> out;
    out.reserve(fields_.size() * 2 + 1);
    for (const auto& [name, value] : fields_) {
        out.push_back(name);
        out.push_back(value.c_str());
    }
    out.push_back(nullptr);
    return out;
}

std::string_view FieldRow::Find(const char* name, size_t& hint) const {
    const size_t n = fields_.size();
    // A hint left after the last field equals n and restarts at 0. With fields a, b, c and hint 2,
    // looking for a tries c, then a, and leaves hint 1; a miss leaves the hint as it was.
    size_t at = hint < n ? hint : 0;
    for (size_t i = 0; i < n; ++i) {
        if (fields_[at].first == name || std::strcmp(fields_[at].first, name) == 0) {
            hint = at + 1;
            return fields_[at].second;
        }
        if (++at == n) at = 0;
    }
    return {};
}

std::string_view RowReader::NumberView(const char* name) {
    const std::string_view text = View(name);
    // The flag is tested first, so once a row has been logged its other numbers skip the scan.
    if (!toldPartial_ && !apivalues::ReadsWhole(text)) {
        toldPartial_ = true;
        Log().WriteLog(logevent::InfoMsg, "The value " + std::string(name) + "=\"" +
                                              std::string(text) +
                                              "\" is no plain number: its leading number is "
                                              "stored. The row: " +
                                              RowText());
    }
    return text;
}

std::string RowReader::RowText() const {
    std::string out;
    const auto add = [&](std::string_view name, std::string_view value) {
        out += (out.empty() ? "" : " ") + std::string(name) + "=\"" + std::string(value) + "\"";
    };
    if (fields_) {
        const std::vector<const char*> pairs = fields_->Attributes();
        for (size_t i = 0; pairs[i]; i += 2)
            add(pairs[i], pairs[i + 1]);
    } else if (attributes_) {
        for (size_t i = 0; i < attributeCount_; ++i)
            add(attributes_[2 * i], attributes_[2 * i + 1]);
    } else {
        for (pugi::xml_attribute a : row_.Raw().attributes())
            add(a.name(), a.value());
    }
    return out;
}

std::string_view RowReader::View(const char* name) {
    if (fields_) return fields_->Find(name, fieldHint_);
    Log().Trace("modEVEAPIUtil:GetXMLAttributeValue->", TypeTag{"IXMLDOMElement"}, name);
    if (!attributes_) return row_.AttributeValue(name, hint_);
    // from the pair after the last one found, wrapping around once
    for (size_t k = 0; k < attributeCount_; ++k) {
        // The modulo also wraps a hint equal to the count; with no attributes the loop body never
        // runs, so nothing is divided by zero.
        const size_t i = (attributeHint_ + k) % attributeCount_;
        if (std::strcmp(attributes_[2 * i], name) == 0) {
            attributeHint_ = i + 1;
            return attributes_[2 * i + 1];
        }
    }
    return {};
}
