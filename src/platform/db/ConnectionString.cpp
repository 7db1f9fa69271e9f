/*
 * Parses a connection string once, in the constructor, into a list of pairs that Get and Has scan
 * from the front by lower-cased key. Quote writes a value so that the constructor reads it back
 * unchanged, and Masked uses it to rebuild the text with password values hidden.
 */
#include "platform/db/ConnectionString.h"

#include <cctype>

namespace db::detail {

namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsPasswordKey(const std::string& lowerKey) {
    return lowerKey == "password" || lowerKey == "pwd" ||
           lowerKey.find("database password") != std::string::npos;
}

} // namespace

ConnectionString::ConnectionString(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find('=', i);
        size_t semi = text.find(';', i);
        // In "abc;Key=1" the semicolon comes before the "=", so "abc" is skipped; otherwise it
        // would become part of the key.
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            // a part without "=" carries nothing
            if (semi == std::string::npos) break;
            i = semi + 1;
            continue;
        }
        std::string key = Trim(text.substr(i, eq - i));
        size_t v = eq + 1;
        while (v < text.size() && (text[v] == ' ' || text[v] == '\t'))
            ++v;
        std::string value;
        if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
            char q = text[v++];
            while (v < text.size()) {
                // Inside quotes a doubled quote stands for one: "a""b" reads as a"b. A value whose
                // closing quote is absent runs to the end of the text.
                if (text[v] == q) {
                    if (v + 1 < text.size() && text[v + 1] == q) {
                        value += q;
                        v += 2;
                        continue;
                    }
                    ++v;
                    break;
                }
                value += text[v++];
            }
            // Whatever stands between the closing quote and the next semicolon is dropped.
            size_t end = text.find(';', v);
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            size_t end = text.find(';', v);
            value = Trim(text.substr(v, end == std::string::npos ? std::string::npos : end - v));
            i = end == std::string::npos ? text.size() : end + 1;
        }
        if (!key.empty()) pairs_.push_back({Lower(key), key, value});
    }
}

// Of duplicate keys the first one wins. An empty result can also mean a key given without a value;
// Has tells the two apart.
std::string ConnectionString::Get(const std::string& key) const {
    std::string k = Lower(key);
    for (const Pair& p : pairs_)
        if (p.lowerKey == k) return p.value;
    return "";
}

bool ConnectionString::Has(const std::string& key) const {
    std::string k = Lower(key);
    for (const Pair& p : pairs_)
        if (p.lowerKey == k) return true;
    return false;
}

std::string ConnectionString::Quote(const std::string& value) {
    // Leading or trailing blanks need quotes too, since the constructor trims unquoted values.
    if (value.find_first_of(";\"'") == std::string::npos && Trim(value) == value) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string ConnectionString::Masked() const {
    std::string out;
    for (const Pair& p : pairs_) {
        if (!out.empty()) out += ";";
        out += p.key + "=" + (IsPasswordKey(p.lowerKey) ? std::string("*") : Quote(p.value));
    }
    return out;
}

} // namespace db::detail
