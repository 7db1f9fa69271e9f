// The HTTP exchange every price-service client makes: one synchronous request
// with the service's time-outs and the proxy settings, the answer's document
// text on status 200, and the logging and status texts of every way it can fail.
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

    // The kind of document the service answers. A JSON service's answer must
    // be well-formed JSON whose top level is an object or an array; anything
    // else (an HTML page, a cut-off answer) takes the empty-page path.
    enum class Format { Xml, JsonObject, JsonArray };
    Format format = Format::Xml;
    // Sent as the User-Agent; empty: the program's name and version.
    std::string userAgent = "";
    // Further request headers.
    std::string extraHeaderName = "", extraHeaderValue = "";
    // Sent as If-None-Match when not empty; a 304 then counts as an answer.
    std::string etag = "";
};

// The User-Agent of the live price sources: the program's name and version
// and the developers' contact address, as their operators ask.
std::string AgentWithContact(const ApiSettings& settings);

// The caching headers of an answer, as the server wrote them.
struct PriceServiceHeaders {
    bool notModified = false; // status 304 to the request's ETag
    std::string etag, expires, date;
};

// True when the answer had status 200 and held a document of the request's
// format, or (with an ETag sent) status 304. text then holds the document: for
// XML the parsed document written out again (not the raw bytes), for JSON the
// body as it came; nothing for a 304. Failures are logged (event 201) and shown
// in the status line; none reaches the caller. The proxy and agent come
// from settings, the time-outs are the service's.
bool SendPriceServiceRequest(const PriceServiceRequest& request, const ApiSettings& settings,
                             const TimeOuts& timeOuts, std::string& text,
                             PriceServiceHeaders* headers = nullptr);
