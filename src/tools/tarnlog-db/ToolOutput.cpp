#include "ToolOutput.h"

#include <algorithm>

namespace {

// Characters, not bytes: every byte but a UTF-8 continuation byte starts one.
size_t Width(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Built forwards into a new string: inserting into the digits makes GCC warn
// about overlapping copies that cannot happen.
std::string Grouped(const std::string& digits) {
    const size_t start = digits[0] == '-' ? 1 : 0;
    std::string out = digits.substr(0, start);
    for (size_t i = start; i < digits.size(); ++i) {
        if (i > start && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

std::string ShownText(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: the C1 controls, CSI among them
            const auto c1 = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kHex[c1 >> 4];
            out += kHex[c1 & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string GroupedISK(Money amount) {
    const std::string fixed = amount.ToFixed2();
    const size_t dot = fixed.find('.');
    return Grouped(fixed.substr(0, dot)) + fixed.substr(dot);
}

std::string GroupedCount(long long count) {
    return Grouped(std::to_string(count));
}

std::string CsvField(std::string_view text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string CsvRecord(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        out += CsvField(fields[i]);
    }
    return out + "\r\n";
}

void TextTable::AddRow(std::vector<std::string> cells) {
    cells.resize(columns_.size());
    rows_.push_back(std::move(cells));
}

std::string TextTable::Render(const std::string& indent) const {
    std::vector<size_t> widths;
    for (const Column& c : columns_)
        widths.push_back(Width(c.heading));
    for (const auto& row : rows_)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], Width(row[i]));
    auto line = [&](const std::vector<std::string>& cells) {
        std::string out = indent;
        for (size_t i = 0; i < cells.size(); ++i) {
            const std::string pad(widths[i] - Width(cells[i]), ' ');
            if (i) out += "  ";
            out += columns_[i].align == Align::Right ? pad + cells[i] : cells[i] + pad;
        }
        out.erase(out.find_last_not_of(' ') + 1);
        return out + "\n";
    };
    std::vector<std::string> headings, rules;
    for (size_t i = 0; i < columns_.size(); ++i) {
        headings.push_back(columns_[i].heading);
        rules.push_back(std::string(widths[i], '-'));
    }
    std::string out = line(headings) + line(rules);
    for (const auto& row : rows_)
        out += line(row);
    return out;
}
