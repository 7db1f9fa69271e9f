// What the ESI downloads ask of the login side: a fresh access token for a
// character that was added by an EVE login, or word that it needs a new login.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace esi {

enum class TokenState {
    Ready,       // accessToken holds a token that is valid for a while yet
    LoginNeeded, // the login service refused the refresh: the user must log in again
    Failed,      // the login service could not be asked now; try again next cycle
};

struct TokenAnswer {
    TokenState state = TokenState::Failed;
    std::string accessToken; // a secret: never logged, stored or shown
    std::vector<std::string> scopes;
};

class AccessTokenSource {
public:
    virtual ~AccessTokenSource() = default;
    // A token for the character; a refresh token the login service rotates is
    // stored before the new access token is handed out.
    virtual TokenAnswer Token(int64_t characterID) = 0;
};

} // namespace esi
