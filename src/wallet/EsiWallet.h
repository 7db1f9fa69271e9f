// The wallet kinds of a character added by an EVE login, from ESI: journal and
// transactions of the personal wallet and the corporation's seven divisions,
// and the market orders, each mapped onto the rows of the XML documents and
// imported by the kind's own import.
#pragma once

#include <cstdint>

class cEVEChar;
class cEVEMarketOrders;
class cEVEWalletJournals;
class cEVEWalletTransactions;

namespace esi {
class Session;
}

namespace esiwallet {

// mode 1 the personal wallet, 2 the corporation's divisions. True unless a
// download or an import failed (a missing corporation role is logged once per
// cycle and is no failure: nothing can be had until the role is given).
bool Journal(cEVEWalletJournals& journals, esi::Session& session, const cEVEChar& chr,
             int32_t mode);
bool Transactions(cEVEWalletTransactions& transactions, esi::Session& session, const cEVEChar& chr,
                  int32_t mode);
// Open orders and the orders of the history (the import keeps those of the last 90 days).
bool Orders(cEVEMarketOrders& orders, esi::Session& session, const cEVEChar& chr, int32_t mode);

} // namespace esiwallet
