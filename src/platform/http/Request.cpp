/*
 * Runs an HTTP request over libcurl's multi interface, blocking or polled, with time limits kept
 * here rather than by curl. Open clears the previous transfer, Send copies the body and has
 * State::Start build fresh handles, and State::Step then moves the transfer on; there is no
 * thread, so an asynchronous request advances only while ReadyState or WaitForResponse is called.
 * The curl callbacks write status, headers, body and current phase into State, and Step turns the
 * end of the transfer into either done or a stored failure. Same-origin redirects restart the
 * transfer inside Step. The answer can be read only once done is set; before that the getters
 * throw.
 */
#include "platform/http/Request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kSource = "http::Request";

// curl must be initialised once per process before any handle exists.
void GlobalInit() {
    // A function-local static runs its initialiser once, even with several threads arriving
    // together. A failure is remembered too, so every later call throws again without a new
    // attempt.
    static const bool ok = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    if (!ok)
        throw RuntimeError(errnum::HttpInternalError, kSource,
                           "The HTTP client could not be initialised");
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Compares ASCII names such as header names without regard to case. The lengths are compared
// first, which keeps both indexes in range, and the casts matter because tolower is undefined for
// negative char values.
bool IEquals(const std::string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Takes the host by value because it is changed while testing: lower-cased, then stripped of the
// trailing dots of a fully qualified name. "Host.Invalid." matches, "myinvalid" does not, since
// the dot before the label is part of the comparison.
bool EndsWithInvalidTld(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    const std::string tld = ".invalid";
    return host == "invalid" || (host.size() > tld.size() &&
                                 host.compare(host.size() - tld.size(), tld.size(), tld) == 0);
}

// The host part of a URL or of a "host:port" proxy text, as curl would read it.
std::string HostOf(const std::string& text, bool isProxy) {
    CURLU* u = curl_url();
    if (!u) return std::string();
    std::string target = text;
    if (isProxy && target.find("://") == std::string::npos) target = "http://" + target;
    std::string host;
    if (curl_url_set(u, CURLUPART_URL, target.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) host = h;
        // curl allocates the returned part, so it is freed here after being copied; curl_free
        // accepts null when nothing was returned.
        curl_free(h);
    }
    curl_url_cleanup(u);
    return host;
}

// "scheme://host:port" of a URL, the port written out also when it is the
// scheme's default; empty when the text is no URL.
std::string OriginOf(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return std::string();
    std::string origin;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        // All three start as null because the chain of calls below stops at the first failure, and
        // the frees after it run in either case.
        char *scheme = nullptr, *host = nullptr, *port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            std::string h = host;
            std::transform(h.begin(), h.end(), h.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            origin = std::string(scheme) + "://" + h + ":" + port;
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return origin;
}

// A URL for the log: without its query, which may carry a secret.
std::string WithoutQuery(const std::string& url) {
    return url.substr(0, url.find_first_of("?#"));
}

// Other 3xx codes, such as 300 and 304, are left out and reach the caller as ordinary answers.
bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Redirects followed at most in one request.
constexpr int kMostRedirects = 10;

} // namespace

// Everything a request holds, in three groups: settings that outlive a transfer, the curl handles
// with what they read from, and the outcome. curl is given this object's address for its
// callbacks, so it must not move while a transfer exists.
struct Request::State {
    // settings
    long resolveMs = 0, connectMs = 60000, sendMs = 30000, receiveMs = 30000;
    // Limit on the whole answer, counted from its first sign of arrival; 0 means none. Unlike
    // receiveMs it is not renewed when data comes in.
    long answerLimitMs = 0;
    // Largest body accepted, in bytes; 0 means no limit.
    long long maxAnswerBytes = 0;
    // Set by OnWrite when it stops the transfer, so that FromCurl can tell an oversized answer
    // from another write error.
    bool tooLarge = false;
    // Set once by Enter at the first entry into the receive phase and valid only while receiving
    // is true. Start leaves both alone, so the answer limit keeps running across redirects.
    Clock::time_point receiveStart;
    bool receiving = false;
    std::string method, url;
    bool async = true;
    bool opened = false;
    int proxyMode = ProxyDefault;
    std::string proxyServer, proxyBypass, proxyUser, proxyPassword;
    bool proxyCredentials = false;
    bool followRedirects = true;
    // Redirects followed since Send, which sets it back to 0; Start must not, or the bound on
    // redirects would never be reached.
    int redirects = 0;
    std::vector<std::pair<std::string, std::string>> headers;

    // the transfer
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, EasyDeleter> easy;
    // curl keeps a pointer to this list instead of copying it, so it has to live as long as the
    // easy handle uses it.
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    // Own copy of the body, since OnRead hands it out piece by piece after Send may have returned.
    // bodyOffset is the next byte to send and stays within the body's size.
    std::string body;
    std::size_t bodyOffset = 0;
    bool sent = false;
    // Worked out by Start before the transfer begins and read by OnResolverStart, which makes
    // curl's name lookup fail when it is true.
    bool refuseResolve = false;
    // curl writes its detailed error text here during the transfer; Fail appends it to the
    // message. It must be emptied before each start so that no older text is shown.
    char errbuf[CURL_ERROR_SIZE] = {};

    // The order of the values counts: Enter compares them and ignores a step back to an earlier
    // phase.
    enum class Phase { Resolve, Connect, Send, Receive };
    Phase phase = Phase::Resolve;
    Clock::time_point phaseStart;
    curl_off_t uploaded = 0;

    // the outcome
    int readyState = Uninitialized;
    // The transfer ended with a usable answer. Step does nothing more once done, failure or
    // aborted is set.
    bool done = false;
    bool aborted = false;
    // An error is kept here instead of being thrown from Step, and ThrowIfUnusable throws it when
    // the caller next waits or reads the answer.
    std::optional<RuntimeError> failure;
    long status = 0;
    std::string statusText;
    // Kept in order of arrival, with repeated names as separate entries.
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    std::string response;
    // Parsed from response on first request and cached; it must be dropped whenever response is
    // replaced or given away.
    mutable std::optional<xml::Document> responseXml;

    // Moves to a later phase; progress within the send or receive phase
    // restarts its clock, since those limits bound the time without progress.
    void Enter(Phase p) {
        // The clock is read once, so receiveStart and phaseStart are equal when the receive phase
        // begins.
        const Clock::time_point now = Clock::now();
        if (p == Phase::Receive && !receiving) {
            receiving = true;
            receiveStart = now;
        }
        if (p < phase) return;
        // Re-entering Connect leaves its clock alone, so connectMs covers all connection attempts
        // together. Re-entering Receive restarts it: with receiveMs at 30000, data arriving after
        // 20 s allows another 30 s of silence.
        if (p > phase || p == Phase::Send || p == Phase::Receive) {
            phase = p;
            phaseStart = now;
        }
    }
    // Reads the settings afresh at each call, so a limit changed during a transfer applies from
    // the next look. 0 means the phase is not limited.
    long PhaseLimitMs() const {
        switch (phase) {
        case Phase::Resolve:
            return resolveMs;
        case Phase::Connect:
            return connectMs;
        case Phase::Send:
            return sendMs;
        case Phase::Receive:
            return receiveMs;
        }
        return 0;
    }
    const char* PhaseName() const {
        switch (phase) {
        case Phase::Resolve:
            return "resolving the server name";
        case Phase::Connect:
            return "connecting to the server";
        case Phase::Send:
            return "sending the request";
        case Phase::Receive:
            return "waiting for the answer";
        }
        return "";
    }

    // Brings transfer and outcome back to their starting values but keeps settings, method, url,
    // request headers and opened. The easy handle leaves the multi handle before either is freed,
    // and the header list goes only after the easy handle that points to it.
    void ResetTransfer() {
        if (multi && easy) curl_multi_remove_handle(multi.get(), easy.get());
        easy.reset();
        multi.reset();
        headerList.reset();
        body.clear();
        bodyOffset = 0;
        sent = false;
        refuseResolve = false;
        receiving = false;
        tooLarge = false;
        errbuf[0] = '\0';
        phase = Phase::Resolve;
        uploaded = 0;
        readyState = Uninitialized;
        done = false;
        aborted = false;
        failure.reset();
        status = 0;
        statusText.clear();
        responseHeaders.clear();
        response.clear();
        responseXml.reset();
    }

    bool ProxyInUse() const { return proxyMode == ProxyNamed && !proxyServer.empty(); }

    // Adds curl's own detail in brackets when there is one, giving "The URL is invalid (detail)".
    RuntimeError Fail(long number, const std::string& text) const {
        std::string d = text;
        if (errbuf[0]) d += std::string(" (") + errbuf + ")";
        return RuntimeError(number, kSource, d);
    }

    // Maps a curl result to the error numbers callers see. It has to run before the easy handle is
    // released, because the proxy's CONNECT status is read from it.
    RuntimeError FromCurl(CURLcode rc) const {
        const bool viaProxy = ProxyInUse();
        long connectCode = 0;
        if (easy) curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
        // Tested before the result code, since a transfer stopped by OnWrite is reported by curl
        // as a general write error. CURLE_FILESIZE_EXCEEDED is the other route: the announced
        // length was already over the limit.
        if (tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            // Whole megabytes are shown as such: 8388608 gives "8 MB", while 1500000 gives
            // "1500000 bytes".
            const std::string most = maxAnswerBytes % (1 << 20) == 0
                                         ? std::to_string(maxAnswerBytes >> 20) + " MB"
                                         : std::to_string(maxAnswerBytes) + " bytes";
            return RuntimeError(errnum::HttpInvalidResponse, kSource,
                                "The answer is larger than " + most +
                                    ", the most that is accepted");
        }
        switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return Fail(errnum::HttpNameNotResolved,
                        "The server name or address could not be resolved");
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Fail(errnum::HttpProxyFailure, "The proxy server name could not be resolved");
        case CURLE_COULDNT_CONNECT:
            // with a named proxy and no bypass list every connection goes to the proxy
            if (viaProxy && proxyBypass.empty())
                return Fail(errnum::HttpProxyFailure,
                            "A connection with the proxy server could not be established");
            return Fail(errnum::HttpCannotConnect,
                        "A connection with the server could not be established");
        case CURLE_PROXY:
            return Fail(errnum::HttpProxyFailure, "The proxy server refused the request");
        case CURLE_OPERATION_TIMEDOUT:
            return Fail(errnum::HttpTimeout, "The operation timed out");
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            // A CONNECT status of 300 or more, such as 407, means the proxy answered but opened no
            // tunnel, so the error belongs to the proxy and not to the server.
            if (viaProxy && connectCode >= 300)
                return Fail(errnum::HttpProxyFailure,
                            "The proxy server refused the connection (status " +
                                std::to_string(connectCode) + ")");
            return Fail(errnum::HttpConnectionError,
                        "The connection with the server was terminated abnormally");
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return Fail(errnum::HttpConnectionError,
                        "The connection with the server was terminated abnormally");
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return Fail(errnum::HttpInvalidResponse,
                        "The server returned an invalid or unrecognized response");
        case CURLE_UNSUPPORTED_PROTOCOL:
            return Fail(errnum::HttpUnrecognizedScheme,
                        "The URL specified a scheme other than \"http:\" or \"https:\"");
        case CURLE_URL_MALFORMAT:
            return Fail(errnum::HttpInvalidUrl, "The URL is invalid");
        case CURLE_TOO_MANY_REDIRECTS:
            return Fail(errnum::HttpRedirectFailed, "The redirection failed");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return Fail(errnum::HttpSecureFailure,
                        "A security error occurred: the secure connection to the server could "
                        "not be verified");
        case CURLE_ABORTED_BY_CALLBACK:
            return Fail(errnum::HttpOperationCancelled, "The operation was cancelled");
        default:
            return Fail(errnum::HttpInternalError,
                        std::string("The HTTP request failed: ") + curl_easy_strerror(rc));
        }
    }

    // One round of work without waiting: moves the transfer on, takes its
    // result when it ended and enforces the limit of the current phase.
    void Step() {
        if (!multi || done || failure || aborted) return;
        int running = 0;
        // The callbacks run inside this call, so status, headers, body and phase are up to date
        // when it returns.
        CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) {
            Finish(RuntimeError(errnum::HttpInternalError, kSource,
                                std::string("The HTTP client failed: ") + curl_multi_strerror(mc)));
            return;
        }
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multi.get(), &queued)) {
            if (m->msg != CURLMSG_DONE) continue;
            if (m->data.result == CURLE_OK) {
                // When FollowRedirect returns true it may have replaced both handles, and the
                // message m belonged to the old ones. Nothing after it may touch m, hence the
                // immediate return.
                if (followRedirects && IsRedirect(status) && FollowRedirect()) return;
                done = true;
                readyState = Done;
                curl_multi_remove_handle(multi.get(), easy.get());
                return;
            }
            Finish(FromCurl(m->data.result));
            return;
        }
        long limit = PhaseLimitMs();
        // a server that sent nothing at all is waited for, whichever of the
        // two limits ends first when both are equal
        const bool nothingCame = response.empty() && responseHeaders.empty();
        // Finished messages are handled before the limits, so an answer that completed in this
        // round is not turned into a timeout.
        if ((limit > 0 && Clock::now() - phaseStart >= std::chrono::milliseconds(limit)) ||
            (nothingCame && AnswerOverdue())) {
            Finish(RuntimeError(errnum::HttpTimeout, kSource,
                                std::string("The operation timed out while ") + PhaseName()));
        } else if (AnswerOverdue()) {
            Finish(RuntimeError(errnum::HttpTimeout, kSource,
                                "The operation timed out: the answer took longer than " +
                                    (answerLimitMs % 1000 == 0
                                         ? std::to_string(answerLimitMs / 1000) + " seconds"
                                         : std::to_string(answerLimitMs) + " ms")));
        }
    }

    // A redirect to the same scheme, host and port is followed by a new
    // transfer (true); one to another host or scheme, or from https to http,
    // never is, since a request's body and headers may carry a secret: the
    // request fails (true as well). False: no target, the 3xx is the answer.
    bool FollowRedirect() {
        char* location = nullptr;
        // curl gives the absolute URL it would have gone to, also when the Location header was
        // relative.
        curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &location);
        if (!location) return false;
        // The text belongs to the easy handle, which Start destroys, so it is copied first.
        const std::string target = location;
        const std::string from = OriginOf(url), to = OriginOf(target);
        // An own URL without a readable origin is refused explicitly; otherwise two empty origins
        // would count as equal. An unreadable target is caught by the comparison.
        if (from.empty() || to != from) {
            Finish(RuntimeError(errnum::HttpRedirectFailed, kSource,
                                "The server redirected the request to another host or scheme (" +
                                    WithoutQuery(target) + "); the redirect was not followed"));
            return true;
        }
        // The tenth redirect is still followed; the eleventh fails.
        if (++redirects > kMostRedirects) {
            Finish(RuntimeError(errnum::HttpRedirectFailed, kSource,
                                "The redirection failed: more than " +
                                    std::to_string(kMostRedirects) + " redirects"));
            return true;
        }
        // 307 and 308 repeat the request as it was; the others ask for the
        // target by GET, without the body and the headers that described it
        if (status != 307 && status != 308) {
            // HEAD stays HEAD, as a GET would bring a body the caller did not ask for. The change
            // is written to the stored method, so it also holds for later redirects of this
            // request.
            if (method != "HEAD") method = "GET";
            body.clear();
            headers.erase(std::remove_if(headers.begin(), headers.end(),
                                         [](const auto& h) {
                                             return IEquals(h.first, "Content-Length") ||
                                                    IEquals(h.first, "Content-Type");
                                         }),
                          headers.end());
        }
        url = target;
        // Step reports errors through failure, so an exception from Start is caught and stored
        // rather than thrown out of a polling call such as ReadyState.
        try {
            Start();
        } catch (const RuntimeError& e) {
            Finish(e);
        }
        return true;
    }

    // Creates and starts the transfer of url with method, headers and body.
    void Start();

    // Records the error and takes the transfer out of the multi handle, which stops it. The
    // handles themselves stay until the next reset.
    void Finish(RuntimeError e) {
        failure = std::move(e);
        if (multi && easy) curl_multi_remove_handle(multi.get(), easy.get());
    }

    bool AnswerOverdue() const {
        return answerLimitMs > 0 && receiving &&
               Clock::now() - receiveStart >= std::chrono::milliseconds(answerLimitMs);
    }

    // How long a poll may sleep before the phase limit needs another look.
    long MsToPhaseDeadline() const {
        // Without an active limit LONG_MAX is returned, which leaves the choice to the other
        // bounds in Poll. A deadline already passed gives 0, never a negative time.
        long most = LONG_MAX;
        const auto left = [](Clock::time_point end) {
            return std::max<long>(
                0, static_cast<long>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())
                           .count()));
        };
        if (long limit = PhaseLimitMs(); limit > 0)
            most = left(phaseStart + std::chrono::milliseconds(limit));
        if (answerLimitMs > 0 && receiving)
            most = std::min(most, left(receiveStart + std::chrono::milliseconds(answerLimitMs)));
        return most;
    }

    void Poll(long ms) {
        // a short cap keeps phase changes seen promptly when no socket event arrives
        ms = std::min({ms, MsToPhaseDeadline(), 200L});
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max(0L, ms)), nullptr);
    }

    // An aborted request and a failed one both throw here; an unfinished one passes, which is what
    // WaitForResponse needs. RequireComplete adds the test for done.
    void ThrowIfUnusable() const {
        if (aborted)
            throw RuntimeError(errnum::HttpOperationCancelled, kSource,
                               "The operation was cancelled");
        if (failure) throw *failure;
    }

    void RequireComplete() const {
        ThrowIfUnusable();
        if (!done)
            throw RuntimeError(errnum::HttpNotReady, kSource,
                               "The data necessary to complete this operation is not yet "
                               "available");
    }

    // A body whose length the answer announces gets its room at once, so that
    // a large answer is not copied as it grows (nor holds twice its size);
    // only within the largest size accepted, since the length is the peer's word.
    void ReserveForLength(const std::pair<std::string, std::string>& header) {
        if (maxAnswerBytes <= 0 || !IEquals(header.first, "Content-Length")) return;
        char* end = nullptr;
        // A length that is no number leaves end at the start and reserves nothing. With a limit of
        // 1048576, "5000" reserves 5000 bytes and "2000000" none; a value too large for the type
        // becomes the maximum and fails the same test.
        const long long length = std::strtoll(header.second.c_str(), &end, 10);
        if (end != header.second.c_str() && length > 0 && length <= maxAnswerBytes)
            response.reserve(static_cast<size_t>(length));
    }

    // libcurl callbacks
    static size_t OnWrite(char* data, size_t size, size_t n, void* user) {
        auto* s = static_cast<State*>(user);
        // Checked before appending, so response never exceeds the limit even when the peer
        // announced no length or a smaller one.
        if (s->maxAnswerBytes > 0 &&
            static_cast<long long>(s->response.size() + size * n) > s->maxAnswerBytes) {
            // the transfer ends here, before the memory grows any further
            s->tooLarge = true;
            // Returning a count other than the one received makes curl end the transfer with an
            // error.
            return 0;
        }
        s->response.append(data, size * n);
        // The maximum keeps readyState from going backwards within a transfer.
        s->readyState = std::max(s->readyState, static_cast<int>(Loading));
        s->Enter(Phase::Receive);
        return size * n;
    }

    // curl calls this once per complete header line, including the status line and the empty line
    // that ends the headers; the latter matches neither branch. The data has no terminating zero,
    // so the length must be used.
    static size_t OnHeader(char* data, size_t size, size_t n, void* user) {
        auto* s = static_cast<State*>(user);
        std::string line(data, size * n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        s->Enter(Phase::Receive);
        if (line.compare(0, 5, "HTTP/") == 0) {
            // a new status line: an interim or earlier answer (redirect, proxy
            // challenge) is replaced by the one that follows
            s->response.clear();
            s->responseHeaders.clear();
            std::size_t sp1 = line.find(' ');
            long code = 0;
            std::string text;
            // "HTTP/1.1 404 Not Found" gives 404 and "Not Found". Without a second space the text
            // stays empty, and without any space the code stays 0.
            if (sp1 != std::string::npos) {
                code = std::strtol(line.c_str() + sp1 + 1, nullptr, 10);
                std::size_t sp2 = line.find(' ', sp1 + 1);
                if (sp2 != std::string::npos) text = line.substr(sp2 + 1);
            }
            s->status = code;
            s->statusText = text;
            // An interim answer such as 100 is recorded but does not count as headers received.
            if (code >= 200)
                s->readyState = std::max(s->readyState, static_cast<int>(HeadersReceived));
        } else if (std::size_t colon = line.find(':'); colon != std::string::npos && colon > 0) {
            // Skips the blanks after the colon; a value of blanks only is stored as empty.
            std::size_t from = line.find_first_not_of(" \t", colon + 1);
            s->responseHeaders.emplace_back(line.substr(0, colon), from == std::string::npos
                                                                       ? std::string()
                                                                       : line.substr(from));
            s->ReserveForLength(s->responseHeaders.back());
        }
        return size * n;
    }

    static size_t OnRead(char* buffer, size_t size, size_t n, void* user) {
        auto* s = static_cast<State*>(user);
        // Never more than curl's buffer holds or the body has left. At the end of the body the
        // count is 0, which tells curl that the upload is complete.
        std::size_t count = std::min(size * n, s->body.size() - s->bodyOffset);
        std::memcpy(buffer, s->body.data() + s->bodyOffset, count);
        s->bodyOffset += count;
        return count;
    }

    static int OnSeek(void* user, curl_off_t offset, int origin) {
        auto* s = static_cast<State*>(user);
        // a proxy challenge makes the body go out again from the start
        if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > s->body.size())
            return CURL_SEEKFUNC_CANTSEEK;
        s->bodyOffset = static_cast<std::size_t>(offset);
        return CURL_SEEKFUNC_OK;
    }

    static int OnResolverStart(void*, void*, void* user) {
        // Names under the reserved "invalid" top-level domain never resolve,
        // so they are answered here without asking any name server.
        return static_cast<State*>(user)->refuseResolve ? 1 : 0;
    }

    // curl calls this after creating a socket and before connecting it, which marks the end of
    // name resolution.
    static int OnSockopt(void* user, curl_socket_t, curlsocktype) {
        static_cast<State*>(user)->Enter(Phase::Connect);
        return CURL_SOCKOPT_OK;
    }

    // Called once the connection is ready and the request is about to go out, so a TLS handshake
    // still counts towards the connect limit. Without a body there is nothing to upload and the
    // wait for the answer starts at once.
    static int OnPrereq(void* user, char*, char*, int, int) {
        auto* s = static_cast<State*>(user);
        s->Enter(s->body.empty() ? Phase::Receive : Phase::Send);
        return CURL_PREREQFUNC_OK;
    }

    // Renews the send limit only when more bytes have gone out. For a body of 1000 bytes, 400 sent
    // restarts the send clock and 1000 sent moves on to Receive; returning 0 lets the transfer go
    // on.
    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
        auto* s = static_cast<State*>(user);
        if (s->phase == Phase::Send && ulnow > s->uploaded) {
            s->uploaded = ulnow;
            s->Enter(static_cast<std::size_t>(ulnow) >= s->body.size() ? Phase::Receive
                                                                       : Phase::Send);
        }
        return 0;
    }
};

Request::Request() : s_(std::make_unique<State>()) {}
// A moved-from request has no State, hence the test.
Request::~Request() {
    if (s_) s_->ResetTransfer();
}
// Moving hands over the pointer while State stays at its place on the heap, so the addresses curl
// holds remain valid. The source may afterwards only be destroyed or assigned to.
Request::Request(Request&&) noexcept = default;
Request& Request::operator=(Request&&) noexcept = default;

// Milliseconds for each phase; negative values become 0, which means no limit. The values stay in
// force across Open.
void Request::SetTimeouts(long resolveMs, long connectMs, long sendMs, long receiveMs) {
    s_->resolveMs = std::max(0L, resolveMs);
    s_->connectMs = std::max(0L, connectMs);
    s_->sendMs = std::max(0L, sendMs);
    s_->receiveMs = std::max(0L, receiveMs);
}

// Starts over on the same object: the old answer, error and request headers go, while time limits,
// proxy, credentials and size limit stay. Opened is set last because ResetTransfer puts readyState
// back to Uninitialized.
void Request::Open(const std::string& method, const std::string& url, bool async) {
    GlobalInit();
    s_->ResetTransfer();
    s_->method = method;
    std::transform(s_->method.begin(), s_->method.end(), s_->method.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    s_->url = url;
    s_->async = async;
    s_->headers.clear();
    s_->opened = true;
    s_->readyState = Opened;
}

void Request::SetProxy(int mode, const std::string& server, const std::string& bypass) {
    s_->proxyMode = mode;
    s_->proxyServer = server;
    std::string list = bypass;
    // curl expects the hosts of its bypass list separated by commas, so "a;b" becomes "a,b".
    std::replace(list.begin(), list.end(), ';', ',');
    s_->proxyBypass = list;
}

// Only stored here; Start passes them to curl when a named proxy is in use.
void Request::SetProxyCredentials(const std::string& user, const std::string& password) {
    s_->proxyUser = user;
    s_->proxyPassword = password;
    s_->proxyCredentials = true;
}

void Request::SetAnswerLimit(long ms) {
    s_->answerLimitMs = std::max(0L, ms);
}

void Request::SetMaxAnswerSize(long long bytes) {
    s_->maxAnswerBytes = std::max(0LL, bytes);
}

void Request::SetFollowRedirects(bool follow) {
    s_->followRedirects = follow;
}

void Request::SetRequestHeader(const std::string& name, const std::string& value) {
    if (!s_->opened || s_->sent)
        throw RuntimeError(errnum::HttpIncorrectState, kSource,
                           "A request header can be set only after open and before send");
    // A line break in a name or value would begin another header line, and a colon would end the
    // name early, so both are refused before anything is stored.
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos)
        throw RuntimeError(errnum::InvalidProcedureCall, kSource,
                           "Invalid request header name or value");
    // Setting a name again replaces the entry in place, whatever its case: "content-type" takes
    // over the entry of "Content-Type", spelling included.
    for (auto& h : s_->headers)
        if (IEquals(h.first, name.c_str())) {
            h = {name, value};
            return;
        }
    s_->headers.emplace_back(name, value);
}

void Request::Send(const std::string& body) {
    State& s = *s_;
    if (!s.opened || s.sent)
        throw RuntimeError(errnum::HttpIncorrectState, kSource,
                           "The request must be opened before it is sent, and is sent once");
    s.body = body;
    s.redirects = 0;
    s.Start();
    // Set after Start, so that a request whose start threw is not taken for one under way.
    s.sent = true;
    // The first round runs at once for asynchronous requests too. An error in it is stored, not
    // thrown; only the blocking path below throws from Send.
    s.Step();
    if (!s.async) {
        while (!s.done && !s.failure) {
            s.Poll(LONG_MAX);
            s.Step();
        }
        s.ThrowIfUnusable();
    }
}

// Builds the transfer from url, method, headers and body, both for Send and for each redirect. It
// makes new handles every time, so no option or connection carries over from the previous hop.
// Throws when curl cannot supply or start a handle.
void Request::State::Start() {
    State& s = *this;
    if (s.multi && s.easy) curl_multi_remove_handle(s.multi.get(), s.easy.get());
    // The old easy handle goes before the header list is replaced further down, since it still
    // points to that list.
    s.easy.reset();
    s.multi.reset(curl_multi_init());
    s.easy.reset(curl_easy_init());
    if (!s.multi || !s.easy)
        throw RuntimeError(errnum::HttpInternalError, kSource,
                           "The HTTP client could not create a request");
    CURL* e = s.easy.get();
    const std::string& body = s.body;
    s.bodyOffset = 0;
    s.uploaded = 0;
    s.errbuf[0] = '\0';
    s.status = 0;
    s.statusText.clear();
    s.response.clear();
    s.responseXml.reset();
    s.readyState = Opened;

    curl_easy_setopt(e, CURLOPT_URL, s.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // redirects are followed here, one by one, after their target was checked
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Keeps curl from using signals, which would act on the whole process and disturb other
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s.errbuf);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // This stops an answer whose announced length is too large before its body is read; OnWrite
    // covers answers that announce none.
    if (s.maxAnswerBytes > 0)
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.maxAnswerBytes));
    // the phase limits are ours; curl's own connect limit must not cut in first
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));

    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &State::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &State::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &State::OnSockopt);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &s);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &State::OnPrereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &s);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &State::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &s);
    // Progress reports are off by default in curl, and OnProgress would not be called without
    // this.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_RESOLVER_START_FUNCTION, &State::OnResolverStart);
    curl_easy_setopt(e, CURLOPT_RESOLVER_START_DATA, &s);

    // Proxy: only the named one; otherwise direct, whatever the environment says.
    if (s.ProxyInUse()) {
        curl_easy_setopt(e, CURLOPT_PROXY, s.proxyServer.c_str());
        if (!s.proxyBypass.empty()) curl_easy_setopt(e, CURLOPT_NOPROXY, s.proxyBypass.c_str());
        // Otherwise the proxy's CONNECT answer would reach OnHeader, which would record its status
        // and enter Receive while the connection is still being made.
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (s.proxyCredentials) {
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, s.proxyUser.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, s.proxyPassword.c_str());
            // credentials go out only when the proxy asks, in the best scheme it offers
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
        }
        // With a proxy it is the proxy's name that is looked up, so its host is tested instead of
        // the URL's.
        s.refuseResolve = EndsWithInvalidTld(HostOf(s.proxyServer, true));
    } else {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        s.refuseResolve = EndsWithInvalidTld(HostOf(s.url, false));
    }

    // Method and body: the body goes out unchanged with any method.
    const bool hasBody = !body.empty() || s.method == "POST";
    // An empty POST takes this path too and goes out with a length of 0.
    if (hasBody) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &State::OnRead);
        curl_easy_setopt(e, CURLOPT_READDATA, &s);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &State::OnSeek);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, &s);
        // Replaces only the method word; the upload still runs as a POST, so PUT or PATCH send
        // their body through OnRead.
        if (s.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, s.method.c_str());
    } else if (s.method == "HEAD") {
        // Tells curl that no body follows the headers; with a mere change of the method word it
        // would wait for one.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (s.method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, s.method.c_str());
    }

    // Headers as the caller set them. A caller's Content-Length takes the place
    // of curl's; "Expect: 100-continue" is never added on our own.
    curl_slist* list = nullptr;
    bool callerExpect = false;
    auto add = [&list](const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) {
            // On failure curl leaves the old list as it was, and headerList does not own it yet,
            // so it is freed here before the throw.
            curl_slist_free_all(list);
            throw RuntimeError(errnum::HttpInternalError, kSource, "Out of memory");
        }
        list = next;
    };
    for (const auto& [name, value] : s.headers) {
        if (IEquals(name, "Expect")) callerExpect = true;
        // "Name;" is curl's way to send a header with an empty value
        add(value.empty() ? name + ";" : name + ": " + value);
    }
    // A name with nothing after the colon makes curl leave out the header it would add by itself.
    if (!callerExpect) add("Expect:");
    s.headerList.reset(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, s.headerList.get());

    // Set directly because Enter refuses to go back, and after a redirect the phase is a later
    // one.
    s.phase = State::Phase::Resolve;
    s.phaseStart = Clock::now();
    if (curl_multi_add_handle(s.multi.get(), e) != CURLM_OK)
        throw RuntimeError(errnum::HttpInternalError, kSource,
                           "The HTTP client could not start the request");
}

// Also drives an asynchronous transfer, one round per call without waiting. It does not throw a
// stored failure; waiting for or reading the answer does.
int Request::ReadyState() {
    s_->Step();
    return s_->readyState;
}

// Returns true once the answer is complete and false when the time is up, leaving the transfer
// alive for another call. Zero or negative seconds still do one round of work. A failed or aborted
// request throws.
bool Request::WaitForResponse(double seconds) {
    State& s = *s_;
    s.ThrowIfUnusable();
    if (!s.sent)
        throw RuntimeError(errnum::HttpIncorrectState, kSource,
                           "There is no request to wait for: send must come first");
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(std::max(0.0, seconds)));
    for (;;) {
        s.Step();
        s.ThrowIfUnusable();
        if (s.done) return true;
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        // The clamp matters where long has 32 bits; Poll shortens the sleep further, so the loop
        // comes round often.
        s.Poll(static_cast<long>(std::min<long long>(left, LONG_MAX)));
    }
}

void Request::Abort() {
    State& s = *s_;
    // Read before the reset, which clears sent; aborted is likewise set after it, because the
    // reset clears that too. Only a new Open makes the request usable again.
    bool wasSent = s.sent;
    s.ResetTransfer();
    // an aborted request is finished for good: its answer is never there
    s.aborted = wasSent || s.opened;
    s.opened = false;
}

long Request::Status() const {
    s_->RequireComplete();
    return s_->status;
}

// Returns the first header of that name, compared without case. A missing header and one with an
// empty value both give an empty string.
std::string Request::GetResponseHeader(const std::string& name) const {
    s_->RequireComplete();
    for (const auto& [n, value] : s_->responseHeaders)
        if (IEquals(n, name.c_str())) return value;
    return std::string();
}

std::string Request::StatusText() const {
    s_->RequireComplete();
    return s_->statusText;
}

// The reference points into the request: Open, Abort and TakeResponseText change the text behind
// it.
const std::string& Request::ResponseText() const {
    s_->RequireComplete();
    return s_->response;
}

// Parses the body on the first call and returns the same document afterwards, until it is taken or
// the transfer is reset.
const xml::Document& Request::ResponseXML() const {
    s_->RequireComplete();
    if (!s_->responseXml) {
        s_->responseXml.emplace();
        s_->responseXml->LoadBytes(s_->response);
    }
    return *s_->responseXml;
}

// Moves the text out to spare a copy, and drops the document parsed from it. The request still
// counts as complete, but its text should not be relied on afterwards.
std::string Request::TakeResponseText() {
    s_->RequireComplete();
    s_->responseXml.reset();
    return std::move(s_->response);
}

xml::Document Request::TakeResponseXML() {
    // Called for its effects: it throws when the answer is not complete and fills the cache that
    // is emptied next. The text stays, so a later call parses it again.
    ResponseXML();
    xml::Document doc = std::move(*s_->responseXml);
    s_->responseXml.reset();
    return doc;
}

} // namespace http
