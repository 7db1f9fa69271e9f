#include "valuation/PriceServiceRequest.h"

#include "platform/RuntimeError.h"
#include "platform/http/Request.h"
#include "platform/xml/Document.h"
#include "shell/ApiSettings.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"

namespace {

// The number of the empty-page error: the object-error base.
constexpr long kEmptyPageError = -2147221504;

} // namespace

bool SendPriceServiceRequest(const PriceServiceRequest& r, const ApiSettings& settings,
                             const TimeOuts& timeOuts, std::string& xml) {
    try {
        http::Request request;
        request.SetTimeouts(timeOuts.ResolveMs(), timeOuts.ConnectMs(), timeOuts.SendMs(),
                            timeOuts.ReceiveMs());
        // the receive time-out bounds the whole answer, as for the game API
        request.SetAnswerLimit(timeOuts.ReceiveMs());
        request.Open(r.method, r.url, false);
        const ProxySettings& proxy = settings.proxy;
        if (proxy.use != 0) {
            request.SetProxy(http::ProxyNamed, proxy.server, "");
            if (proxy.authUse != 0) request.SetProxyCredentials(proxy.user, proxy.password);
        }
        request.SetRequestHeader("USER-AGENT", settings.userAgent);
        if (r.method == "POST") {
            request.SetRequestHeader("CONTENT-TYPE", "application/x-www-form-urlencoded");
            request.SetRequestHeader("CONTENT-LENGTH", std::to_string(r.body.size()));
            request.Send(r.body);
        } else {
            request.Send();
        }
        const long status = request.Status();
        if (status != 200) {
            const std::string statusLine = std::to_string(status) + ", " + request.StatusText();
            Log().WriteLog(logevent::XMLError, "HTTP Error: " + statusLine + "\r\nURL: " +
                                                   r.loggedURL + "\r\nParams: " + r.loggedParams);
            StatusMsg("HTTP Error: " + statusLine);
            return false;
        }
        const xml::Document& document = request.ResponseXML();
        const xml::Node root = document.DocumentElement();
        const bool otherKind = r.rootElement && !root.IsNull() && root.NodeName() != r.rootElement;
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
        const RuntimeError error = RuntimeError::From(e, r.traceName);
        Log().WriteLog(logevent::XMLError,
                       "Error: " + std::to_string(error.Number()) + ", " + error.Description());
        return false;
    }
}
