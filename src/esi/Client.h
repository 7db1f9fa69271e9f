// One exchange with ESI: a GET (or the POST of the names lookup) with the
// headers ESI asks every client to send, the error limit kept across
// requests, no redirects followed, and the caching headers of the answer read
// into plain values. No cache and no storage of its own.
#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>

namespace esi {

struct Settings {
    std::string baseURL = "https://esi.evetech.net";
    // The API version this program was written against (X-Compatibility-Date).
    std::string compatibilityDate = "2026-08-04";
    std::string userAgent; // program and version
    std::string contact;   // the developer's contact address
    bool useProxy = false; // through the configured proxy
    std::string proxyServer, proxyUser, proxyPassword;
    bool proxyCredentials = false;
    long connectSeconds = 30, receiveSeconds = 60;
};

enum class Result {
    Ok,          // 200 with a body
    NotModified, // 304 to an If-None-Match
    Forbidden,   // 403: the token lacks a scope or the character a corporation role
    NotFound,    // 404
    Limited,     // the error limit (or a 420/429) holds ESI requests back for now
    Failed,      // transport failure, 5xx, another status, or a redirect refused
    Stopped,     // Pause or Exit during the wait
};

struct Response {
    Result result = Result::Failed;
    long status = 0;
    std::string body;
    std::string etag;
    std::string lastModified;
    // Expires and Date of the answer as server (UTC) texts "yyyy-mm-dd hh:nn:ss";
    // empty when missing or unreadable.
    std::string expiresUtc, dateUtc;
    int32_t pages = 1; // X-Pages (1 when missing)
    std::string error; // why it failed, for the log (never holds a token)
};

// The error limit ESI announces with every answer: while fewer than
// kLowestRemain errors remain in the window, no request goes out until the
// window resets; a 420 or 429 holds requests back for Retry-After seconds.
class ErrorLimit {
public:
    static constexpr int kLowestRemain = 10;
    // Seconds to wait when the server names no time.
    static constexpr int kDefaultWaitSeconds = 60;

    bool Blocked() const;
    void Seen(const std::string& remain, const std::string& reset);
    void HoldFor(const std::string& retryAfter);
    // When requests may go out again (local time); the zero date when they may now.
    DateTime BlockedUntil() const { return blockedUntil_; }

private:
    DateTime blockedUntil_;
};

class Client {
public:
    explicit Client(Settings settings) : settings_(std::move(settings)) {}

    // GET baseURL + path + query. token: the Bearer token, or empty for a public
    // route. etag: sent as If-None-Match when not empty.
    Response Get(const std::string& pathAndQuery, const std::string& token,
                 const std::string& etag = std::string());
    // POST of a JSON body to a public route (the names lookup).
    Response PostJson(const std::string& path, const std::string& body);

    const Settings& Config() const { return settings_; }
    std::string URL(const std::string& pathAndQuery) const {
        return settings_.baseURL + pathAndQuery;
    }
    ErrorLimit& Limit() { return limit_; }

private:
    Response Exchange(const std::string& method, const std::string& pathAndQuery,
                      const std::string& token, const std::string& etag, const std::string& body);

    Settings settings_;
    ErrorLimit limit_;
};

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as the UTC text
// "yyyy-mm-dd hh:nn:ss"; empty when it is no such date.
std::string HttpDateToUtcText(const std::string& httpDate);

} // namespace esi
