// The XML API's numbers for the current API's enumeration strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace esi {

// The journal's refTypeID for an ESI ref_type; nothing for a string without one.
std::optional<int32_t> RefTypeID(std::string_view refType);
// The asset flag for an ESI location_flag (by the game's table, not by the
// static data's flag names, which differ for some); nothing when unknown.
std::optional<int32_t> LocationFlagID(std::string_view locationFlag);

} // namespace esi
