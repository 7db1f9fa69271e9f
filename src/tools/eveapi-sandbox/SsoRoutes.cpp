/*
 * Plays an OAuth login service with PKCE for the accounts in sso/accounts.json. Authorize stores a
 * Grant under a fresh code, Token exchanges that code or a refresh token for a new pair through
 * IssueTokens, and CheckBearer later looks the access token up. Codes, both kinds of token and the
 * control settings are kept in memory under mutex_ and end with the process. The account file is
 * read anew whenever it is needed, so edits show without a restart.
 */
#include "SsoRoutes.h"

#include "FormFields.h"

#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using json = nlohmann::json;

// Written into the token header and into the key list alike, so that a client can match a token to
// its key; the two must stay equal.
constexpr const char* kKeyID = "JWT-Signature-Key";
constexpr std::time_t kCodeSeconds = 300; // a code lives five minutes, as the game's

// Base64 in the URL alphabet without padding, as JWT and PKCE require.
std::string Base64Url(const unsigned char* data, size_t size) {
    // Four characters for every three bytes begun, plus one for the '\0' that EVP_EncodeBlock
    // appends. 32 bytes need 44 + 1; the returned length excludes the terminator, and the one '='
    // removed below leaves 43.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<size_t>(n));
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    // '+' and '/' have meanings of their own in a URL; base64url puts '-' and '_' in their place.
    for (char& c : out)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

std::string Base64Url(const std::string& bytes) {
    return Base64Url(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// bytes is the amount of randomness, not the length of the text: 24 bytes become 32 characters, 32
// bytes become 43.
std::string RandomText(int bytes) {
    std::vector<unsigned char> raw(static_cast<size_t>(bytes));
    if (RAND_bytes(raw.data(), bytes) != 1) return "";
    return Base64Url(raw.data(), raw.size());
}

// The S256 method of PKCE: SHA-256 of the verifier in base64url. The result has the same unpadded
// form as the challenge sent by the client, so Token can compare the two as strings.
std::string S256(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &len, EVP_sha256(), nullptr);
    return Base64Url(digest, len);
}

// One number of the public key as a JWK wants it: big-endian bytes without leading zeros, in
// base64url. The exponent 65537 is 01 00 01 and becomes "AQAB".
std::string BigNumberText(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    // With bn null, OpenSSL allocates the number, and it belongs to this function, hence the
    // BN_free.
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return "";
    std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, bytes.data());
    BN_free(bn);
    return Base64Url(bytes.data(), bytes.size());
}

// The JSON error form of OAuth: a short code for programs and a sentence for people.
SsoRoutes::Reply Error(int status, const std::string& error, const std::string& description) {
    SsoRoutes::Reply r;
    r.status = status;
    r.body = json{{"error", error}, {"error_description", description}}.dump();
    return r;
}

// The redirect goes only to this machine: the sandbox never sends a browser
// (or a code) anywhere else.
bool LoopbackCallback(const std::string& uri) {
    // Each prefix goes on to the ':' or '/' after the host, so a longer name that merely begins
    // with "localhost" does not match.
    for (const char* prefix : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:",
                               "http://localhost/", "http://[::1]:", "http://[::1]/"})
        if (uri.rfind(prefix, 0) == 0) return true;
    return false;
}

// Splits a scope parameter at whitespace. Runs of spaces give no empty entries, and an empty text
// gives an empty list.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// "/characters/91830001/" or without the last '/': the id, else 0.
int64_t IdAfter(const std::string& path, const std::string& prefix) {
    if (path.rfind(prefix, 0) != 0) return 0;
    std::string rest = path.substr(prefix.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // At most 18 digits fit an int64_t, so stoll cannot throw for size. The result 0 doubles as
    // "no id", which is why the callers test for more than 0.
    if (!IsDecimalId(rest) || rest.size() > 18) return 0;
    return std::stoll(rest);
}

} // namespace

void SsoRoutes::KeyDeleter::operator()(EVP_PKEY* k) const {
    EVP_PKEY_free(k);
}

// The key is made afresh at each start, so a token from an earlier run does not verify against the
// key list of this one. If making it fails, the sandbox still starts and Keys answers 500.
SsoRoutes::SsoRoutes(std::filesystem::path root) : root_(std::move(root)), key_(EVP_RSA_gen(2048)) {
    if (!key_) std::cerr << "eveapi-sandbox: cannot make the login service's RSA key\n";
}

SsoRoutes::~SsoRoutes() = default;

// Has to agree with Answer, which sends every path it does not name to PublicLookup: a route added
// there must be admitted here as well.
bool SsoRoutes::Owns(const std::string& path) {
    return path == "/v2/oauth/authorize" || path == "/v2/oauth/token" || path == "/oauth/jwks" ||
           path == "/.well-known/oauth-authorization-server" || IdAfter(path, "/characters/") > 0 ||
           IdAfter(path, "/corporations/") > 0;
}

bool SsoRoutes::OwnsControl(const std::string& path) {
    return path.rfind("/_sandbox/sso/", 0) == 0;
}

// Returns the characters and hands the corporations over as JSON text. When the file is missing or
// does not parse, the list is empty and corporationsJson is left untouched.
std::vector<SsoRoutes::Character> SsoRoutes::ReadAccounts(std::string& corporationsJson) const {
    std::vector<Character> out;
    std::ifstream in(root_ / "sso" / "accounts.json");
    if (!in) return out;
    // The last argument turns exceptions off: a syntax error gives a discarded value, which is
    // tested next.
    json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        std::cerr << "eveapi-sandbox: sso/accounts.json does not parse\n";
        return out;
    }
    for (const json& c : doc.value("characters", json::array())) {
        Character ch;
        ch.id = c.value("character_id", int64_t{0});
        ch.name = c.value("name", "");
        ch.ownerHash = c.value("owner_hash", "");
        ch.corporationID = c.value("corporation_id", int64_t{0});
        // An entry without a positive character_id is dropped, since 0 stands for "no id"
        // elsewhere, for instance in approving_.
        if (ch.id > 0) out.push_back(ch);
    }
    corporationsJson = doc.value("corporations", json::array()).dump();
    return out;
}

SsoRoutes::Reply SsoRoutes::Answer(const httplib::Request& req) {
    if (req.path == "/v2/oauth/authorize") return Authorize(req);
    if (req.path == "/v2/oauth/token") {
        if (req.method != "POST") return Error(405, "invalid_request", "POST only");
        return Token(req);
    }
    if (req.path == "/oauth/jwks") return Keys();
    if (req.path == "/.well-known/oauth-authorization-server") return Metadata(req);
    return PublicLookup(req.path);
}

// Approves without asking anybody. A request that lacks a part is refused with a page and not with
// a redirect, because the redirect_uri may be the very part that was not accepted.
SsoRoutes::Reply SsoRoutes::Authorize(const httplib::Request& req) {
    FormFields q;
    if (size_t query = req.target.find('?'); query != std::string::npos)
        q.Add(req.target.substr(query + 1));
    const std::string redirect = q.Get("redirect_uri");
    if (q.Get("response_type") != "code" || q.Get("client_id").empty() ||
        !LoopbackCallback(redirect) || q.Get("code_challenge_method") != "S256" ||
        q.Get("code_challenge").empty() || q.Get("state").empty()) {
        Reply r;
        r.status = 400;
        r.contentType = "text/html";
        r.body = "<!DOCTYPE html>\n<html><head><title>Login refused</title></head><body><p>"
                 "The login request lacks response_type=code, client_id, state, an S256 code "
                 "challenge or a redirect_uri on this machine.</p></body></html>\n";
        return r;
    }
    std::string corporations;
    // Read before the lock is taken, so other requests do not wait for the file here.
    std::vector<Character> accounts = ReadAccounts(corporations);
    std::lock_guard lock(mutex_);
    const Character* who = nullptr;
    // With approving_ at 0 the first account is taken. If it names a character that is no longer
    // in the file, nobody matches and the login is refused, with no fallback to the first.
    for (const Character& c : accounts)
        if (!who && (approving_ == 0 || c.id == approving_)) who = &c;
    if (!who) return Error(400, "access_denied", "the sandbox has no account to log in with");
    // Remembers what Token has to check later: the client, the challenge and the time of issue.
    Grant grant;
    grant.characterID = who->id;
    grant.clientID = q.Get("client_id");
    grant.scopes = Words(q.Get("scope"));
    grant.challenge = q.Get("code_challenge");
    grant.issued = std::time(nullptr);
    const std::string code = RandomText(24);
    codes_[code] = grant;
    Reply r;
    r.status = 302;
    r.contentType = "text/html";
    r.body = "<!DOCTYPE html>\n<html><body><p>Approved.</p></body></html>\n";
    // A redirect_uri ending in "/cb" gains "?code=...&state=...", one ending in "/cb?x=1" gains
    // "&code=...". The state goes back encoded, so characters such as '&' in it do not split the
    // query.
    r.headers.emplace_back("Location",
                           redirect + (redirect.find('?') == std::string::npos ? "?" : "&") +
                               "code=" + httplib::detail::encode_query_param(code) +
                               "&state=" + httplib::detail::encode_query_param(q.Get("state")));
    return r;
}

SsoRoutes::Reply SsoRoutes::Token(const httplib::Request& req) {
    FormFields f(req.body);
    // Built from the Host header just as in Metadata, so the "iss" of a token equals the issuer a
    // client discovered under the same host.
    const std::string issuer = "http://" + req.get_header_value("Host");
    const std::string type = f.Get("grant_type");
    // Held to the end, so that looking a code up and erasing it is one step and two requests
    // cannot both spend it. IssueTokens runs under this lock and must not take it again.
    std::lock_guard lock(mutex_);
    if (type == "authorization_code") {
        auto it = codes_.find(f.Get("code"));
        if (it == codes_.end()) return Error(400, "invalid_grant", "unknown or used code");
        // A copy, because the erase on the next line destroys the stored grant.
        Grant grant = it->second;
        codes_.erase(it); // a code works once, right or wrong
        // The comparison is strict: a code is still good at 300 seconds and expired at 301.
        if (std::time(nullptr) - grant.issued > kCodeSeconds)
            return Error(400, "invalid_grant", "the code has expired");
        if (f.Get("client_id") != grant.clientID)
            return Error(400, "invalid_client", "the code was issued to another client");
        // Shows that the client asking now is the one that began the login, since only that one
        // knows the verifier behind the challenge.
        if (S256(f.Get("code_verifier")) != grant.challenge)
            return Error(400, "invalid_grant", "the code verifier does not match the challenge");
        return IssueTokens(grant, issuer);
    }
    if (type == "refresh_token") {
        auto it = refreshTokens_.find(f.Get("refresh_token"));
        if (it == refreshTokens_.end())
            return Error(400, "invalid_grant", "unknown, rotated or revoked refresh token");
        // Tested before the erase: unlike a code, a refresh token survives a request with the
        // wrong client_id.
        if (f.Get("client_id") != it->second.clientID)
            return Error(400, "invalid_client", "the token was issued to another client");
        Grant grant = it->second;
        refreshTokens_.erase(it); // rotated: the old one is spent
        return IssueTokens(grant, issuer);
    }
    return Error(400, "unsupported_grant_type",
                 "grant_type must be authorization_code or "
                 "refresh_token");
}

// Makes a signed access token and a new refresh token and records both. The caller must hold
// mutex_, as the two maps and accessSeconds_ are used here.
SsoRoutes::Reply SsoRoutes::IssueTokens(const Grant& grant, const std::string& issuer) {
    std::string corporations;
    std::vector<Character> accounts = ReadAccounts(corporations);
    // Name and owner come from the file as it is now, so a changed owner_hash appears in the next
    // token. If the character has left the file, who keeps its defaults and the token is still
    // issued for the id in the grant.
    Character who;
    for (const Character& c : accounts)
        if (c.id == grant.characterID) who = c;
    const std::time_t now = std::time(nullptr);
    const json payload = {
        {"scp", grant.scopes},
        {"jti", RandomText(16)},
        {"kid", kKeyID},
        {"sub", "CHARACTER:EVE:" + std::to_string(grant.characterID)},
        {"azp", grant.clientID},
        {"tenant", "tranquility"},
        {"tier", "live"},
        {"region", "world"},
        {"aud", json::array({grant.clientID, "EVE Online"})},
        {"name", who.name},
        {"owner", who.ownerHash},
        {"exp", static_cast<int64_t>(now + accessSeconds_)},
        {"iat", static_cast<int64_t>(now)},
        {"iss", issuer},
    };
    const std::string access = SignedToken(payload.dump());
    const std::string refresh = RandomText(32);
    Grant kept = grant;
    // The challenge belongs to the code exchange and plays no part in a refresh.
    kept.challenge.clear();
    refreshTokens_[refresh] = kept;
    // The expiry is fixed at issue with the same sum as "exp"; a later change of the
    // access-seconds setting does not touch it.
    accessTokens_[access] = {grant.characterID, grant.scopes, now + accessSeconds_};
    Reply r;
    r.body = json{{"access_token", access},
                  {"expires_in", accessSeconds_},
                  {"token_type", "Bearer"},
                  {"refresh_token", refresh}}
                 .dump();
    return r;
}

// Builds header.payload.signature, each part in base64url. RS256 is RSA with SHA-256 over the
// first two parts including the dot between them, so signedPart must be signed exactly as it is
// sent.
std::string SsoRoutes::SignedToken(const std::string& payload) const {
    const std::string header = json{{"alg", "RS256"}, {"kid", kKeyID}, {"typ", "JWT"}}.dump();
    const std::string signedPart = Base64Url(header) + "." + Base64Url(payload);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t len = 0;
    // The null buffer makes EVP_DigestSign report only the space it needs: 256 bytes for a
    // 2048-bit key, which is 342 characters once encoded.
    if (!ctx || !key_ ||
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len,
                       reinterpret_cast<const unsigned char*>(signedPart.data()),
                       signedPart.size()) != 1)
        return signedPart + ".";
    std::vector<unsigned char> sig(len);
    // Writes the signature and sets len to its real length, which is what gets encoded below.
    EVP_DigestSign(ctx.get(), sig.data(), &len,
                   reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size());
    return signedPart + "." + Base64Url(sig.data(), len);
}

// Publishes the public half of the key, modulus and exponent, as a set with one entry, so clients
// can verify the tokens without asking the sandbox.
SsoRoutes::Reply SsoRoutes::Keys() const {
    Reply r;
    if (!key_) return Error(500, "server_error", "no signing key");
    r.body = json{
        {"keys", json::array({{{"alg", "RS256"},
                               {"e", BigNumberText(key_.get(), OSSL_PKEY_PARAM_RSA_E)},
                               {"kid", kKeyID},
                               {"kty", "RSA"},
                               {"n", BigNumberText(key_.get(), OSSL_PKEY_PARAM_RSA_N)},
                               {"use", "sig"}}})},
        {"SkipUnresolvedJsonWebKeys",
         true}}.dump();
    return r;
}

SsoRoutes::Reply SsoRoutes::Metadata(const httplib::Request& req) const {
    // Taken from the request, so the URLs carry the right port even when a free one was picked at
    // start.
    const std::string base = "http://" + req.get_header_value("Host");
    Reply r;
    r.body = json{{"issuer", base},
                  {"authorization_endpoint", base + "/v2/oauth/authorize"},
                  {"token_endpoint", base + "/v2/oauth/token"},
                  {"response_types_supported", {"code"}},
                  {"jwks_uri", base + "/oauth/jwks"},
                  {"code_challenge_methods_supported", {"S256"}}}
                 .dump();
    return r;
}

SsoRoutes::Reply SsoRoutes::PublicLookup(const std::string& path) const {
    std::string corporations;
    std::vector<Character> accounts = ReadAccounts(corporations);
    // An id here settles the matter: the branch ends in an answer or a 404 and does not go on to
    // the corporations.
    if (int64_t id = IdAfter(path, "/characters/"); id > 0) {
        for (const Character& c : accounts)
            if (c.id == id) {
                Reply r;
                r.body = json{
                    {"name", c.name},
                    {"corporation_id", c.corporationID},
                    {"birthday", "2015-03-24T11:37:00Z"},
                    {"gender", "female"},
                    {"race_id", 1},
                    {"bloodline_id", 1},
                    {"security_status",
                     0.0}}.dump();
                return r;
            }
        return Error(404, "Character not found", "no such character in sso/accounts.json");
    }
    const int64_t id = IdAfter(path, "/corporations/");
    // When the account file could not be read, the text is still empty and parses to a discarded
    // value; is_array is then false and the answer is 404.
    json corps = json::parse(corporations, nullptr, false);
    if (corps.is_array())
        for (const json& c : corps)
            if (c.value("corporation_id", int64_t{0}) == id) {
                // A copy, as c is const. Besides the id, which the caller already has in the path,
                // the entry goes out with whatever fields the file gives it.
                json body = c;
                body.erase("corporation_id");
                Reply r;
                r.body = body.dump();
                return r;
            }
    return Error(404, "Corporation not found", "no such corporation in sso/accounts.json");
}

void SsoRoutes::Control(const httplib::Request& req, httplib::Response& res) {
    std::string value = req.body;
    // Allows for the line break a shell tool may add to the body. A body of nothing but whitespace
    // ends up empty.
    value.erase(0, value.find_first_not_of(" \t\r\n"));
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    // Up to nine digits, at most 999999999, fit a long on every platform, so stol and stoll below
    // cannot throw.
    const bool number = IsDecimalId(value) && value.size() <= 9;
    std::lock_guard lock(mutex_);
    // Only this setting accepts an empty body, which returns to the first account. The id is not
    // checked against the file here; Authorize does that.
    if (req.method == "POST" && req.path == "/_sandbox/sso/character" &&
        (number || value.empty())) {
        approving_ = value.empty() ? 0 : std::stoll(value);
    } else if (req.method == "POST" && req.path == "/_sandbox/sso/access-seconds" && number) {
        // Counts for tokens issued from now on. With 0 they are expired from the start, which
        // CheckBearer answers with 401.
        accessSeconds_ = std::stol(value);
    } else if (req.method == "POST" && req.path == "/_sandbox/sso/revoke" && number) {
        const int64_t id = std::stoll(value);
        // erase returns the next valid iterator, so the walk can go on after a removal. Access
        // tokens already issued stay valid until they expire, and an id without refresh tokens is
        // answered "ok" too.
        for (auto it = refreshTokens_.begin(); it != refreshTokens_.end();)
            it = it->second.characterID == id ? refreshTokens_.erase(it) : std::next(it);
    } else {
        res.status = 400;
        res.set_content("unknown SSO control request or value\n", "text/plain");
        return;
    }
    res.set_content("ok\n", "text/plain");
}

// Gives 0 for a usable token, 401 when it is missing, unknown or expired, and 403 when it is valid
// but for another character or without the scope. A characterID of 0 or an empty scope leaves out
// that test.
int SsoRoutes::CheckBearer(const httplib::Request& req, int64_t characterID,
                           const std::string& scope) const {
    const std::string auth = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (auth.rfind(prefix, 0) != 0) return 401;
    std::lock_guard lock(mutex_);
    // The token is looked up as a whole in the table filled by IssueTokens, so its signature need
    // not be verified here, and a token of an earlier run is unknown.
    auto it = accessTokens_.find(auth.substr(prefix.size()));
    if (it == accessTokens_.end() || it->second.expires <= std::time(nullptr)) return 401;
    if (characterID != 0 && it->second.characterID != characterID) return 403;
    if (!scope.empty() && std::find(it->second.scopes.begin(), it->second.scopes.end(), scope) ==
                              it->second.scopes.end())
        return 403;
    return 0;
}
