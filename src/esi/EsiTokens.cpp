/*
 * Hands out access tokens per character, from memory while they last and otherwise through a
 * refresh at the login service. ForCharacter looks up the stored login, stores a rotated refresh
 * token still waiting in unstored_, tries held_, then refreshes, stores a newly rotated token and
 * validates the access token before returning it. That order matters, because losing a rotated
 * refresh token would cost the character its login. The signing keys in keys_ are fetched on first
 * use and shared by all characters. The maps and keys_ change without a lock, so calls on one
 * object must not overlap.
 */
#include "esi/EsiTokens.h"

#include "esi/EsiLogins.h"
#include "esi/SsoClient.h"
#include "platform/Database.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

#include <algorithm>
#include <ctime>

namespace esi {

namespace {

// A token with less than this left is refreshed before use.
constexpr int64_t kRefreshMarginSeconds = 60;

} // namespace

bool TokenResult::HasScope(const std::string& scope) const {
    return std::find(scopes.begin(), scopes.end(), scope) != scopes.end();
}

AccessTokens::~AccessTokens() = default;

// The connection is held by reference and the destructor still writes through it, so it must
// outlive this object.
SsoAccessTokens::SsoAccessTokens(db::Connection& con, EsiSettings settings, Clock clock)
    : con_(con), settings_(std::move(settings)), clock_(std::move(clock)) {}

SsoAccessTokens::~SsoAccessTokens() {
    // the last chance of the rotated tokens the database refused so far
    while (!unstored_.empty()) {
        // The id is copied because StoreRotated erases the entry on success. Either way a pass
        // removes one entry, so the loop ends.
        const int64_t characterID = unstored_.begin()->first;
        if (StoreRotated(characterID)) continue;
        unstored_.erase(characterID);
        try {
            Log().WriteLog(logevent::InfoMsg,
                           "EVE login of character " + std::to_string(characterID) +
                               ": the refresh token the login service gave could not be stored "
                               "(see the log); the character needs a new login "
                               "(tarnlog-db add-esi-character)");
        } catch (...) {
            // nothing may leave a destructor
        }
    }
}

bool SsoAccessTokens::StoreRotated(int64_t characterID) {
    auto it = unstored_.find(characterID);
    // Nothing waiting counts as stored, so callers can ask without checking first.
    if (it == unstored_.end()) return true;
    try {
        logins::ReplaceRefreshToken(con_, characterID, it->second);
    } catch (const std::exception& e) {
        // the error names the database's trouble, never the token
        Log().LogError("SsoAccessTokens:StoreRotated->", e);
        con_.GetErrors().Clear();
        return false;
    }
    unstored_.erase(it);
    return true;
}

int64_t SsoAccessTokens::Now() const {
    // An empty clock_ means the system time. The same clock serves the check of held tokens and
    // the validation of new ones.
    return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr));
}

TokenCheck SsoAccessTokens::Validate(const std::string& token) {
    SsoClient client(settings_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first pass uses the cached keys and fetches them only if there are none. The second
        // runs only when the token names a key they lack, and fetches anew. A failed fetch leaves
        // keys_ empty, so the next call tries again.
        if (!keys_ || attempt == 1) {
            std::string why;
            keys_ = client.Keys(why);
            if (!keys_) {
                TokenCheck failed;
                failed.problem = why;
                return failed;
            }
        }
        TokenCheck check = ValidateAccessToken(token, *keys_, settings_, Now());
        if (!check.unknownKey) return check;
        if (attempt == 1) return check;
    }
    return {};
}

TokenResult SsoAccessTokens::ForCharacter(int64_t characterID) {
    static const char* const kTrace = "SsoAccessTokens:ForCharacter->";
    Log().Trace(kTrace, characterID);
    TokenResult result;
    const std::string who = "character " + std::to_string(characterID);
    try {
        const std::optional<StoredLogin> login = logins::Find(con_, characterID);
        if (!login) {
            result.status = TokenResult::Status::NoLogin;
            result.problem = who + " has no EVE login";
            return result;
        }
        if (login->loginNeeded) {
            result.status = TokenResult::Status::LoginNeeded;
            result.problem =
                who + ": " + kLoginNeededText + " (tarnlog-db add-esi-character logs in again)";
            return result;
        }
        // Comes before the look into held_: even a token with time left is withheld while the
        // character's rotated refresh token is unstored.
        if (!StoreRotated(characterID)) {
            result.problem = who + ": the new refresh token waits for the database (see the log)";
            return result;
        }
        // With expires at 1000, a call at 939 finds 61 seconds left and returns the held token; at
        // 940 exactly 60 are left and a refresh follows.
        if (auto it = held_.find(characterID);
            it != held_.end() && it->second.expires - Now() > kRefreshMarginSeconds) {
            result.status = TokenResult::Status::Ok;
            result.accessToken = it->second.accessToken;
            result.scopes = it->second.scopes;
            return result;
        }
        held_.erase(characterID);

        // a database that takes no write now would lose a token rotated now
        logins::CheckWritable(con_, characterID);
        const std::optional<std::string> refreshToken = logins::RefreshToken(con_, characterID);
        TokenGrant grant = SsoClient(settings_).Refresh(refreshToken.value_or(""));
        // Only a refusal marks the login, and later calls then stop at the loginNeeded check
        // above. Other failures leave the stored login as it is, so a later call can try again.
        if (grant.outcome == TokenGrant::Outcome::Refused) {
            logins::MarkLoginNeeded(con_, characterID, grant.problem);
            result.status = TokenResult::Status::LoginNeeded;
            result.problem = who + ": " + kLoginNeededText + ", " + grant.problem +
                             " (tarnlog-db add-esi-character logs in again)";
            Log().WriteLog(logevent::InfoMsg, "EVE login of " + result.problem);
            return result;
        }
        if (grant.outcome != TokenGrant::Outcome::Granted) {
            result.problem = who + ": no access token, " + grant.problem;
            return result;
        }
        // A rotated refresh token is the only one that works from now on: it is
        // stored before anything else, whatever becomes of the access token.
        if (!grant.refreshToken.empty() && grant.refreshToken != refreshToken) {
            // Kept in memory before the database is tried, so a failed write does not lose it. The
            // return value can be ignored because unstored_ is looked at again below.
            unstored_[characterID] = grant.refreshToken;
            StoreRotated(characterID);
        }

        TokenCheck check = Validate(grant.accessToken);
        if (!check.claims) {
            result.problem = who + ": the refreshed access token is refused, " + check.problem;
            return result;
        }
        if (check.claims->characterID != characterID) {
            result.problem = who + ": the refreshed access token is for another character";
            return result;
        }
        Held held{grant.accessToken, check.claims->scopes, check.claims->expires};
        if (unstored_.count(characterID)) {
            // handed out once its refresh token is stored
            held_[characterID] = std::move(held);
            result.problem = who + ": the new refresh token waits for the database (see the log)";
            return result;
        }
        result.status = TokenResult::Status::Ok;
        result.accessToken = held.accessToken;
        result.scopes = held.scopes;
        held_[characterID] = std::move(held);
        return result;
    } catch (const RuntimeError& e) {
        Log().LogError(kTrace, e);
        // The status may already be Ok when an exception arrives, for instance from the insertion
        // into held_, so it is reset and the token cleared.
        result.status = TokenResult::Status::Failed;
        result.accessToken.clear();
        result.problem = who + ": the stored login cannot be read or written (see the log)";
    } catch (const std::exception& e) {
        Log().LogError(kTrace, e);
        result.status = TokenResult::Status::Failed;
        result.accessToken.clear();
        result.problem = who + ": the stored login cannot be read or written (see the log)";
    }
    return result;
}

} // namespace esi
