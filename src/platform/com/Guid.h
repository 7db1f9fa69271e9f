// GUIDs in C++: comparison and the registry's text form.
#pragma once

#include "platform/com/Ole.h"

#include <cstring>
#include <optional>
#include <string>

inline bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

namespace com {

// "{6F9D4079-B0EA-40F5-8B6B-04A8983BAC4D}", upper case.
std::string GuidText(const GUID& g);
// The text with or without braces, any case; none when it is no GUID.
std::optional<GUID> ParseGuid(const std::string& text);

} // namespace com
