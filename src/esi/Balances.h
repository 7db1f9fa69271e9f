// The wallet balances of a character added by an EVE login: the personal
// wallet, or the corporation's seven divisions, through the document cache.
#pragma once

#include "platform/Money.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace esi {

class Session;

// mode 1: the personal wallet (one value); 2: divisions 1 to 7 in order
// (accountKey 1000 to 1006; a division the answer lacks is 0). Nothing when
// no balance could be had; a missing corporation role is logged once a cycle.
std::optional<std::vector<Money>> ReadWallets(Session& session, int64_t characterID,
                                              int64_t corporationID, int32_t mode);

} // namespace esi
