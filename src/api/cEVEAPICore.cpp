#include "api/cEVEAPICore.h"

#include "api/VCodeMask.h"
#include "platform/Hooks.h"
#include "platform/RuntimeError.h"
#include "platform/http/Request.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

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

// What the transport reads of an answer, taken from its text as received in
// one streaming pass, so that no document tree of a large answer is built:
// the texts of the first error, cachedUntil and currentTime below an eveapi
// element (as the paths //eveapi/error and so on find them, whitespace-only
// text left out as the tree leaves it out) and the error's code attribute.
// Read only a UTF-8 text without a DOCTYPE that is well-formed and whose
// root is <eveapi>; anything else is for the document tree to judge.
class AnswerScan {
public:
    enum Field { Error, CachedUntil, CurrentTime, kFields };

    // True when the text is such an answer; the fields are read then.
    bool Read(std::string_view text) {
        std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
            XML_ParserCreate("UTF-8"), &XML_ParserFree);
        if (!parser) return false;
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &OnStart, &OnEnd);
        XML_SetCharacterDataHandler(parser_, &OnText);
        XML_SetCdataSectionHandler(parser_, &OnCdataStart, &OnCdataEnd);
        XML_SetCommentHandler(parser_, &OnComment);
        XML_SetProcessingInstructionHandler(parser_, &OnInstruction);
        XML_SetStartDoctypeDeclHandler(parser_, &OnDoctype);
        // in pieces: a length is an int for expat
        constexpr size_t kPiece = size_t{1} << 26;
        for (size_t at = 0;;) {
            const size_t n = std::min(kPiece, text.size() - at);
            const bool last = at + n == text.size();
            if (XML_Parse(parser_, text.data() + at, static_cast<int>(n), last) != XML_STATUS_OK)
                return false;
            at += n;
            if (last) break;
        }
        return rootIsAnswer_;
    }
    const std::string& Text(Field f) const { return text_[f]; }
    const std::string& ErrorCode() const { return errorCode_; }

private:
    static AnswerScan& Of(void* user) { return *static_cast<AnswerScan*>(user); }

    // A run of text ends at every piece of markup; blanks alone make no text.
    void EndRun() {
        if (capture_ != kFields && run_.find_first_not_of(" \t\r\n") != std::string::npos)
            text_[capture_] += run_;
        run_.clear();
    }
    static void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
        AnswerScan& s = Of(user);
        s.EndRun();
        const bool isAnswer = std::strcmp(name, "eveapi") == 0;
        if (s.parents_.empty()) s.rootIsAnswer_ = isAnswer;
        if (s.capture_ == kFields && !s.parents_.empty() && s.parents_.back()) {
            for (int f = 0; f < kFields; ++f)
                if (!s.found_[f] && std::strcmp(name, kNames[f]) == 0) {
                    s.found_[f] = true;
                    s.capture_ = static_cast<Field>(f);
                    s.captureDepth_ = s.parents_.size();
                    if (f == Error)
                        for (const XML_Char** a = attributes; *a; a += 2)
                            if (std::strcmp(a[0], "code") == 0) {
                                s.errorCode_ = a[1];
                                break;
                            }
                }
        }
        s.parents_.push_back(isAnswer);
    }
    static void XMLCALL OnEnd(void* user, const XML_Char*) {
        AnswerScan& s = Of(user);
        s.EndRun();
        s.parents_.pop_back();
        if (s.capture_ != kFields && s.parents_.size() == s.captureDepth_) s.capture_ = kFields;
    }
    static void XMLCALL OnText(void* user, const XML_Char* text, int n) {
        AnswerScan& s = Of(user);
        if (s.capture_ != kFields) s.run_.append(text, static_cast<size_t>(n));
    }
    static void XMLCALL OnCdataStart(void* user) { Of(user).EndRun(); }
    // a CDATA section is kept whatever it holds
    static void XMLCALL OnCdataEnd(void* user) {
        AnswerScan& s = Of(user);
        if (s.capture_ != kFields) s.text_[s.capture_] += s.run_;
        s.run_.clear();
    }
    static void XMLCALL OnComment(void* user, const XML_Char*) { Of(user).EndRun(); }
    static void XMLCALL OnInstruction(void* user, const XML_Char*, const XML_Char*) {
        Of(user).EndRun();
    }
    static void XMLCALL OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*,
                                  int) {
        XML_StopParser(Of(user).parser_, XML_FALSE);
    }

    static constexpr const char* kNames[kFields] = {"error", "cachedUntil", "currentTime"};
    XML_Parser parser_ = nullptr;
    std::vector<bool> parents_; // per open element: whether it is an eveapi element
    bool rootIsAnswer_ = false;
    bool found_[kFields] = {};
    Field capture_ = kFields;
    size_t captureDepth_ = 0;
    std::string run_;
    std::string text_[kFields];
    std::string errorCode_;
};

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
    document_ = xml::Document();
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
            // the usual answer is read in one streaming pass and kept as received
            AnswerScan scan;
            std::string code, errorText, cachedUntil, currentTime;
            if (scan.Read(request.ResponseText())) {
                XML = request.TakeResponseText();
                code = scan.ErrorCode();
                errorText = scan.Text(AnswerScan::Error);
                cachedUntil = scan.Text(AnswerScan::CachedUntil);
                currentTime = scan.Text(AnswerScan::CurrentTime);
            } else {
                const xml::Document& document = request.ResponseXML();
                // A well-formed page of another kind (a maintenance page) is no
                // answer either: it must not replace the stored copy.
                const std::string why = NotAnAPIDocument(document);
                XML = why.empty() ? document.Xml() : std::string();
                if (XML.empty()) {
                    Log().WriteLog(logevent::Trace,
                                   "Answer of " + URL + " is no API document: " + why);
                    StatusMsg("EVE API Error: Server returned empty page");
                    throw RuntimeError(kObjectErrorBase, kTrace, "EVE API returned empty page.");
                }
                // read from the document already parsed: a full page is not parsed again
                const xml::Node error = document.SelectSingleNode("//eveapi/error");
                code = error.Attribute("code").NodeValue();
                errorText = error.Text();
                cachedUntil = document.SelectSingleNode("//eveapi/cachedUntil").Text();
                currentTime = document.SelectSingleNode("//eveapi/currentTime").Text();
                document_ = request.TakeResponseXML();
            }
            const int32_t apiCode = LenientCode(code);
            cachedUntil_ = std::move(cachedUntil);
            currentTime_ = std::move(currentTime);
            if (apiCode > 0) {
                errorCode_ = apiCode;
                errorText_ = std::move(errorText);
                document_ = xml::Document();
                StatusMsg("EVE API Error: " + std::to_string(apiCode) + ", " + errorText_);
                throw RuntimeError(kObjectErrorBase + apiCode, kTrace, errorText_);
            }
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
