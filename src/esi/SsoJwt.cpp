/*
 * Decides whether an access token can be accepted and extracts its claims. SigningKeys::Parse
 * turns a key list into OpenSSL keys held by key id; ValidateAccessToken splits the token, decodes
 * its parts, asks Find for the key and checks the signature before it looks at the claims. The
 * first check that fails ends the run with its reason in problem, and claims is filled only after
 * the last one. Keys must therefore be parsed before a token can be checked.
 */
#include "esi/SsoJwt.h"

#include "esi/SsoCrypto.h"

#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace esi {

namespace {

using json = nlohmann::json;

struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

// Reads a big-endian unsigned number, the form in which a JWKS writes n and e: AQAB decodes to the
// bytes 1, 0, 1, that is 65537. Null for text that is no base64url or is empty.
Bn BigNumber(const std::string& base64url) {
    std::optional<std::string> bytes = Base64UrlDecode(base64url);
    if (!bytes || bytes->empty()) return nullptr;
    return Bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes->data()),
                        static_cast<int>(bytes->size()), nullptr));
}

// Builds the key through OpenSSL's parameter interface. The caller owns the result and must free
// it; null means a missing or unreadable number or an OpenSSL failure. n and e must outlive the
// builder's conversion to params, because the builder only refers to them.
EVP_PKEY* RsaPublicKey(const std::string& n64, const std::string& e64) {
    Bn n = BigNumber(n64), e = BigNumber(e64);
    if (!n || !e) return nullptr;
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(),
                                                                        OSSL_PARAM_BLD_free);
    if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        return nullptr;
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
        OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return key;
}

// signedPart is the token's text as received, not the decoded JSON, since the signature covers
// those very characters. Only 1 means a match: OpenSSL reports a mismatch as 0 and may report
// errors as negative values.
bool VerifyRs256(EVP_PKEY* key, const std::string& signedPart, const std::string& signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(signedPart.data()),
                            signedPart.size()) == 1;
}

std::optional<json> JsonPart(const std::string& part) {
    std::optional<std::string> text = Base64UrlDecode(part);
    if (!text) return std::nullopt;
    // With exceptions switched off, bad JSON comes back as a discarded value.
    json j = json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// A missing member and one of another type both read as empty, so callers need a single test.
std::string Text(const json& j, const char* name) {
    auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool IssuerMatches(const std::string& iss, const EsiSettings& settings) {
    if (settings.DefaultSSO())
        return iss == "login.eveonline.com" || iss == "https://login.eveonline.com";
    return iss == settings.ssoBaseURL;
}

bool AudienceHolds(const json& aud, const std::string& value) {
    if (aud.is_string()) return aud.get<std::string>() == value;
    if (!aud.is_array()) return false;
    for (const json& a : aud)
        if (a.is_string() && a.get<std::string>() == value) return true;
    return false;
}

std::optional<int64_t> CharacterFromSubject(const std::string& sub) {
    const std::string prefix = "CHARACTER:EVE:";
    if (sub.rfind(prefix, 0) != 0) return std::nullopt;
    const std::string digits = sub.substr(prefix.size());
    // At most 18 digits keep the value inside int64_t, so std::stoll cannot throw.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    const int64_t id = std::stoll(digits);
    return id > 0 ? std::optional<int64_t>(id) : std::nullopt;
}

} // namespace

void SigningKeys::KeyDeleter::operator()(EVP_PKEY* k) const {
    EVP_PKEY_free(k);
}

SigningKeys::SigningKeys() = default;
SigningKeys::~SigningKeys() = default;
SigningKeys::SigningKeys(SigningKeys&&) noexcept = default;
SigningKeys& SigningKeys::operator=(SigningKeys&&) noexcept = default;

std::optional<SigningKeys> SigningKeys::Parse(const std::string& jwks, std::string& why) {
    json doc = json::parse(jwks, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("keys") ||
        !doc["keys"].is_array()) {
        why = "the login service's key list (JWKS) does not parse";
        return std::nullopt;
    }
    SigningKeys keys;
    for (const json& k : doc["keys"]) {
        if (!k.is_object() || Text(k, "kty") != "RSA") continue;
        const std::string alg = Text(k, "alg");
        // alg is optional in a JWKS, so a key without one is kept.
        if (!alg.empty() && alg != "RS256") continue;
        EVP_PKEY* key = RsaPublicKey(Text(k, "n"), Text(k, "e"));
        if (!key) continue;
        // A key id that occurs twice keeps the later key and frees the earlier; a key without an
        // id is stored under the empty string.
        keys.keys_[Text(k, "kid")].reset(key);
    }
    if (keys.keys_.empty()) {
        why = "the login service's key list (JWKS) holds no RS256 key";
        return std::nullopt;
    }
    return keys;
}

// The pointer stays owned by this object and is valid only while it holds the key.
EVP_PKEY* SigningKeys::Find(const std::string& kid) const {
    if (auto it = keys_.find(kid); it != keys_.end()) return it->second.get();
    if (kid.empty() && keys_.size() == 1) return keys_.begin()->second.get();
    return nullptr;
}

TokenCheck ValidateAccessToken(const std::string& token, const SigningKeys& keys,
                               const EsiSettings& settings, int64_t nowUnix) {
    TokenCheck check;
    // Exactly two dots are required. In aa.bbb.cc they stand at 2 and 6, so the payload is the 3
    // characters from position 3.
    const size_t dot1 = token.find('.');
    const size_t dot2 = dot1 == std::string::npos ? dot1 : token.find('.', dot1 + 1);
    if (dot2 == std::string::npos || token.find('.', dot2 + 1) != std::string::npos) {
        check.problem = "the access token is no JWT";
        return check;
    }
    std::optional<json> header = JsonPart(token.substr(0, dot1));
    std::optional<json> payload = JsonPart(token.substr(dot1 + 1, dot2 - dot1 - 1));
    std::optional<std::string> signature = Base64UrlDecode(token.substr(dot2 + 1));
    if (!header || !payload || !signature) {
        check.problem = "the access token is no JWT";
        return check;
    }
    // The algorithm is fixed here; the header can only agree with it, not choose another.
    if (Text(*header, "alg") != "RS256") {
        check.problem = "the access token is not signed with RS256";
        return check;
    }
    EVP_PKEY* key = keys.Find(Text(*header, "kid"));
    if (!key) {
        check.problem = "the access token names a signing key the login service does not list";
        check.unknownKey = true;
        return check;
    }
    if (!VerifyRs256(key, token.substr(0, dot2), *signature)) {
        check.problem = "the access token's signature does not verify";
        return check;
    }
    const json& p = *payload;
    if (!IssuerMatches(Text(p, "iss"), settings)) {
        check.problem = "the access token comes from another issuer (" + Text(p, "iss") + ")";
        return check;
    }
    // A missing audience becomes JSON null, which AudienceHolds refuses. p is const, so contains
    // must come before the [] access.
    const json aud = p.contains("aud") ? p["aud"] : json();
    if (!AudienceHolds(aud, settings.clientID) || !AudienceHolds(aud, "EVE Online")) {
        check.problem = "the access token is meant for another application (audience)";
        return check;
    }
    if (!p.contains("exp") || !p["exp"].is_number()) {
        check.problem = "the access token has no expiry";
        return check;
    }
    const auto exp = p["exp"].get<int64_t>();
    // A token whose expiry equals nowUnix already counts as expired.
    if (exp <= nowUnix) {
        check.problem = "the access token has expired";
        return check;
    }
    std::optional<int64_t> characterID = CharacterFromSubject(Text(p, "sub"));
    if (!characterID) {
        check.problem = "the access token names no character";
        return check;
    }
    TokenClaims claims;
    claims.characterID = *characterID;
    claims.name = Text(p, "name");
    claims.ownerHash = Text(p, "owner");
    claims.expires = exp;
    // Scopes may come as one string or as an array; without scp the list stays empty and the token
    // still passes.
    if (p.contains("scp")) {
        if (p["scp"].is_string()) claims.scopes.push_back(p["scp"].get<std::string>());
        if (p["scp"].is_array())
            for (const json& s : p["scp"])
                if (s.is_string()) claims.scopes.push_back(s.get<std::string>());
    }
    check.claims = std::move(claims);
    return check;
}

} // namespace esi
