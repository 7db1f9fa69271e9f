/*
 * Two fixed tables tell the cycle what to download and in which order: one row per data kind for
 * each character, one row per step for all characters together. A row of the first table pairs its
 * texts with three functions, one each for a personal key, a corporation key and an ESI session.
 * Those functions take the import collection from the relay they are given, so the tables hold no
 * connection or state of their own. The price and reference steps ask the application for its
 * connection when they run. Both tables are built on the first call and then shared by reference.
 */
#include "cycle/UpdateSteps.h"

#include "accounts/cEVEOutposts.h"
#include "accounts/cEVERefTypes.h"
#include "assets/cEVEAssets.h"
#include "cycle/cEventHandler.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/cApplication.h"
#include "valuation/cEVEItemValues.h"
#include "wallet/EsiWallet.h"
#include "wallet/cEVEMarketOrders.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

namespace {

// Stored orders that ran out longer ago than this go after each successful
// order download.
constexpr double kOrderKeepDays = 90;

// The download runs first, as the caller's argument, and its result passes through unchanged, so
// the purge never alters what the cycle counts. After a failed download the stored orders stay
// untouched. The cutoff moves with the clock: on 1 April of a year without a leap day, 90 days
// back is 1 January at the same time of day.
bool PurgedAfter(cEventHandler& relay, bool downloaded) {
    if (downloaded) relay.MOs().DeleteMOByValidDate(platform::Now().AddDays(-kOrderKeepDays));
    return downloaded;
}

} // namespace

// The rows stand in running order, while the first number is the index of the kind's update flag.
// The two differ: assets use flag 0 but run last. Moving a row changes the order of the downloads,
// not the flag that switches it.
const std::vector<UpdateKind>& UpdateKinds() {
    static const std::vector<UpdateKind> kinds = {
        {1, "Wallet transactions - Personal", "Wallet transactions - Corporation",
         "frmMainHelper:MainCharAPIWalletTransaction->", " - Wallet transaction - Personal ...",
         " - Wallet transaction - Corporation ...",
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return relay.WTs().GetWalletTransactionCharXML(key, chr);
         },
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return relay.WTs().GetWalletTransactionCorpXML(key, chr);
         },
         [](cEventHandler& relay, esi::Session& session, cEVEChar& chr, int32_t mode) {
             // One ESI function serves both owners and gets the mode handed on, where the key
             // downloads need a function for each.
             return esiwallet::Transactions(relay.WTs(), session, chr, mode);
         }},
        {2, "Wallet journal - Personal", "Wallet journal - Corporation",
         "frmMainHelper:MainCharAPIWalletJournal->", " - Wallet journal - Personal ...",
         " - Wallet journal - Corporation ...",
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return relay.WJs().GetWalletJournalCharXML(key, chr);
         },
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return relay.WJs().GetWalletJournalCorpXML(key, chr);
         },
         [](cEventHandler& relay, esi::Session& session, cEVEChar& chr, int32_t mode) {
             return esiwallet::Journal(relay.WJs(), session, chr, mode);
         }},
        {3, "Market orders - Personal", "Market orders - Corporation",
         "frmMainHelper:MainCharAPIMarketOrder->", " - Market orders - Personal ...",
         " - Market orders - Corporation ...",
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             // All three order downloads go through PurgedAfter, so old orders are cleared
             // whichever way the character signs in.
             return PurgedAfter(relay, relay.MOs().GetMarketOrdersCharXML(key, chr));
         },
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return PurgedAfter(relay, relay.MOs().GetMarketOrdersCorpXML(key, chr));
         },
         [](cEventHandler& relay, esi::Session& session, cEVEChar& chr, int32_t mode) {
             return PurgedAfter(relay, esiwallet::Orders(relay.MOs(), session, chr, mode));
         }},
        {0, "Assets - Personal", "Assets - Corporation", "frmMainHelper:MainCharAPIAsset->",
         " - Assets - Personal ...", " - Assets - Corporation ...",
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return relay.ALs().GetAssetListCharXML(key, chr);
         },
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return relay.ALs().GetAssetListCorpXML(key, chr);
         },
         [](cEventHandler& relay, esi::Session& session, cEVEChar& chr, int32_t mode) {
             return relay.ALs().GetAssetListESI(session, chr, mode);
         }},
    };
    return kinds;
}

// Flags 6 to 9 run before 5 and 4, so here too position and flag are separate. The four price
// steps allow a stop check just before their download; the two reference steps do not.
const std::vector<ReferenceStep>& ReferenceSteps() {
    static const std::vector<ReferenceStep> steps = {
        {6, "EVE Central", true,
         [] {
             // The object is made for this one call and asks for the connection at that moment, so
             // the static table never keeps an old one. Nothing is returned, so a caller can't
             // read the outcome from run itself.
             cEVEItemValues(App().DBCon, App().ValuationApi())
                 .CalculateIVFromEVECentral(nullptr, -1);
         }},
        {7, "EVE Marketdata", true,
         [] {
             cEVEItemValues(App().DBCon, App().ValuationApi())
                 .CalculateIVFromEVEMetrics(nullptr, -1);
         }},
        {8, "Market aggregates", true,
         [] {
             cEVEItemValues(App().DBCon, App().ValuationApi())
                 .CalculateIVFromMarketAggregates(nullptr, -1);
         }},
        {9, "ESI market prices", true,
         [] {
             cEVEItemValues(App().DBCon, App().ValuationApi())
                 .CalculateIVFromESIPrices(nullptr, -1);
         }},
        {5, "EVE API descriptions", false,
         [] { cEVERefTypes(App().DBCon, App().EVEApiBaseURL()).GetRefTypesXML(); }},
        {4, "(Player build) Outposts", false,
         [] { cEVEOutposts(App().DBCon, App().EVEApiBaseURL()).GetOutpostsXML(); }},
    };
    return steps;
}
