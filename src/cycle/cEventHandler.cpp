/*
 * Import collections are made on demand here, and the progress they report becomes status text.
 * Each accessor creates its collection once, registers this object as its progress receiver and
 * returns the same instance afterwards. Events come back through Count, which picks the handler
 * for the kind. The two wallet kinds keep running counters between events, while orders and assets
 * show the number that arrives with the event.
 */
#include "cycle/cEventHandler.h"

#include "accounts/AccountSupport.h"
#include "api/ApiCodes.h"
#include "assets/cEVEAssets.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cApplication.h"
#include "wallet/cEVEMarketOrders.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

#include <string>

// Constructor and destructor are defined here, where the four collection types are complete; the
// header only declares them, and unique_ptr needs the full type to delete one.
cEventHandler::cEventHandler() = default;
cEventHandler::~cEventHandler() = default;

// The import filter is asked for only when the collection is created. The collection gets a
// pointer to this relay, so the relay must stay in place while an import runs.
cEVEWalletTransactions& cEventHandler::WTs() {
    if (!wts_) {
        wts_ = std::make_unique<cEVEWalletTransactions>(App().DBCon, App().Api(),
                                                        App().WTImportFilter());
        wts_->SetProgress(this);
    }
    return *wts_;
}

cEVEWalletJournals& cEventHandler::WJs() {
    if (!wjs_) {
        wjs_ = std::make_unique<cEVEWalletJournals>(App().DBCon, App().Api());
        wjs_->SetProgress(this);
    }
    return *wjs_;
}

// The active-only setting is likewise asked for once, at creation.
cEVEMarketOrders& cEventHandler::MOs() {
    if (!mos_) {
        mos_ = std::make_unique<cEVEMarketOrders>(App().DBCon, App().Api(),
                                                  App().MOImportActiveOnly());
        mos_->SetProgress(this);
    }
    return *mos_;
}

cEVEAssets& cEventHandler::ALs() {
    if (!als_) {
        als_ = std::make_unique<cEVEAssets>(App().DBCon, App().Api());
        als_->SetProgress(this);
    }
    return *als_;
}

// A start event clears the wallet number too, so the wallet event has to follow it. Start, wallet
// 1000, then two row events end with "#2 for wallet 1000"; the next start sets everything back to
// 0.
void cEventHandler::WalletCount(WalletCounters& counters, const char* what, int32_t eType,
                                int32_t lValue) {
    switch (eType) {
    case countevent::kStart:
        counters = WalletCounters{};
        break;
    case countevent::kPage:
        ++counters.seen;
        break;
    case countevent::kRows:
        ++counters.processed;
        // The number shown is the count kept here; lValue plays no part in it.
        StatusMsg(std::string("Processed ") + what + " #" +
                  accounts::GroupedCount(counters.processed) + " for wallet " +
                  std::to_string(counters.wallet));
        break;
    case countevent::kWallet:
        counters.wallet = lValue;
        break;
    default:
        break;
    }
}

void cEventHandler::Count(Kind kind, int32_t eType, int32_t lValue) {
    switch (kind) {
    case Kind::WalletTransactions:
        return WTCount(eType, lValue);
    case Kind::WalletJournal:
        return WJCount(eType, lValue);
    case Kind::MarketOrders:
        return MOCount(eType, lValue);
    case Kind::Assets:
        return ALCount(eType, lValue);
    }
}

void cEventHandler::WTCount(int32_t eType, int32_t lValue) {
    WalletCount(wt_, "wallet transaction", eType, lValue);
}

void cEventHandler::WJCount(int32_t eType, int32_t lValue) {
    WalletCount(wj_, "wallet journal", eType, lValue);
}

// Here lValue is already the running number, so no counter is kept: an event with 250 shows order
// #250.
void cEventHandler::MOCount(int32_t eType, int32_t lValue) {
    if (eType == countevent::kPage)
        StatusMsg("Processed market order #" + accounts::GroupedCount(lValue));
}

void cEventHandler::ALCount(int32_t eType, int32_t lValue) {
    if (eType == countevent::kPage) StatusMsg("Processed asset #" + accounts::GroupedCount(lValue));
}
