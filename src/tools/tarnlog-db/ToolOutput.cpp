/*
 * Turns values into text for the terminal and for CSV. Amounts and counts share one digit grouping
 * routine. A CSV field is guarded first and quoted second, then joined into a record and written
 * as one block. The guard is a switch for the whole process, so it has to be set before the first
 * record is made. Tables are collected in full before rendering, because the column widths depend
 * on every row.
 */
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
    // The sign is set aside so that no comma follows it: "-123" stays as it is, and "-1234567"
    // gets commas where 6 and 3 digits remain, giving "-1,234,567".
    const size_t start = digits[0] == '-' ? 1 : 0;
    std::string out = digits.substr(0, start);
    for (size_t i = start; i < digits.size(); ++i) {
        if (i > start && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

bool gCsvGuard = true;

// A plain decimal number such as "-1234.5": a spreadsheet reads it as the
// number it is, so it needs no guard.
bool IsPlainNumber(std::string_view text) {
    size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool digits = false, dot = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    // At least one digit is required, so "-" or "." alone is no number, and neither is "1.2.3" or
    // "1e5".
    return digits;
}

std::string GuardedCell(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 1);
    // "-1234.5" passes unchanged, while "-1+2" becomes "'-1+2".
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos &&
        !IsPlainNumber(text))
        out += '\'';
    char buf[8];
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

void SetCsvGuard(bool on) {
    gCsvGuard = on;
}

std::string GroupedISK(Money amount) {
    const std::string fixed = amount.ToFixed2();
    // Relies on ToFixed2 writing a "."; only the part before it is grouped.
    const size_t dot = fixed.find('.');
    return Grouped(fixed.substr(0, dot)) + fixed.substr(dot);
}

std::string GroupedCount(long long count) {
    return Grouped(std::to_string(count));
}

std::string CsvField(std::string_view raw) {
    const std::string guarded = gCsvGuard ? GuardedCell(raw) : std::string();
    // A view into guarded, which must therefore live as long as text does. Quoting is decided on
    // the guarded text, since that is what gets written.
    const std::string_view text = gCsvGuard ? std::string_view(guarded) : raw;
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

std::string CsvValue(const Variant& v) {
    if (v.IsNull() || v.IsEmpty()) return "";
    if (std::holds_alternative<DateTime>(v.Raw())) return std::get<DateTime>(v.Raw()).Format();
    return v.ToString();
}

void WriteCsv(std::FILE* out, const std::vector<std::string>& fields) {
    const std::string record = CsvRecord(fields);
    std::fwrite(record.data(), 1, record.size(), out);
}

void TextTable::AddRow(std::vector<std::string> cells) {
    // Makes each row exactly as long as the columns, which lets Render index widths and columns by
    // cell.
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
            // The subtraction cannot wrap below zero, because widths already holds the maximum
            // over the headings and all rows.
            const std::string pad(widths[i] - Width(cells[i]), ' ');
            if (i) out += "  ";
            out += columns_[i].align == Align::Right ? pad + cells[i] : cells[i] + pad;
        }
        // For a line of blanks only, find_last_not_of returns npos; adding 1 gives 0 and the whole
        // line is erased, indent included.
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
