/*
 * Carries one request to ESI and reports its outcome as a Response, also when the transport
 * throws. Get and PostJson both end in Exchange, which asks the error limit first, sends, waits in
 * short slices and then feeds the limit headers of the answer back. The end of the hold in
 * ErrorLimit is the state that links one exchange to the next, and each Client keeps its own.
 */
#include "esi/Client.h"

#include "platform/Hooks.h"
#include "platform/RuntimeError.h"
#include "platform/http/Request.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace esi {

namespace {

// Length of one wait in Exchange: at 0.1 a Pause or Exit is looked for about ten times a second.
constexpr double kSliceSeconds = 0.1;

// Reads the leading number of a header value and ignores what follows it: "12abc" gives 12, while
// "abc" and an empty text give the fallback.
long WholeNumber(const std::string& text, long fallback) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() ? fallback : value;
}

} // namespace

// The trailing zone name is not parsed and no zone conversion takes place, so the UTC fields of
// the header come out unchanged. strptime counts years from 1900 and months from 0, hence the
// additions: November 1994 arrives as 94 and 10 and is written as 1994-11.
std::string HttpDateToUtcText(const std::string& httpDate) {
    std::tm tm{};
    const char* end = strptime(httpDate.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
    if (!end) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The hold runs out by the clock alone; nothing has to clear blockedUntil_, and its initial zero
// date lies in the past.
bool ErrorLimit::Blocked() const {
    return platform::Now() < blockedUntil_;
}

// An answer without the remain header leaves the limit as it was, and an unreadable count falls
// back to kLowestRemain, which does not block. With 9 errors remaining and a reset of 25, requests
// are held for 25 seconds; with 10 remaining they go on.
void ErrorLimit::Seen(const std::string& remain, const std::string& reset) {
    if (remain.empty()) return;
    if (WholeNumber(remain, kLowestRemain) < kLowestRemain) {
        const long seconds = std::max(1L, WholeNumber(reset, kDefaultWaitSeconds));
        const DateTime until = platform::Now().AddSeconds(static_cast<double>(seconds));
        // The end only ever moves later, so a shorter reset time cannot cut short a hold that is
        // already running.
        if (blockedUntil_ < until) blockedUntil_ = until;
    }
}

void ErrorLimit::HoldFor(const std::string& retryAfter) {
    // At least one second even for "0" or a negative number; a missing or unreadable value, such
    // as a Retry-After given as a date, means 60.
    const long seconds = std::max(1L, WholeNumber(retryAfter, kDefaultWaitSeconds));
    const DateTime until = platform::Now().AddSeconds(static_cast<double>(seconds));
    if (blockedUntil_ < until) blockedUntil_ = until;
}

Response Client::Get(const std::string& pathAndQuery, const std::string& token,
                     const std::string& etag) {
    return Exchange("GET", pathAndQuery, token, etag, std::string());
}

Response Client::PostJson(const std::string& path, const std::string& body) {
    return Exchange("POST", path, std::string(), std::string(), body);
}

Response Client::Exchange(const std::string& method, const std::string& pathAndQuery,
                          const std::string& token, const std::string& etag,
                          const std::string& body) {
    Response out;
    const std::string url = URL(pathAndQuery);
    // Refused before anything is sent; this early return also skips the log line at the end, so a
    // long hold does not write one entry per request.
    if (limit_.Blocked()) {
        out.result = Result::Limited;
        out.error = "ESI error limit: no requests until " + limit_.BlockedUntil().Format();
        return out;
    }
    try {
        http::Request request;
        request.SetTimeouts(0, settings_.connectSeconds * 1000, settings_.receiveSeconds * 1000,
                            settings_.receiveSeconds * 1000);
        // a request that carries a token never goes anywhere but where it was sent
        request.SetFollowRedirects(false);
        request.Open(method, url, true);
        if (settings_.useProxy) {
            request.SetProxy(http::ProxyNamed, settings_.proxyServer, "");
            if (settings_.proxyCredentials)
                request.SetProxyCredentials(settings_.proxyUser, settings_.proxyPassword);
        }
        request.SetRequestHeader("User-Agent",
                                 settings_.userAgent + " (" + settings_.contact + ")");
        request.SetRequestHeader("X-Compatibility-Date", settings_.compatibilityDate);
        request.SetRequestHeader("Accept", "application/json");
        if (!token.empty()) request.SetRequestHeader("Authorization", "Bearer " + token);
        if (!etag.empty()) request.SetRequestHeader("If-None-Match", etag);
        if (method == "POST") request.SetRequestHeader("Content-Type", "application/json");
        request.Send(body);
        // Between slices the program's pending work is pumped, so a Pause or Exit can take effect
        // while the server is still silent.
        while (!request.WaitForResponse(kSliceSeconds)) {
            platform::Pump();
            if (StopRequested()) {
                request.Abort();
                out.result = Result::Stopped;
                return out;
            }
        }
        out.status = request.Status();
        // Read before the status is looked at, because successful answers carry the count as well
        // and can start a hold for the requests after them.
        limit_.Seen(request.GetResponseHeader("X-ESI-Error-Limit-Remain"),
                    request.GetResponseHeader("X-ESI-Error-Limit-Reset"));
        out.etag = request.GetResponseHeader("ETag");
        out.lastModified = request.GetResponseHeader("Last-Modified");
        out.expiresUtc = HttpDateToUtcText(request.GetResponseHeader("Expires"));
        out.dateUtc = HttpDateToUtcText(request.GetResponseHeader("Date"));
        // A missing, unreadable or zero page count becomes 1, so callers can rely on at least one
        // page.
        out.pages = static_cast<int32_t>(
            std::max(1L, WholeNumber(request.GetResponseHeader("X-Pages"), 1)));
        switch (out.status) {
        case 200:
            out.result = Result::Ok;
            out.body = request.TakeResponseText();
            break;
        case 304:
            out.result = Result::NotModified;
            break;
        case 403:
            out.result = Result::Forbidden;
            out.error = "403 Forbidden";
            break;
        case 404:
            out.result = Result::NotFound;
            out.error = "404 Not Found";
            break;
        case 420:
        case 429:
            // Adds to whatever Seen has just set: the later of the two ends stays in force.
            limit_.HoldFor(request.GetResponseHeader("Retry-After"));
            out.result = Result::Limited;
            out.error = std::to_string(out.status) + " error limit: no requests until " +
                        limit_.BlockedUntil().Format();
            break;
        default:
            out.result = Result::Failed;
            out.error = out.status >= 300 && out.status < 400
                            ? "redirect not followed (" + std::to_string(out.status) + ")"
                            : "HTTP status " + std::to_string(out.status);
            break;
        }
    } catch (const std::exception& e) {
        out.result = Result::Failed;
        out.error = RuntimeError::From(e, "Tarnfetch").Description();
    }
    // Stopped is the user's own doing and NotModified a normal answer, so neither is logged as an
    // error. The token travels in a header and is therefore not part of the logged URL.
    if (out.result != Result::Ok && out.result != Result::NotModified &&
        out.result != Result::Stopped)
        Log().WriteLog(logevent::XMLError, "ESI " + method + " " + url + ": " + out.error);
    return out;
}

} // namespace esi
