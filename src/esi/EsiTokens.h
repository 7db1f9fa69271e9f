// Access tokens for the game's API, per character with a stored login: what
// the ESI downloads ask for before every request that needs the character's
// authority. Tokens are secrets: they go into an Authorization header and
// nowhere else (no log, trace, cache key, message or output).
#pragma once

#include "esi/EsiSettings.h"
#include "esi/SsoJwt.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace db {
class Connection;
}

namespace esi {

struct TokenResult {
    enum class Status {
        Ok,          // accessToken is valid for at least a minute
        NoLogin,     // the character has no stored login (a key's character)
        LoginNeeded, // the login service refused the login: the user must log in again
        Failed       // no token now (no answer, a server failure, a bad answer); try later
    };
    Status status = Status::Failed;
    std::string accessToken; // "Authorization: Bearer " + accessToken
    std::vector<std::string> scopes;
    std::string problem; // for the log and status; never a token

    bool Ok() const { return status == Status::Ok; }
    bool HasScope(const std::string& scope) const;
};

class AccessTokens {
public:
    virtual ~AccessTokens();
    virtual TokenResult ForCharacter(int64_t characterID) = 0;
};

// The tokens of the stored logins, refreshed at the login service when the
// one held has less than a minute left. A refresh token the service rotates
// is committed to the database before the new access token is handed out; a
// refresh the service refuses marks the login "login needed", after which no
// request is made for the character until a new login mends it.
// No refresh starts while the database takes no write. A rotated token the
// database refuses all the same (its lock taken in between) is the only one
// that works from then on: it is kept here, used for the next refresh, and
// stored at the next request for the character or, at the latest, when this
// object ends; until it is stored no access token is handed out.
class SsoAccessTokens : public AccessTokens {
public:
    using Clock = std::function<int64_t()>; // Unix seconds
    SsoAccessTokens(db::Connection& con, EsiSettings settings, Clock clock = {});
    ~SsoAccessTokens() override;

    TokenResult ForCharacter(int64_t characterID) override;

private:
    struct Held {
        std::string accessToken;
        std::vector<std::string> scopes;
        int64_t expires = 0;
    };
    int64_t Now() const;
    // The token validated against the keys, read again once when it names
    // a key they lack.
    TokenCheck Validate(const std::string& token);
    // Stores the rotated refresh token kept for the character; false when the
    // database refuses it again (logged, the token kept).
    bool StoreRotated(int64_t characterID);

    db::Connection& con_;
    EsiSettings settings_;
    Clock clock_;
    std::optional<SigningKeys> keys_;
    std::map<int64_t, Held> held_;
    std::map<int64_t, std::string> unstored_; // rotated refresh tokens not stored yet
};

// The text status and the log show for a character whose login must be
// done again.
inline constexpr const char* kLoginNeededText = "login needed";

} // namespace esi
