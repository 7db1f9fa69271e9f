// The scopes a login asks for: those of the data kinds the program is set to
// download, for the character and its corporation.
#pragma once

#include <string>
#include <vector>

class cApplication;

namespace esi {

struct EnabledKinds {
    bool transactions = true, journal = true, orders = true, assets = true;
};

// The kinds whose update flag is set (flags 0 assets, 1 transactions,
// 2 journal, 3 orders).
EnabledKinds EnabledKindsOf(const cApplication& app);

// Always the wallet (the balances are read every cycle) and the character's
// corporation roles (to name the role a corporation download lacks); then
// per enabled kind its character and corporation scope, the membership list
// with the orders (the names of the characters who issued corporation
// orders) and the structures' names with the orders and assets.
std::vector<std::string> LoginScopes(const EnabledKinds& kinds);

} // namespace esi
