/*
 * Maps the program's update flags to the scopes a login requests. The flags pick the kinds, and
 * LoginScopes adds each kind's scopes to a fixed base of three.
 */
#include "esi/EsiScopes.h"

#include "shell/cApplication.h"

namespace esi {

EnabledKinds EnabledKindsOf(const cApplication& app) {
    EnabledKinds k;
    k.assets = app.UpdateFlag(0) != 0;
    k.transactions = app.UpdateFlag(1) != 0;
    k.journal = app.UpdateFlag(2) != 0;
    k.orders = app.UpdateFlag(3) != 0;
    return k;
}

std::vector<std::string> LoginScopes(const EnabledKinds& kinds) {
    std::vector<std::string> s = {"esi-wallet.read_character_wallet.v1",
                                  "esi-wallet.read_corporation_wallets.v1",
                                  "esi-characters.read_corporation_roles.v1"};
    if (kinds.orders) {
        s.push_back("esi-markets.read_character_orders.v1");
        s.push_back("esi-markets.read_corporation_orders.v1");
        s.push_back("esi-corporations.read_corporation_membership.v1");
    }
    if (kinds.assets) {
        s.push_back("esi-assets.read_assets.v1");
        s.push_back("esi-assets.read_corporation_assets.v1");
    }
    // Shared by two kinds, so it is added once here: with all kinds on the list has 9 scopes, with
    // only assets 6, with neither 3.
    if (kinds.orders || kinds.assets) s.push_back("esi-universe.read_structures.v1");
    return s;
}

} // namespace esi
