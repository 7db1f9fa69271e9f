/*
 * Converts GUIDs to registry text and back; both directions take the fields in the same order, so
 * what GuidText prints parses to the same GUID.
 */
#include "platform/com/Guid.h"

#include <cctype>
#include <cstdio>

namespace com {

std::string GuidText(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::optional<GUID> ParseGuid(const std::string& text) {
    std::string t = text;
    // Braces come off only as a pair; with a single one the text has 37 characters and fails the
    // length check.
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return std::nullopt;
    std::string hex;
    for (size_t i = 0; i < t.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Rejects a missing dash as well as a misplaced one.
        if (dash != (t[i] == '-')) return std::nullopt;
        if (dash) continue;
        if (!std::isxdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
        hex += t[i];
    }
    // hex holds exactly 32 checked digits by now, so stoull cannot throw; Data4[7] takes the last
    // two, at 30.
    auto field = [&](size_t at, size_t digits) {
        return std::stoull(hex.substr(at, digits), nullptr, 16);
    };
    GUID g{};
    g.Data1 = static_cast<uint32_t>(field(0, 8));
    g.Data2 = static_cast<uint16_t>(field(8, 4));
    g.Data3 = static_cast<uint16_t>(field(12, 4));
    for (size_t i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(field(16 + 2 * i, 2));
    return g;
}

} // namespace com
