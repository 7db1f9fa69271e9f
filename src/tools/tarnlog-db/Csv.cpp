/*
 * Turns fields into CSV text: Write sends out what Line joins, and Line passes each field through
 * Field for quoting.
 */
#include "Csv.h"

namespace csv {

std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A text of a"b comes out as "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Line(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ',';
        line += Field(fields[i]);
    }
    return line + "\r\n";
}

std::string Value(const Variant& v) {
    if (v.IsNull() || v.IsEmpty()) return "";
    if (std::holds_alternative<DateTime>(v.Raw())) return std::get<DateTime>(v.Raw()).Format();
    return v.ToString();
}

void Write(std::FILE* out, const std::vector<std::string>& fields) {
    const std::string line = Line(fields);
    // Written by length, so a zero byte in a field does not cut the line short.
    std::fwrite(line.data(), 1, line.size(), out);
}

} // namespace csv
