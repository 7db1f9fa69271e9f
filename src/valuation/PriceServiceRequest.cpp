/*
 * Carries out one HTTP exchange for a price client and reduces its outcome to true with the
 * document's text, or false with a log entry. The request is configured and sent, then the status
 * is judged, and only a 200 answer has its content checked against the expected format. A 200
 * answer with unusable content raises an error inside the try block, which the function's own
 * catch logs like a failed connection. Nothing is kept between calls.
 */
#include "valuation/PriceServiceRequest.h"

#include "platform/RuntimeError.h"
#include "platform/http/Request.h"
#include "platform/xml/Document.h"
#include "shell/ApiSettings.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"

#include <nlohmann/json.hpp>

namespace {

// The number of the empty-page error: the object-error base.
constexpr long kEmptyPageError = -2147221504;

// Whether a JSON answer is well-formed and of the expected kind; why not, when it is not.
bool IsJsonOfFormat(const std::string& body, PriceServiceRequest::Format format, std::string& why) {
    const size_t first = body.find_first_not_of(" \t\r\n");
    const char opening = format == PriceServiceRequest::Format::JsonObject ? '{' : '[';
    // The opening character is tested first because well-formed JSON of the wrong kind, such as
    // "[1]" where an object is due, would pass the parser. The offset helps to recognise the page:
    // "\r\n<html>" gives "no JSON object at offset 2".
    if (first == std::string::npos || body[first] != opening) {
        why = first == std::string::npos
                  ? "no text"
                  : std::string("no JSON ") + (opening == '{' ? "object" : "array") +
                        " at offset " + std::to_string(first);
        return false;
    }
    // Catches an answer that starts correctly but is cut off, such as "{"34":{". accept only
    // validates, so it reports bad input by its result rather than by an exception.
    if (!nlohmann::json::accept(body)) {
        why = "not well-formed JSON";
        return false;
    }
    return true;
}

} // namespace

std::string AgentWithContact(const ApiSettings& settings) {
    return settings.userAgent + " (" + settings.contact + ")";
}

bool SendPriceServiceRequest(const PriceServiceRequest& r, const ApiSettings& settings,
                             const TimeOuts& timeOuts, std::string& xml,
                             PriceServiceHeaders* headers) {
    try {
        http::Request request;
        request.SetTimeouts(timeOuts.ResolveMs(), timeOuts.ConnectMs(), timeOuts.SendMs(),
                            timeOuts.ReceiveMs());
        // the receive time-out bounds the whole answer, as for the game API
        request.SetAnswerLimit(timeOuts.ReceiveMs());
        request.SetMaxAnswerSize(settings.MaxAnswerBytes());
        // The false asks for a synchronous exchange, which is why the status can be read directly
        // after Send.
        request.Open(r.method, r.url, false);
        const ProxySettings& proxy = settings.proxy;
        if (proxy.use != 0) {
            request.SetProxy(http::ProxyNamed, proxy.server, "");
            // Credentials are set only for a proxy that is in use and asks for them.
            if (proxy.authUse != 0) request.SetProxyCredentials(proxy.user, proxy.password);
        }
        request.SetRequestHeader("USER-AGENT",
                                 r.userAgent.empty() ? settings.userAgent : r.userAgent);
        if (!r.extraHeaderName.empty())
            request.SetRequestHeader(r.extraHeaderName, r.extraHeaderValue);
        if (!r.etag.empty()) request.SetRequestHeader("If-None-Match", r.etag);
        if (r.method == "POST") {
            request.SetRequestHeader("CONTENT-TYPE", "application/x-www-form-urlencoded");
            // The length is the body's size in bytes and must describe exactly what Send passes
            // on.
            request.SetRequestHeader("CONTENT-LENGTH", std::to_string(r.body.size()));
            request.Send(r.body);
        } else {
            request.Send();
        }
        const long status = request.Status();
        // Filled before the status is judged, so a caller that passes headers gets them for an
        // error status too.
        if (headers) {
            // A 304 counts as success only if this request sent an ETag; without one it ends as an
            // HTTP error below.
            headers->notModified = status == 304 && !r.etag.empty();
            headers->etag = request.GetResponseHeader("ETag");
            headers->expires = request.GetResponseHeader("Expires");
            headers->date = request.GetResponseHeader("Date");
            if (headers->notModified) {
                // The empty text tells the caller that no new document came and that the one
                // belonging to its ETag still holds.
                xml.clear();
                return true;
            }
        }
        // Every other status fails here, including other 2xx codes. It is logged on the spot and
        // returns without raising, so the catch below adds no second entry.
        if (status != 200) {
            const std::string statusLine = std::to_string(status) + ", " + request.StatusText();
            Log().WriteLog(logevent::XMLError, "HTTP Error: " + statusLine + "\r\nURL: " +
                                                   r.loggedURL + "\r\nParams: " + r.loggedParams);
            StatusMsg("HTTP Error: " + statusLine);
            return false;
        }
        if (r.format != PriceServiceRequest::Format::Xml) {
            std::string why;
            if (IsJsonOfFormat(request.ResponseText(), r.format, why)) {
                xml = request.ResponseText();
                return true;
            }
            Log().WriteLog(logevent::Trace, std::string("Answer of ") + r.loggedURL + " is no " +
                                                r.serviceName + " document: " + why);
            StatusMsg(std::string(r.serviceName) + " API Error: Server returned an empty page");
            // Raised to reach the catch below, which writes the error entry; the trace entry above
            // keeps the detailed reason. The caller's text is left as it was.
            throw RuntimeError(kEmptyPageError, r.traceName, r.emptyPageText);
        }
        const xml::Document& document = request.ResponseXML();
        const xml::Node root = document.DocumentElement();
        // The root is compared only when the request names one and the document has one. With
        // "evec_api" expected, an <html> page is of another kind, while an answer without a root
        // is left to the empty-text test.
        const bool otherKind = r.rootElement && !root.IsNull() && root.NodeName() != r.rootElement;
        // Unlike the JSON path, this overwrites the caller's text even when the answer is then
        // rejected.
        xml = otherKind ? std::string() : document.Xml();
        if (xml.empty()) {
            // beside the empty-page entry: a truncated answer is told from a page of another kind
            Log().WriteLog(logevent::Trace,
                           std::string("Answer of ") + r.loggedURL + " is no " + r.serviceName +
                               " document: " +
                               (otherKind ? "root element <" + root.NodeName() + ">"
                                          : "not XML at offset " +
                                                std::to_string(document.ParseErrorOffset()) + ": " +
                                                document.ParseErrorReason()));
            StatusMsg(std::string(r.serviceName) + " API Error: Server returned an empty page");
            throw RuntimeError(kEmptyPageError, r.traceName, r.emptyPageText);
        }
        return true;
    } catch (const std::exception& e) {
        // Errors of the exchange and the empty-page errors raised above both arrive here, and From
        // gives each a number and description for one form of log entry.
        const RuntimeError error = RuntimeError::From(e, r.traceName);
        Log().WriteLog(logevent::XMLError,
                       "Error: " + std::to_string(error.Number()) + ", " + error.Description());
        return false;
    }
}
