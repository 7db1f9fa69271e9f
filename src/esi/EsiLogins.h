// The stored EVE logins: one row per character added with the game's login,
// beside its row in the character table. Holds the refresh token (a secret:
// it leaves this table only for a refresh request), the granted scopes, the
// owner hash and whether the login must be done again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {
class Connection;
}

namespace esi {

struct StoredLogin {
    int64_t characterID = 0;
    std::vector<std::string> scopes;
    std::string ownerHash;
    // The login service refused the refresh token: nothing is asked of it for
    // this character until the user logs in again.
    bool loginNeeded = false;
    std::string problem; // why, for status and the log; never a token
};

namespace logins {

// "qbnav_tESILogin"
std::string TableName();

// Database failures raise RuntimeError.
std::vector<StoredLogin> All(db::Connection& con);
std::optional<StoredLogin> Find(db::Connection& con, int64_t characterID);
bool Has(db::Connection& con, int64_t characterID);

// The stored refresh token; nothing when the character has no login.
std::optional<std::string> RefreshToken(db::Connection& con, int64_t characterID);
// Inserts or replaces the character's login (a new login also mends a login
// needed). Joins a transaction the caller holds.
void Save(db::Connection& con, const StoredLogin& login, const std::string& refreshToken);
// The refresh token the login service rotated to, committed before return
// unless the caller holds a transaction.
void ReplaceRefreshToken(db::Connection& con, int64_t characterID, const std::string& refreshToken);
// Writes the login's row as it is and commits: raises when the database takes
// no write now (another program holds its lock), before a refresh would rotate
// a token that then could not be stored.
void CheckWritable(db::Connection& con, int64_t characterID);
// Removes the character's login with its token (the character is deleted).
// Joins a transaction the caller holds; false when there was none.
bool Remove(db::Connection& con, int64_t characterID);
void MarkLoginNeeded(db::Connection& con, int64_t characterID, const std::string& problem);

// Scopes as stored: separated by single blanks.
std::string JoinScopes(const std::vector<std::string>& scopes);
std::vector<std::string> SplitScopes(const std::string& text);

} // namespace logins
} // namespace esi
