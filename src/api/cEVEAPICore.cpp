#include "api/cEVEAPICore.h"

#include "api/VCodeMask.h"
#include "platform/Hooks.h"
#include "platform/RuntimeError.h"
#include "platform/http/Request.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr const char* kTrace = "cEVEAPICore:GetXML->";

// The longest stretch the window goes without processing its events while a
// request is outstanding; Pause and Exit are seen within it.
constexpr double kSliceSeconds = 0.1;

enum class WaitEnd { Complete, PeriodOver, Stopped };

// One waiting period of the given length: waits for the answer in short
// slices, letting pending events run and making the stop check between them.
// A time-out of 0 (or less) is no time-out: the period lasts until the answer
// is complete or Pause or Exit stops it.
WaitEnd WaitPeriod(http::Request& request, long ms) {
    using Clock = std::chrono::steady_clock;
    const bool endless = ms <= 0;
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(0L, ms));
    for (;;) {
        const double left =
            endless ? kSliceSeconds : std::chrono::duration<double>(end - Clock::now()).count();
        if (request.WaitForResponse(std::clamp(left, 0.0, kSliceSeconds))) return WaitEnd::Complete;
        if (!endless && Clock::now() >= end) return WaitEnd::PeriodOver;
        platform::Pump();
        if (StopRequested()) return WaitEnd::Stopped;
    }
}

// The API's error code read the lenient way: leading blanks, a sign, digits and
// a decimal fraction; anything else ends the number, no number at all is 0.
// Then a 32-bit integer (half to even); a larger value overflows.
int32_t LenientCode(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return 0;
    std::string number;
    if (text[i] == '+' || text[i] == '-') number += text[i++];
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        number += text[i++];
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            number += text[i++];
    }
    const double value = std::nearbyint(std::strtod(number.c_str(), nullptr));
    if (!(value >= INT32_MIN && value <= INT32_MAX))
        throw RuntimeError(errnum::Overflow, kTrace, "Overflow");
    return static_cast<int32_t>(value);
}

// Why a parsed answer is no game API document, empty when it is one: the
// parser's offset and message for text that is not XML, the root's name for
// a document of another kind.
std::string NotAnAPIDocument(const xml::Document& document) {
    if (document.ParseErrorCode() != 0)
        return "not XML at offset " + std::to_string(document.ParseErrorOffset()) + ": " +
               document.ParseErrorReason();
    const xml::Node root = document.DocumentElement();
    if (root.IsNull()) return "no root element";
    if (root.NodeName() != "eveapi") return "root element <" + root.NodeName() + ">";
    return {};
}

void LogFailure(const RuntimeError& e, int32_t apiCode) {
    std::string text = "Error: " + std::to_string(e.Number()) + ", ";
    if (e.Number() < cEVEAPICore::kObjectErrorBase)
        text += e.Description();
    else
        text += "EVE API Error: " + std::to_string(apiCode) + ", " + e.Description();
    Log().WriteLog(logevent::XMLError, text);
}

} // namespace

bool cEVEAPICore::GetXML(const std::string& URL, const std::string& Params, std::string& XML) {
    const std::string maskedParams = MaskVCode(Params);
    Log().Trace(kTrace, URL, maskedParams);
    errorCode_ = 0;
    errorText_.clear();
    cachedUntil_.clear();
    currentTime_.clear();
    bool result = false;
    try {
        const TimeOuts& timeOuts = settings_.apiTimeOuts;
        http::Request request;
        request.SetTimeouts(timeOuts.ResolveMs(), timeOuts.ConnectMs(), timeOuts.SendMs(),
                            timeOuts.ReceiveMs());
        // the receive time-out bounds the whole answer: a server that sends a
        // byte now and then cannot hold the request for its waiting periods
        request.SetAnswerLimit(timeOuts.ReceiveMs());
        request.SetMaxAnswerSize(settings_.MaxAnswerBytes());
        request.Open("POST", URL, true);
        const ProxySettings& proxy = settings_.proxy;
        if (proxy.use != 0) {
            request.SetProxy(http::ProxyNamed, proxy.server, "");
            if (proxy.authUse != 0) request.SetProxyCredentials(proxy.user, proxy.password);
        }
        const std::string& agent = settings_.userAgent;
        request.SetRequestHeader("USER-AGENT", agent);
        request.SetRequestHeader("CONTENT-TYPE", "application/x-www-form-urlencoded");
        request.SetRequestHeader("CONTENT-LENGTH", std::to_string(Params.size()));
        request.SetRequestHeader("X-Developer-Contact", settings_.contact);
        request.SetRequestHeader("X-Application-Info", agent);
        request.Send(Params);

        // Connect phase: no answer has started to arrive yet.
        for (int attempt = 1; request.ReadyState() <= http::Opened; ++attempt) {
            platform::Pump();
            if (StopRequested()) {
                request.Abort();
                return false;
            }
            if (WaitPeriod(request, timeOuts.ConnectMs()) == WaitEnd::Stopped) {
                request.Abort();
                return false;
            }
            if (attempt >= kAttempts) {
                if (request.ReadyState() <= http::Opened)
                    Log().WriteLog(logevent::XMLError, "Connect timed out: " + URL);
                break;
            }
        }

        // Receive phase: the answer is arriving but not complete.
        for (int attempt = 1; request.ReadyState() < http::Done; ++attempt) {
            platform::Pump();
            if (StopRequested()) {
                request.Abort();
                return false;
            }
            StatusMsg("Waiting for answer from " + URL + ", retry " + std::to_string(attempt));
            // the six periods share the receive time-out, the limit of the whole answer
            if (WaitPeriod(request, timeOuts.ReceiveMs() / kAttempts) == WaitEnd::Stopped) {
                request.Abort();
                return false;
            }
            if (attempt >= kAttempts) {
                if (request.ReadyState() < http::Done)
                    Log().WriteLog(logevent::XMLError, "Receive timed out: " + URL);
                break;
            }
        }

        // An unfinished request fails here, when its status is read.
        const long status = request.Status();
        if (status == 200) {
            const xml::Document& document = request.ResponseXML();
            // A well-formed page of another kind (a maintenance page) is no
            // answer either: it must not replace the stored copy.
            const std::string why = NotAnAPIDocument(document);
            XML = why.empty() ? document.Xml() : std::string();
            if (XML.empty()) {
                Log().WriteLog(logevent::Trace, "Answer of " + URL + " is no API document: " + why);
                StatusMsg("EVE API Error: Server returned empty page");
                throw RuntimeError(kObjectErrorBase, kTrace, "EVE API returned empty page.");
            }
            // read from the document already parsed: a full page is not parsed again
            const xml::Node error = document.SelectSingleNode("//eveapi/error");
            const int32_t code = LenientCode(error.Attribute("code").NodeValue());
            cachedUntil_ = document.SelectSingleNode("//eveapi/cachedUntil").Text();
            currentTime_ = document.SelectSingleNode("//eveapi/currentTime").Text();
            if (code > 0) {
                errorText_ = error.Text();
                errorCode_ = code;
                StatusMsg("EVE API Error: " + std::to_string(code) + ", " + errorText_);
                throw RuntimeError(kObjectErrorBase + code, kTrace, errorText_);
            }
            document_ = request.TakeResponseXML();
            result = true;
        } else {
            const std::string statusLine = std::to_string(status) + ", " + request.StatusText();
            Log().WriteLog(logevent::XMLError, "HTTP Error: " + statusLine + "\r\nURL: " + URL +
                                                   "\r\nParams: " + maskedParams);
            StatusMsg("HTTP Error: " + statusLine);
        }
    } catch (const RuntimeError& e) {
        LogFailure(e, errorCode_);
        result = false;
    } catch (const std::exception& e) {
        LogFailure(RuntimeError::From(e, kTrace), errorCode_);
        result = false;
    }
    return result;
}
