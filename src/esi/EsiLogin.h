// One EVE login of a character (SSO v2 for a desktop program, PKCE S256):
// the login address with a fresh state and verifier, the browser's return to
// the callback address (a listener on this machine only, or the address the
// user pastes), the exchange of the code for tokens, and the access token
// checked before anything is stored.
#pragma once

#include "esi/EsiSettings.h"
#include "esi/SsoJwt.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace esi {

// The character and tokens of a completed login.
struct LoginGrant {
    TokenClaims claims;
    std::string accessToken, refreshToken; // secrets
};

struct LoginOutcome {
    std::optional<LoginGrant> grant;
    std::string problem; // why the login failed; never a token or code
};

// The parts of a callback address that matter: ?code=..&state=.. or the
// service's ?error=..&error_description=...
struct CallbackParams {
    std::string code, state, error;
};
// Parses the query of a callback address; nothing when it holds neither a
// code nor an error.
std::optional<CallbackParams> ParseCallback(const std::string& target);

class LoginSession {
public:
    // A new state and verifier and the login address. Fails (nothing, with
    // why) without a ClientID, or with a callback address that is not plain
    // HTTP on 127.0.0.1, localhost or [::1] with a port.
    static std::unique_ptr<LoginSession>
    Create(const EsiSettings& settings, const std::vector<std::string>& scopes, std::string& why);
    ~LoginSession();

    const std::string& LoginAddress() const { return loginAddress_; }
    const std::string& State() const { return state_; }

    // Starts listening on the callback address (loopback only); false, with
    // why, when the port cannot be had.
    bool Listen(std::string& why);
    // Waits for the browser to come back to the callback address, at most
    // limit; keepWaiting is called about ten times a second (a window pumps
    // its events there) and ends the wait when it returns false.
    LoginOutcome WaitAndFinish(std::chrono::seconds limit,
                               const std::function<bool()>& keepWaiting = {});
    // The address the browser ended on, pasted by the user.
    LoginOutcome FinishFromAddress(const std::string& address);

private:
    LoginSession() = default;
    LoginOutcome Finish(const CallbackParams& params);

    struct Listener;
    EsiSettings settings_;
    std::string state_, verifier_, loginAddress_;
    std::string host_, path_;
    int port_ = 0;
    std::unique_ptr<Listener> listener_;
};

// How long the callback listener waits for the browser.
inline constexpr std::chrono::seconds kLoginWait{300};

} // namespace esi
