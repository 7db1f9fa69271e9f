// How far an import got: its count events (the countevent codes of
// ApiCodes.h) for one kind of data. The cycle's event relay implements it for
// every kind; an import given none counts for nobody.
#pragma once

#include <cstdint>

class ImportProgress {
public:
    enum class Kind { WalletTransactions, WalletJournal, MarketOrders, Assets };
    virtual ~ImportProgress() = default;
    virtual void Count(Kind kind, int32_t eType, int32_t lValue) = 0;
};
