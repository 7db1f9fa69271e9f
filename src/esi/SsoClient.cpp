/*
 * Speaks to the login service and the public ESI routes over HTTP and turns what comes back into
 * results instead of exceptions. ExchangeCode and Refresh build a form body and hand it to
 * PostToken, which checks the address before sending and sorts the answer into granted, refused or
 * failed. Keys and EsiGet are plain GETs. All of them go through HttpExchange, where status 0
 * stands for a request that got no answer.
 */
#include "esi/SsoClient.h"

#include "platform/http/Request.h"
#include "shell/cApplication.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace esi {

namespace {

using json = nlohmann::json;

constexpr double kWaitSeconds = 60;

std::string HostOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return "";
    const size_t start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    if (authority.find('@') != std::string::npos) return ""; // no credentials in the address
    // An IPv6 host contains colons, so it is cut at its bracket and not at the first colon.
    // Without a closing bracket, npos + 1 wraps to 0 and the host comes out empty.
    if (!authority.empty() && authority[0] == '[')
        return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ServiceError(const std::string& body) {
    // With false as the third argument a parse error gives a discarded value and no exception, so
    // a body that is not JSON yields an empty text.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return "";
    std::string out;
    if (j.contains("error") && j["error"].is_string()) out = j["error"].get<std::string>();
    if (j.contains("error_description") && j["error_description"].is_string())
        out += (out.empty() ? "" : ": ") + j["error_description"].get<std::string>();
    return out;
}

} // namespace

bool SafeForSecrets(const std::string& url) {
    const std::string lower = Lower(url);
    // Checked before the scheme, so that an https address without a host is refused too.
    if (HostOf(lower).empty()) return false;
    if (lower.rfind("https://", 0) == 0) return true;
    if (lower.rfind("http://", 0) != 0) return false;
    const std::string host = HostOf(lower);
    // The whole host is compared, so a name that merely begins with "localhost" does not pass.
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::string FormValue(const std::string& value) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    // Works byte by byte, so a UTF-8 character becomes several escapes. The unsigned type keeps c
    // >> 4 within 0 to 15: '/' is 0x2F and gives "%2F".
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

HttpAnswer HttpExchange(const std::string& method, const std::string& url, const std::string& body,
                        const std::string& contentType, const EsiSettings& settings,
                        bool compatibilityDate, bool followRedirects) {
    HttpAnswer answer;
    try {
        http::Request req;
        req.SetTimeouts(0, 30000, 30000, 30000);
        req.SetFollowRedirects(followRedirects);
        // Proxy credentials are set only when a proxy is in use and its own login is switched on.
        if (settings.proxy.use != 0) {
            req.SetProxy(http::ProxyNamed, settings.proxy.server);
            if (settings.proxy.authUse != 0)
                req.SetProxyCredentials(settings.proxy.user, settings.proxy.password);
        }
        req.Open(method, url, false);
        req.SetRequestHeader("User-Agent", std::string("Tarnfetch/" TARNFETCH_VERSION " (") +
                                               appdefaults::DeveloperContact + ")");
        req.SetRequestHeader("Accept", "application/json");
        if (compatibilityDate)
            req.SetRequestHeader("X-Compatibility-Date", settings.compatibilityDate);
        if (!contentType.empty()) req.SetRequestHeader("Content-Type", contentType);
        req.Send(body);
        req.WaitForResponse(kWaitSeconds);
        answer.status = req.Status();
        answer.body = req.ResponseText();
    } catch (const std::exception& e) {
        // the transport's text names the address and the failure, never the body
        answer.status = 0;
        answer.problem = e.what();
    }
    return answer;
}

TokenGrant SsoClient::PostToken(const std::string& form) const {
    // A new grant starts as Failed, so the early returns that set only problem report a failure.
    TokenGrant grant;
    const std::string url = settings_.ssoBaseURL + "/v2/oauth/token";
    if (!SafeForSecrets(url)) {
        grant.problem = "the login service " + settings_.ssoBaseURL +
                        " is not reached over HTTPS; no token is sent there";
        return grant;
    }
    // Redirects are off, so a redirect answer comes back as its own status and ends as Failed
    // below, and the form is not sent on to another address.
    HttpAnswer a = HttpExchange("POST", url, form, "application/x-www-form-urlencoded", settings_,
                                false, false);
    if (a.status == 0) {
        grant.problem = "the login service did not answer: " + a.problem;
        return grant;
    }
    // Only these two count as a refusal of the code or token itself; a 500, for example, stays
    // Failed. A 400 with the error "invalid_grant" reads "the login service refused (HTTP 400,
    // invalid_grant)".
    if (a.status == 400 || a.status == 401) {
        grant.outcome = TokenGrant::Outcome::Refused;
        const std::string why = ServiceError(a.body);
        grant.problem = "the login service refused (HTTP " + std::to_string(a.status) +
                        (why.empty() ? "" : ", " + why) + ")";
        return grant;
    }
    if (a.status != 200) {
        grant.problem = "the login service answered HTTP " + std::to_string(a.status);
        return grant;
    }
    json j = json::parse(a.body, nullptr, false);
    // Both tokens must be strings, for a refresh as well as for a code exchange. The problem text
    // does not quote the body, which could hold a token.
    if (j.is_discarded() || !j.is_object() || !j.contains("access_token") ||
        !j["access_token"].is_string() || !j.contains("refresh_token") ||
        !j["refresh_token"].is_string()) {
        grant.problem = "the login service's token answer does not parse";
        return grant;
    }
    grant.outcome = TokenGrant::Outcome::Granted;
    grant.accessToken = j["access_token"].get<std::string>();
    grant.refreshToken = j["refresh_token"].get<std::string>();
    // Optional: without a number here expiresIn stays 0, and the grant still counts as Granted.
    if (j.contains("expires_in") && j["expires_in"].is_number())
        grant.expiresIn = j["expires_in"].get<int64_t>();
    return grant;
}

// The verifier belongs to the PKCE scheme: it shows the service that the code is redeemed by
// whoever started the login, so no client secret is in the form. Values are coded because a raw
// '&' or '+' would change the form's meaning.
TokenGrant SsoClient::ExchangeCode(const std::string& code, const std::string& verifier) const {
    return PostToken("grant_type=authorization_code&code=" + FormValue(code) + "&client_id=" +
                     FormValue(settings_.clientID) + "&code_verifier=" + FormValue(verifier));
}

TokenGrant SsoClient::Refresh(const std::string& refreshToken) const {
    return PostToken("grant_type=refresh_token&refresh_token=" + FormValue(refreshToken) +
                     "&client_id=" + FormValue(settings_.clientID));
}

// On a bad status why is filled here; otherwise Parse receives it to report a key set it cannot
// read.
std::optional<SigningKeys> SsoClient::Keys(std::string& why) const {
    HttpAnswer a =
        HttpExchange("GET", settings_.ssoBaseURL + "/oauth/jwks", "", "", settings_, false, false);
    if (a.status != 200) {
        why = a.status == 0 ? "the login service's keys cannot be read: " + a.problem
                            : "the login service's keys cannot be read (HTTP " +
                                  std::to_string(a.status) + ")";
        return std::nullopt;
    }
    return SigningKeys::Parse(a.body, why);
}

// Sends no token, so redirects may be followed. path is appended as it stands and has to bring its
// own leading slash if the base address ends without one.
HttpAnswer SsoClient::EsiGet(const std::string& path) const {
    return HttpExchange("GET", settings_.esiBaseURL + path, "", "", settings_, true, true);
}

} // namespace esi
