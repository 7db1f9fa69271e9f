#include "ui/UpdateSteps.h"

#include "accounts/cEVEOutposts.h"
#include "accounts/cEVERefTypes.h"
#include "shell/Context.h"
#include "shell/cApplication.h"

const std::vector<UpdateKind>& UpdateKinds() {
    // Wallet transactions (flag 1), wallet journal (2), market orders (3) and
    // assets (0) come here, in that order, with their import collections.
    static const std::vector<UpdateKind> kinds = {};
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
