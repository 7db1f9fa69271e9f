// The login service's HTTP side as the program speaks it: the code exchange
// and the refresh at SSOBaseURL/v2/oauth/token, the signing keys at
// SSOBaseURL/oauth/jwks, and the public character and corporation lookups at
// ESIBaseURL that a new login needs. Requests that carry a secret follow no
// redirect and go only over HTTPS (plain HTTP only to this machine).
#pragma once

#include "esi/EsiSettings.h"
#include "esi/SsoJwt.h"

#include <cstdint>
#include <optional>
#include <string>

namespace esi {

// What the token endpoint answered.
struct TokenGrant {
    enum class Outcome {
        Granted, // a token pair arrived
        Refused, // the service refused the code or refresh token (HTTP 400 or 401)
        Failed   // no answer, a server failure or an answer that does not parse
    };
    Outcome outcome = Outcome::Failed;
    std::string accessToken, refreshToken; // secrets
    int64_t expiresIn = 0;
    std::string problem; // the service's error code and text, never a token
};

// An HTTP status and body, or the transport's failure.
struct HttpAnswer {
    long status = 0; // 0: no answer
    std::string body;
    std::string problem;
};

// True for an https:// address, or http:// to 127.0.0.1, localhost or [::1]:
// the only places a token may be sent.
bool SafeForSecrets(const std::string& url);
// "application/x-www-form-urlencoded" coding of one value.
std::string FormValue(const std::string& value);

class SsoClient {
public:
    explicit SsoClient(EsiSettings settings) : settings_(std::move(settings)) {}

    TokenGrant ExchangeCode(const std::string& code, const std::string& verifier) const;
    TokenGrant Refresh(const std::string& refreshToken) const;
    // The service's signing keys; nothing, with why, when they cannot be had.
    std::optional<SigningKeys> Keys(std::string& why) const;
    // A public GET of ESIBaseURL + path with the compatibility date.
    HttpAnswer EsiGet(const std::string& path) const;

    const EsiSettings& Settings() const { return settings_; }

private:
    TokenGrant PostToken(const std::string& form) const;

    EsiSettings settings_;
};

// One request through the platform's HTTP client, synchronous; never raises.
HttpAnswer HttpExchange(const std::string& method, const std::string& url, const std::string& body,
                        const std::string& contentType, const std::string& compatibilityDate,
                        bool followRedirects);

} // namespace esi
