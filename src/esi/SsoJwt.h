// Validation of the login service's access tokens (JWT, RS256): the signature
// against the service's published keys (JWKS), the issuer, the audience and
// the expiry, and the claims the program keeps from them.
#pragma once

#include "esi/EsiSettings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace esi {

// The RSA signing keys of a JWKS document, by key id.
class SigningKeys {
public:
    SigningKeys();
    ~SigningKeys();
    SigningKeys(SigningKeys&&) noexcept;
    SigningKeys& operator=(SigningKeys&&) noexcept;

    // The RS256 keys of a JWKS document ({"keys": [{"kty": "RSA", "kid", "n",
    // "e", ...}]}); other keys are passed over. Nothing, with why, when the
    // document holds no usable key.
    static std::optional<SigningKeys> Parse(const std::string& jwks, std::string& why);

    // The key of that id; the only key when the token names none. Null when absent.
    EVP_PKEY* Find(const std::string& kid) const;
    bool Empty() const { return keys_.empty(); }

private:
    struct KeyDeleter {
        void operator()(EVP_PKEY* k) const;
    };
    std::map<std::string, std::unique_ptr<EVP_PKEY, KeyDeleter>> keys_;
};

struct TokenClaims {
    int64_t characterID = 0; // from sub "CHARACTER:EVE:<id>"
    std::string name;
    std::string ownerHash;
    std::vector<std::string> scopes;
    int64_t expires = 0; // Unix time
};

struct TokenCheck {
    std::optional<TokenClaims> claims;
    std::string problem; // why the token was refused; never the token itself
    // True when the refusal came from a key id the keys do not hold: the
    // service may have rolled its keys, so the JWKS is worth reading again.
    bool unknownKey = false;
};

// Checks an access token: RS256 signature by one of keys, issuer (for the
// game's own service "login.eveonline.com" with or without "https://", for
// another SSOBaseURL that address), audience holding the ClientID and
// "EVE Online", expiry after nowUnix, and a character subject.
TokenCheck ValidateAccessToken(const std::string& token, const SigningKeys& keys,
                               const EsiSettings& settings, int64_t nowUnix);

} // namespace esi
