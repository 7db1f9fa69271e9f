/*
 * Splits form text into decoded name=value pairs, looks them up by name, and rewrites such text
 * with its secret values hidden. Pairs are cut at '&' and '=' before decoding, so an encoded
 * separator stays inside its value. Masking works on the raw text instead of the stored pairs,
 * which keeps the order and spelling of everything it doesn't hide.
 */
#include "FormFields.h"

#include <cctype>
#include <strings.h>

namespace {

// Gives -1 for a character that is no hex digit, which Decode uses to recognise a broken escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%41" becomes 4 * 16 + 1 = 65, the letter A. A '%' without two hex digits after it is kept as it
// stands.
std::string Decode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
                   HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

FormFields::FormFields(const std::string& text) {
    Add(text);
}

void FormFields::Add(const std::string& text) {
    size_t start = 0;
    // The last pair sets start to size + 1, which ends the loop; a trailing '&' leaves an empty
    // pair, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            // Only the first '=' separates, so "a=b=c" gives the value "b=c".
            size_t eq = pair.find('=');
            if (eq == std::string::npos)
                fields_.emplace_back(Decode(pair), "");
            else
                fields_.emplace_back(Decode(pair.substr(0, eq)), Decode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
}

std::string FormFields::Get(const std::string& name) const {
    for (const auto& [n, v] : fields_)
        if (SameName(n, name)) return v;
    return {};
}

// Tells a field sent with an empty value from one not sent, which Get answers alike.
bool FormFields::Has(const std::string& name) const {
    for (const auto& f : fields_)
        if (SameName(f.first, name)) return true;
    return false;
}

std::vector<std::string> FormFields::All(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [n, v] : fields_)
        if (SameName(n, name)) values.push_back(v);
    return values;
}

namespace {

// The verification code of the game API and the login service's code,
// verifier and refresh token.
bool IsSecretField(const std::string& name) {
    for (const char* secret : {"vCode", "code", "code_verifier", "refresh_token"})
        if (SameName(name, secret)) return true;
    return false;
}

} // namespace

std::string FormFields::MaskVCode(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(start, end - start);
        size_t eq = pair.find('=');
        // The name is decoded before the test, so "v%43ode=abc" is masked too and comes out as
        // "v%43ode=*****".
        if (eq != std::string::npos && IsSecretField(Decode(pair.substr(0, eq))))
            pair = pair.substr(0, eq + 1) + kMask;
        out += pair;
        // The '&' is put back only where the text had one, so a trailing '&' survives and none is
        // added.
        if (end < text.size()) out += '&';
        start = end + 1;
    }
    return out;
}

// Limits the length, not the value: 20 digits can still exceed a 64-bit integer.
bool IsDecimalId(const std::string& text) {
    if (text.empty() || text.size() > 20) return false;
    // The cast is needed because isdigit is undefined for negative char values.
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}
