/*
 * Turns the command line into a SandboxOptions and holds the help text. Parse takes a value either
 * from behind "=" or from the next argument, converts numbers through ReadInteger and stops at the
 * first problem with a message in error. Fields are written while the arguments are read, so after
 * a false return options may be partly filled. The test for a root comes last, when it is known
 * whether --help or --version makes it needless.
 */
#include "SandboxOptions.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// Converts decimal text and accepts it only within low..high, both ends included. value is written
// on success alone, so the caller's number stays as it was after a refusal. With 0..65535, "8080"
// gives 8080, while "70000" and "80x" give false.
bool ReadInteger(const std::string& text, long long low, long long high, long long& value) {
    // For an empty text strtoll returns 0 and leaves end at the closing '\0', so the tests below
    // would take it for the number 0.
    if (text.empty()) return false;
    // strtoll signals overflow through errno and does not reset it on success; an error left over
    // from an earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // *end is the first character strtoll could not use: "80x" stops at 'x' and is refused, "80"
    // stops at the terminator.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

} // namespace

// Needs argc of at least 1, since the program name in argv[0] is skipped. When an option is
// repeated, the later value overwrites the earlier one.
bool SandboxOptions::Parse(int argc, char** argv, SandboxOptions& options, std::string& error) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        bool inlineValue = false;
        // rfind with position 0 tests for a prefix. Only long options are split: "--port=80"
        // becomes name "--port" and value "80". The cut is at the first '=', so "--root=a=b" keeps
        // "a=b" as its value.
        if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        // The two flags are handled before the value step below; otherwise they would swallow the
        // argument that follows them.
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--version" || name == "-V") {
            options.version = true;
            continue;
        }
        // Unknown names are refused before a value is looked for, so a mistyped last option is
        // reported as unknown and not as lacking a value. A new option that takes a value must be
        // added here and to the chain below.
        if (name != "--root" && name != "--port" && name != "--cache-seconds" &&
            name != "--request-log") {
            // args[i] is the argument as typed, including any "=value", whereas name has already
            // been cut.
            error = "unknown option " + args[i];
            return false;
        }
        // An inline value counts even when it is empty, as in "--request-log=", which switches the
        // log off; hence the flag and not a test of value.
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            // Moves i past the value so that the loop does not read it as an option. The value is
            // taken whatever it starts with, which lets "--cache-seconds -60" work.
            value = args[++i];
        }
        long long number = 0;
        if (name == "--root") {
            options.root = value;
        } else if (name == "--port") {
            // Port 0 is allowed and means that a free port is picked at bind time.
            if (!ReadInteger(value, 0, 65535, number)) {
                error = "--port needs a number from 0 to 65535";
                return false;
            }
            options.port = static_cast<int>(number);
        } else if (name == "--cache-seconds") {
            // The limit is 3650 days of 86400 seconds in either direction. A negative number gives
            // answers whose cachedUntil already lies in the past.
            if (!ReadInteger(value, -315360000, 315360000, number)) {
                error = "--cache-seconds needs a whole number of seconds";
                return false;
            }
            options.cacheSeconds = number;
        } else {
            // The name check above leaves only --request-log for this branch.
            options.requestLog = value;
        }
    }
    // Tested after the loop, so the order of the options does not matter and "--help" works
    // without a root. An explicit empty root is refused like a missing one.
    if (!options.help && !options.version && options.root.empty()) {
        error = "--root DIR is required";
        return false;
    }
    return true;
}

const char* SandboxOptions::Usage() {
    // A raw string: line breaks and quotes stand as they will be printed. The text must not
    // contain a closing parenthesis directly followed by a double quote, as that ends the literal.
    // It has static storage, so the caller does not free it.
    return R"(Usage: eveapi-sandbox --root DIR [--port N] [--cache-seconds S] [--request-log FILE]

A local stand-in for the game's XML API and the two price services. Listens on
127.0.0.1 only, prints the port as the first line of standard output (port 0,
the default, picks a free one) and answers until SIGTERM or SIGINT.

Options:
  --root DIR           the fixture folder (layout below)
  --port N             port to listen on (default 0: any free port)
  --cache-seconds S    cachedUntil = currentTime + S in every game answer
                       (default 3600; may be 0 or negative)
  --request-log FILE   append one line per request: UTC time, method, target,
                       body, separated by tabs, every vCode value masked
  -h, --help           this text
  -V, --version        the version, then exit

Layout of DIR:
  keys.txt             valid key pairs, one "keyID vCode" a line; '#' comments.
                       A keyed request whose pair is not listed gets the game's
                       error 203 "Authentication failure." (HTTP 200).
  faults.txt           fault rules, read anew on every request (below).
  char/ corp/ account/ eve/
                       one file per game endpoint: the endpoint path without
                       ".xml.aspx" plus ".xml", e.g. char/WalletTransactions.xml
                       for /char/WalletTransactions.xml.aspx. More specific
                       names win, first match of:
                         NAME.key<keyID>.char<characterID>.xml   (char/ endpoints)
                         NAME.char<characterID>.xml
                         NAME.key<keyID>.acct<accountKey>.xml    (corp wallets)
                         NAME.acct<accountKey>.xml
                         NAME.key<keyID>.xml
                         NAME.xml
                       accountKey defaults to 1000 as in the game. The file holds
                       the <result> element or its content; the sandbox wraps it
                       in <eveapi version="2"> with currentTime and cachedUntil
                       (UTC). A file that is a whole <eveapi> document, or no
                       well-formed XML, is served as it is. "${now}", "${now-3d}",
                       "${now+2h}" (units s m h d) become server times counted
                       from the sandbox's start. No file: HTTP 404.
                       WalletTransactions and WalletJournal page like the game:
                       rows of the first rowset by transactionID or refID, highest
                       first, only ids below a non-zero fromID, at most rowCount
                       (1..2560, default 1000).
  prices/marketstat.xml
                       an <evec_api><marketstat> document with one <type id="N">
                       per item type; POST or GET /api/marketstat with repeated
                       typeid= answers only the requested types.
  prices/item_prices.xml
                       an <eve> document with one <price id="N">VALUE</price> per
                       item type; GET or POST /api/item_prices.xml with
                       type_ids=N,M answers only the requested types.

Endpoints: /account/Characters, /account/AccountStatus, /char/ and /corp/
AccountBalance, WalletJournal, WalletTransactions, MarketOrders, AssetList,
/corp/MemberTracking (all keyed), /eve/RefTypes, /eve/ConquerableStationList
(no key), each with ".xml.aspx"; GET and POST. Any other path: 404.

The login service (SSO v2) for the accounts of DIR/sso/accounts.json
({"characters": [{character_id, name, corporation_id, owner_hash}],
"corporations": [{corporation_id, name, ...}]}): /oauth/jwks (an RSA key made
at start), /.well-known/oauth-authorization-server, /v2/oauth/authorize
(approves at once as the first character and redirects to a redirect_uri on
127.0.0.1, localhost or [::1] with code and state; S256 challenge required),
/v2/oauth/token (authorization_code with the PKCE verifier, code used once and
within 5 minutes; refresh_token, rotated on every refresh), and the public
/characters/ID/ and /corporations/ID/. Control requests (POST, body a number):
/_sandbox/sso/character (who approves next; empty: the first),
/_sandbox/sso/access-seconds (lifetime of new access tokens, default 1199),
/_sandbox/sso/revoke (that character's refresh tokens stop working). The
faults apply to these paths too. code, code_verifier and refresh_token are
masked in the request log like vCode.

Faults (faults.txt, or the body of POST /_sandbox/faults, which replaces the
rules set by earlier control requests; an empty body clears them):
  PATH delay MS [first K]     wait MS milliseconds, then answer
  PATH status CODE [first K]  HTTP status CODE with a small HTML page
  PATH empty [first K]        status 200, empty body
  PATH html [first K]         status 200, an HTML page (no well-formed XML)
  PATH xhtml [first K]        status 200, a well-formed XHTML maintenance page
  PATH apierror CODE [first K] status 200, the game's error document of CODE
  PATH truncate [first K]     status 200, the first half of the real answer
  PATH drop [first K]         close the connection without an answer
PATH is a request path or "*". "first K" limits a rule to the first K requests
it matched. Delays add up; the first other fault decides the answer.
Control requests (/_sandbox/...) are not written to the request log.
)";
}
