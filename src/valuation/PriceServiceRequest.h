// The HTTP exchange both price-service clients make: one synchronous request
// with the service's time-outs and the proxy settings, the answer's XML text
// on status 200, and the logging and status texts of every way it can fail.
#pragma once

#include <string>

struct ApiSettings;
struct TimeOuts;

struct PriceServiceRequest {
    const char* traceName;     // "cEVECentral:GetXML->"
    const char* serviceName;   // "EVE Central", in the status texts
    const char* emptyPageText; // the description of the empty-page error
    std::string method;        // "POST" sends body; "GET" sends none
    std::string url;           // with the query string for GET
    std::string body;
    // Logged with an HTTP error, as the caller passed them.
    std::string loggedURL, loggedParams;
    // The root element of the service's documents: a page of another kind (a
    // maintenance page) takes the empty-page path. None: any document.
    const char* rootElement = nullptr;
};

// True when the answer had status 200 and parsed as XML; xml then holds the
// parsed document written out again (not the raw bytes). Failures are logged
// (event 201) and shown in the status line; none reaches the caller. The
// proxy and agent come from settings, the time-outs are the service's.
bool SendPriceServiceRequest(const PriceServiceRequest& request, const ApiSettings& settings,
                             const TimeOuts& timeOuts, std::string& xml);
