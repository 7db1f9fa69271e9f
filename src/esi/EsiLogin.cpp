/*
 * Carries one browser login from the address the user opens to checked tokens. Create makes the
 * state, the verifier and the address; then either Listen and WaitAndFinish catch the browser's
 * return, or FinishFromAddress takes it as pasted text. Both ways end in Finish, which needs the
 * same session, since it compares the state and sends the verifier made by Create. The listener's
 * thread hands the parsed answer to the waiting thread through one mutex-guarded slot.
 */
#include "esi/EsiLogin.h"

#include "esi/SsoClient.h"
#include "esi/SsoCrypto.h"

#include <httplib.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

namespace esi {

namespace {

const char* const kPageHead =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tarnfetch</title></head>"
    "<body style=\"font-family: sans-serif\"><h1>Tarnfetch</h1><p>";
const char* const kPageTail = "</p></body></html>\n";

// The true also turns a plus into a blank, as in form data: "a+b%2Fc" becomes "a b/c".
std::string Decode(const std::string& text) {
    return httplib::detail::decode_url(text, true);
}

struct Address {
    std::string scheme, host, path;
    int port = 0;
};

std::optional<Address> ParseAddress(const std::string& url) {
    Address a;
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    a.scheme = url.substr(0, scheme);
    const size_t start = scheme + 3;
    const size_t slash = url.find('/', start);
    std::string authority = url.substr(start, slash == std::string::npos ? slash : slash - start);
    a.path = slash == std::string::npos ? "/" : url.substr(slash);
    // Listen compares this path with the request's path, which carries no query, so an address
    // with a query or fragment could never match.
    if (a.path.find_first_of("?#") != std::string::npos) return std::nullopt;
    size_t colon = authority.rfind(':');
    // An IPv6 host has colons of its own, so the port's colon counts only right after the bracket:
    // "[::1]:8080" has its bracket at 4 and the colon at 5, giving host "::1" and port 8080.
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        a.host = authority.substr(1, close - 1);
        colon = authority.size() > close + 1 && authority[close + 1] == ':' ? close + 1
                                                                            : std::string::npos;
    } else {
        a.host = authority.substr(0, colon);
    }
    if (colon == std::string::npos) return std::nullopt;
    const std::string port = authority.substr(colon + 1);
    // At most five digits keeps stoi from overflowing; a value such as 99999 still parses and is
    // refused by the range check.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != port.npos)
        return std::nullopt;
    a.port = std::stoi(port);
    if (a.port < 1 || a.port > 65535) return std::nullopt;
    return a;
}

} // namespace

// Looks only at what follows the first question mark, so it takes both the request target from the
// listener and a whole pasted address. When a name is repeated, its first non-empty value is kept.
// A state alone is not an answer.
std::optional<CallbackParams> ParseCallback(const std::string& target) {
    const size_t query = target.find('?');
    if (query == std::string::npos) return std::nullopt;
    std::string rest = target.substr(query + 1);
    rest = rest.substr(0, rest.find('#'));
    CallbackParams p;
    size_t start = 0;
    // The last pair sets start to one past the size, which ends the loop: "code=a&state=b" has 14
    // characters, and start goes 0, 7, 15.
    while (start <= rest.size()) {
        size_t end = rest.find('&', start);
        if (end == std::string::npos) end = rest.size();
        const std::string pair = rest.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos) {
            const std::string name = pair.substr(0, eq), value = Decode(pair.substr(eq + 1));
            if (name == "code" && p.code.empty()) p.code = value;
            if (name == "state" && p.state.empty()) p.state = value;
            if (name == "error" && p.error.empty()) p.error = value;
            // Joined to the error already read: "error=access_denied&error_description=No" gives
            // "access_denied: No".
            if (name == "error_description" && !value.empty() && !p.error.empty())
                p.error += ": " + value;
        }
        start = end + 1;
    }
    if (p.code.empty() && p.error.empty()) return std::nullopt;
    return p;
}

// The server's thread writes params and the thread in WaitAndFinish reads it, both under mutex;
// arrived wakes the reader.
struct LoginSession::Listener {
    httplib::Server server;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<CallbackParams> params;

    // Stopping the server lets listen_after_bind return, so the join can end. The join must come
    // before the members go: the handler uses them, and destroying a joinable thread terminates
    // the program. After a failed bind there is no thread to join.
    ~Listener() {
        server.stop();
        if (thread.joinable()) thread.join();
    }
};

std::unique_ptr<LoginSession> LoginSession::Create(const EsiSettings& settings,
                                                   const std::vector<std::string>& scopes,
                                                   std::string& why) {
    if (settings.clientID.empty()) {
        why = "no ClientID in the [ESI] section of the INI file: register the application on "
              "the game's developer site first (see the README)";
        return nullptr;
    }
    std::optional<Address> cb = ParseAddress(settings.callbackURL);
    if (!cb || cb->scheme != "http" ||
        (cb->host != "127.0.0.1" && cb->host != "localhost" && cb->host != "::1")) {
        why = "the CallbackURL " + settings.callbackURL +
              " must be http:// on 127.0.0.1, localhost or [::1] with a port: the login "
              "listens on this machine only";
        return nullptr;
    }
    if (!SafeForSecrets(settings.ssoBaseURL + "/")) {
        why = "the SSOBaseURL " + settings.ssoBaseURL +
              " must be https:// (plain http:// only on this machine)";
        return nullptr;
    }
    // The constructor is private, so make_unique cannot call it.
    std::unique_ptr<LoginSession> s(new LoginSession());
    s->settings_ = settings;
    // The name localhost can resolve to IPv6 or IPv4, so the listener binds a fixed address. The
    // redirect_uri below still carries the address as configured.
    s->host_ = cb->host == "localhost" ? "127.0.0.1" : cb->host;
    s->port_ = cb->port;
    s->path_ = cb->path;
    // Both are new for each session. The state travels in the address and must come back
    // unchanged; the verifier stays here until the code is exchanged, and only its S256 challenge
    // is sent ahead.
    s->state_ = RandomToken(24);
    s->verifier_ = RandomToken(32);
    std::string scope;
    for (const std::string& sc : scopes)
        scope += (scope.empty() ? "" : " ") + sc;
    // The state and the challenge go in without FormValue, so both must consist of characters that
    // need no escaping in a URL.
    s->loginAddress_ = settings.ssoBaseURL + "/v2/oauth/authorize?response_type=code" +
                       "&redirect_uri=" + FormValue(settings.callbackURL) +
                       "&client_id=" + FormValue(settings.clientID) + "&scope=" + FormValue(scope) +
                       "&code_challenge=" + S256Challenge(s->verifier_) +
                       "&code_challenge_method=S256&state=" + s->state_;
    return s;
}

// Defined here because unique_ptr can delete a Listener only where that type is complete.
LoginSession::~LoginSession() = default;

bool LoginSession::Listen(std::string& why) {
    auto l = std::make_unique<Listener>();
    Listener* raw = l.get();
    const std::string expectedState = state_;
    // The handler runs on the server's thread and matches every GET path. Requests for another
    // path, such as a browser's favicon, or without a code or error get a 404 and do not end the
    // wait. Path and state are copied in, so the handler touches no session member.
    l->server.Get(".*", [raw, path = path_, expectedState](const httplib::Request& req,
                                                           httplib::Response& res) {
        std::optional<CallbackParams> p =
            req.path == path ? ParseCallback(req.target) : std::nullopt;
        if (!p) {
            res.status = 404;
            res.set_content(std::string(kPageHead) + "Nothing here." + kPageTail,
                            "text/html; charset=utf-8");
            return;
        }
        // This only picks the text the browser shows; the answer is handed over in each case, and
        // Finish decides on error and state itself.
        const char* text = !p->error.empty()           ? "The login was not approved."
                           : p->state != expectedState ? "This login does not belong to the "
                                                         "one Tarnfetch started; nothing was "
                                                         "stored."
                                                       : "Login received. You can close this "
                                                         "window and go back to Tarnfetch.";
        res.set_content(std::string(kPageHead) + text + kPageTail, "text/html; charset=utf-8");
        std::lock_guard lock(raw->mutex);
        // The first answer stays, so reloading the page changes nothing.
        if (!raw->params) raw->params = *p;
        raw->arrived.notify_all();
    });
    if (!l->server.bind_to_port(host_, port_)) {
        why = "cannot listen on " + settings_.callbackURL +
              " (is another login or program using the port?)";
        return false;
    }
    // The port was bound on the caller's thread, so a port in use could be reported through why;
    // this thread only serves. The wait below lasts at most 200 times 10 ms, about 2 seconds.
    l->thread = std::thread([raw] { raw->server.listen_after_bind(); });
    // a stop before the loop runs would not reach it: wait until it does
    for (int i = 0; i < 200 && !l->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    listener_ = std::move(l);
    return true;
}

LoginOutcome LoginSession::WaitAndFinish(std::chrono::seconds limit,
                                         const std::function<bool()>& keepWaiting) {
    LoginOutcome out;
    if (!listener_) {
        out.problem = "the callback listener is not running";
        return out;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<CallbackParams> params;
    for (;;) {
        {
            // The lock covers only the wait and the copy. It is released before keepWaiting runs,
            // so a slow callback does not block the handler.
            std::unique_lock lock(listener_->mutex);
            listener_->arrived.wait_for(lock, std::chrono::milliseconds(100),
                                        [this] { return listener_->params.has_value(); });
            params = listener_->params;
        }
        // Tested before the deadline, so an answer that arrives in the last 100 ms slice still
        // counts.
        if (params) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            out.problem =
                "no login came back within " + std::to_string(limit.count() / 60) + " minutes";
            break;
        }
        if (keepWaiting && !keepWaiting()) {
            out.problem = "the login was cancelled";
            break;
        }
    }
    // Stops the server and joins its thread; params is already a copy. Another wait needs Listen
    // again.
    listener_.reset(); // the port is free again once the browser has its page
    if (!params) return out;
    return Finish(*params);
}

LoginOutcome LoginSession::FinishFromAddress(const std::string& address) {
    std::optional<CallbackParams> params = ParseCallback(address);
    if (!params) {
        LoginOutcome out;
        out.problem = "the pasted address holds no code= and state= (paste the whole address "
                      "the browser ended on)";
        return out;
    }
    return Finish(*params);
}

// The order matters: the state is compared before the code is sent anywhere, and a grant is filled
// in only after the access token has passed its check, so no caller sees claims from an unchecked
// token.
LoginOutcome LoginSession::Finish(const CallbackParams& params) {
    LoginOutcome out;
    if (!params.error.empty()) {
        out.problem = "the login was not approved (" + params.error + ")";
        return out;
    }
    if (params.state != state_) {
        out.problem = "the login came back with another state than the one sent (an old "
                      "browser tab, or a login not started here); nothing was stored";
        return out;
    }
    SsoClient client(settings_);
    // The service can match the verifier against the challenge sent in the login address, so the
    // code is of use only with this session's verifier.
    TokenGrant grant = client.ExchangeCode(params.code, verifier_);
    if (grant.outcome != TokenGrant::Outcome::Granted) {
        out.problem = "the code could not be exchanged for tokens: " + grant.problem;
        return out;
    }
    std::string why;
    std::optional<SigningKeys> keys = client.Keys(why);
    if (!keys) {
        out.problem = why;
        return out;
    }
    TokenCheck check = ValidateAccessToken(grant.accessToken, *keys, settings_,
                                           static_cast<int64_t>(std::time(nullptr)));
    if (!check.claims) {
        out.problem = "the login service's access token is refused: " + check.problem;
        return out;
    }
    out.grant = LoginGrant{*check.claims, grant.accessToken, grant.refreshToken};
    return out;
}

} // namespace esi
