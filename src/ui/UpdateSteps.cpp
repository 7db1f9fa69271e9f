#include "ui/UpdateSteps.h"

#include "accounts/cEVEOutposts.h"
#include "accounts/cEVERefTypes.h"
#include "shell/Context.h"
#include "shell/cApplication.h"
#include "ui/cEventHandler.h"
#include "valuation/cEVEItemValues.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

const std::vector<UpdateKind>& UpdateKinds() {
    // Market orders (flag 3) and assets (0) follow, in that order.
    static const std::vector<UpdateKind> kinds = {
        {1, "Wallet transactions - Personal", "Wallet transactions - Corporation",
         "frmMainHelper:MainCharAPIWalletTransaction->", " - Wallet transaction - Personal ...",
         " - Wallet transaction - Corporation ...",
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return relay.WTs().GetWalletTransactionCharXML(key, chr);
         },
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return relay.WTs().GetWalletTransactionCorpXML(key, chr);
         }},
        {2, "Wallet journal - Personal", "Wallet journal - Corporation",
         "frmMainHelper:MainCharAPIWalletJournal->", " - Wallet journal - Personal ...",
         " - Wallet journal - Corporation ...",
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return relay.WJs().GetWalletJournalCharXML(key, chr);
         },
         [](cEventHandler& relay, const cEVEAPIKey* key, cEVEChar& chr) {
             return relay.WJs().GetWalletJournalCorpXML(key, chr);
         }},
    };
    return kinds;
}

const std::vector<ReferenceStep>& ReferenceSteps() {
    static const std::vector<ReferenceStep> steps = {
        {6, "EVE Central", true,
         [] { cEVEItemValues(App().DBCon).CalculateIVFromEVECentral(nullptr, -1); }},
        {7, "EVE Marketdata", true,
         [] { cEVEItemValues(App().DBCon).CalculateIVFromEVEMetrics(nullptr, -1); }},
        {5, "EVE API descriptions", false,
         [] { cEVERefTypes(App().DBCon, App().EVEApiBaseURL()).GetRefTypesXML(); }},
        {4, "(Player build) Outposts", false,
         [] { cEVEOutposts(App().DBCon, App().EVEApiBaseURL()).GetOutpostsXML(); }},
    };
    return steps;
}
