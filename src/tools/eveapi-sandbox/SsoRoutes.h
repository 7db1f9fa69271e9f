// The sandbox's stand-in for the game's login service (SSO v2) and the two
// public lookups a new login makes, for the demo account of sso/accounts.json:
// an RSA signing key made at start and published as JWKS, an authorize page
// that approves at once and redirects to the (loopback) callback with code
// and state, a token endpoint that checks the PKCE verifier and rotates the
// refresh token on every refresh, and the check of the bearer tokens it
// issued for the ESI routes.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

class SsoRoutes {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json; charset=utf-8";
        std::vector<std::pair<std::string, std::string>> headers;
    };

    // Makes the signing key; the accounts are read from root/sso/accounts.json
    // on each login.
    explicit SsoRoutes(std::filesystem::path root);
    ~SsoRoutes();

    // The login service's paths and the public character and corporation lookups.
    static bool Owns(const std::string& path);
    Reply Answer(const httplib::Request& req);

    // POST /_sandbox/sso/character (body: the id that approves the next logins),
    // /_sandbox/sso/access-seconds (lifetime of new access tokens),
    // /_sandbox/sso/revoke (body: a character id whose refresh tokens stop working).
    static bool OwnsControl(const std::string& path);
    void Control(const httplib::Request& req, httplib::Response& res);

    // 0 when the request carries "Authorization: Bearer <token>" of a live
    // access token issued here for the character (0: any) with the scope
    // (empty scope: any); 401 for no, an unknown or an expired token, 403 for another
    // character or a missing scope.
    int CheckBearer(const httplib::Request& req, int64_t characterID,
                    const std::string& scope) const;

private:
    struct Character {
        int64_t id = 0;
        std::string name, ownerHash;
        int64_t corporationID = 0;
    };
    struct Grant {
        int64_t characterID = 0;
        std::string clientID;
        std::vector<std::string> scopes;
        std::string challenge; // codes only
        std::time_t issued = 0;
    };
    struct Issued {
        int64_t characterID = 0;
        std::vector<std::string> scopes;
        std::time_t expires = 0;
    };

    Reply Authorize(const httplib::Request& req);
    Reply Token(const httplib::Request& req);
    Reply Keys() const;
    Reply Metadata(const httplib::Request& req) const;
    Reply PublicLookup(const std::string& path) const;
    // A new access and refresh token pair for the grant (lock held).
    Reply IssueTokens(const Grant& grant, const std::string& issuer);
    std::string SignedToken(const std::string& payload) const;
    std::vector<Character> ReadAccounts(std::string& corporationsJson) const;

    std::filesystem::path root_;
    struct KeyDeleter {
        void operator()(EVP_PKEY* k) const;
    };
    std::unique_ptr<EVP_PKEY, KeyDeleter> key_;
    mutable std::mutex mutex_;
    int64_t approving_ = 0; // 0: the first character of the accounts file
    long accessSeconds_ = 1199;
    std::map<std::string, Grant> codes_;
    std::map<std::string, Grant> refreshTokens_;
    std::map<std::string, Issued> accessTokens_;
};
