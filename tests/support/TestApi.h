// The settings of the remote peers a test hands to the transport, the cache,
// the importers and the price clients: those of the test's application with
// the price services' base URLs as its INI file has them now (the defaults
// when it runs without one), at another game API base URL when one is given.
#pragma once

#include "shell/ApiSettings.h"
#include "shell/Context.h"
#include "shell/cApplication.h"

#include <string>

inline ApiSettings TestApi() {
    return Ctx().app ? App().ValuationApi() : ApiSettings{};
}

inline ApiSettings TestApi(const std::string& eveApiBaseURL) {
    ApiSettings settings = TestApi();
    settings.eveApiBaseURL = eveApiBaseURL;
    return settings;
}
