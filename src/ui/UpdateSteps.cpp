#include "ui/UpdateSteps.h"

#include "accounts/cEVEOutposts.h"
#include "accounts/cEVERefTypes.h"
#include "assets/cEVEAssets.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/cApplication.h"
#include "ui/cEventHandler.h"
#include "wallet/cEVEMarketOrders.h"

namespace {

// Stored orders that ran out longer ago than this go after each successful
// order download.
constexpr double kOrderKeepDays = 90;

bool PurgedAfter(cEventHandler& relay, bool downloaded) {
    if (downloaded) relay.MOs().DeleteMOByValidDate(platform::Now().AddDays(-kOrderKeepDays));
    return downloaded;
}

} // namespace

const std::vector<UpdateKind>& UpdateKinds() {
    // Wallet transactions (flag 1) and wallet journal (2) come first, with
    // their import collections.
    static const std::vector<UpdateKind> kinds = {
        {3, "Market orders - Personal", "Market orders - Corporation",
         "frmMainHelper:MainCharAPIMarketOrder->", " - Market orders - Personal ...",
         " - Market orders - Corporation ...",
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return PurgedAfter(relay, relay.MOs().GetMarketOrdersCharXML(key, chr));
         },
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return PurgedAfter(relay, relay.MOs().GetMarketOrdersCorpXML(key, chr));
         }},
        {0, "Assets - Personal", "Assets - Corporation", "frmMainHelper:MainCharAPIAsset->",
         " - Assets - Personal ...", " - Assets - Corporation ...",
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return relay.ALs().GetAssetListCharXML(key, chr);
         },
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return relay.ALs().GetAssetListCorpXML(key, chr);
         }},
    };
    return kinds;
}

const std::vector<ReferenceStep>& ReferenceSteps() {
    // EVE Central (flag 6) and EVE Marketdata (7) come first, each with a stop
    // check before its run, when the price services join.
    static const std::vector<ReferenceStep> steps = {
        {5, "EVE API descriptions", false,
         [] { cEVERefTypes(App().DBCon, App().EVEApiBaseURL()).GetRefTypesXML(); }},
        {4, "(Player build) Outposts", false,
         [] { cEVEOutposts(App().DBCon, App().EVEApiBaseURL()).GetOutpostsXML(); }},
    };
    return steps;
}
