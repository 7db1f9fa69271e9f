#include "ui/UpdateSteps.h"

#include "accounts/cEVEOutposts.h"
#include "accounts/cEVERefTypes.h"
#include "shell/Context.h"
#include "shell/cApplication.h"
#include "valuation/cEVEItemValues.h"

const std::vector<UpdateKind>& UpdateKinds() {
    // Wallet transactions (flag 1), wallet journal (2), market orders (3) and
    // assets (0) come here, in that order, with their import collections.
    static const std::vector<UpdateKind> kinds = {};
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
