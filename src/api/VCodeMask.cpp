#include "api/VCodeMask.h"

#include <cctype>
#include <string_view>

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A field name as the server reads it: "+" is a blank, "%xx" a byte.
std::string DecodeName(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < name.size() && HexDigit(name[i + 1]) >= 0 &&
                   HexDigit(name[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(name[i + 1]) * 16 + HexDigit(name[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool IsVCodeName(std::string_view name) {
    std::string decoded = DecodeName(name);
    static constexpr std::string_view kName = "vcode";
    if (decoded.size() != kName.size()) return false;
    for (size_t i = 0; i < kName.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(decoded[i])) != kName[i]) return false;
    return true;
}

// The "?" that ends the URL of a request text: the first one, when a scheme or
// nothing of a form body stands before it. A "?" inside a field's value is
// part of the value.
size_t EndOfURL(const std::string& text) {
    const size_t q = text.find('?');
    if (q == std::string::npos) return q;
    const size_t scheme = text.find("://");
    if (scheme != std::string::npos && scheme < q) return q;
    return text.find_first_of("&=") < q ? std::string::npos : q;
}

} // namespace

std::string MaskVCode(const std::string& text) {
    // Fields start at the beginning, after "&", or after the "?" that ends the
    // URL of a request text; a vCode value is masked whole, up to its "&".
    const size_t urlEnd = EndOfURL(text);
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (;;) {
        size_t end = text.find('&', start);
        if (start == 0 && urlEnd != std::string::npos) end = urlEnd;
        std::string_view field(text.data() + start,
                               (end == std::string::npos ? text.size() : end) - start);
        size_t eq = field.find('=');
        if (eq != std::string_view::npos && IsVCodeName(field.substr(0, eq))) {
            out.append(field.substr(0, eq + 1));
            out += kVCodeMask;
        } else {
            out.append(field);
        }
        if (end == std::string::npos) break;
        out += text[end];
        start = end + 1;
    }
    return out;
}
