// The event relay of one download: it owns the import collections of that
// download and turns their count events into status-line messages.
#pragma once

#include "api/ImportProgress.h"

#include <cstdint>
#include <memory>

class cEVEAssets;
class cEVEMarketOrders;
class cEVEWalletTransactions;
class cEVEWalletJournals;

class cEventHandler : public ImportProgress {
public:
    cEventHandler();
    ~cEventHandler() override;
    cEventHandler(const cEventHandler&) = delete;
    cEventHandler& operator=(const cEventHandler&) = delete;

    // The import collections of this download, created on first use on the
    // application's connection and settings, their count events wired here.
    cEVEWalletTransactions& WTs();
    cEVEWalletJournals& WJs();
    cEVEMarketOrders& MOs();
    cEVEAssets& ALs();

    // The count events (eType, lValue) of the wallet transactions, wallet
    // journal, market orders and assets imports, which Count hands to the
    // kind's handler. Other event types are ignored.
    void Count(Kind kind, int32_t eType, int32_t lValue) override;
    //   WTCount, WJCount: 0 resets the counters, 1 counts a row seen, 2 counts a
    //   row processed and shows it, 3 sets the wallet number to lValue.
    //   MOCount, ALCount: 1 shows lValue as the number processed.
    void WTCount(int32_t eType, int32_t lValue);
    void WJCount(int32_t eType, int32_t lValue);
    void MOCount(int32_t eType, int32_t lValue);
    void ALCount(int32_t eType, int32_t lValue);

    struct WalletCounters {
        int32_t seen = 0;
        int32_t processed = 0;
        int32_t wallet = 0;
    };
    const WalletCounters& WTCounters() const { return wt_; }
    const WalletCounters& WJCounters() const { return wj_; }

private:
    static void WalletCount(WalletCounters& counters, const char* what, int32_t eType,
                            int32_t lValue);

    WalletCounters wt_, wj_;
    std::unique_ptr<cEVEWalletTransactions> wts_;
    std::unique_ptr<cEVEWalletJournals> wjs_;
    std::unique_ptr<cEVEMarketOrders> mos_;
    std::unique_ptr<cEVEAssets> als_;
};
