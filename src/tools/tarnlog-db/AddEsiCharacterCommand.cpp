// add-esi-character: adds a character with the game's login. Prints the login
// address alone on one line of standard output, waits for the browser's
// return on the callback address (or, with --paste, for the address the
// browser ended on), and stores the character with its login. No token or
// code is ever printed or logged.
#include "AccountCommands.h"
#include "CommandOptions.h"
#include "ToolSession.h"
#include "shell/UpdateSelection.h"

#include "esi/EsiCharacters.h"
#include "esi/EsiLogin.h"
#include "esi/EsiScopes.h"
#include "esi/EsiSettings.h"
#include "shell/Schema.h"
#include "shell/cApplication.h"

#include <cstdio>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>

// Works in a fixed order: the options are checked before the database is opened, the schema is
// brought up before a login session is made, and the address is printed before anything waits for
// the login. The two ways to finish, a pasted address or the local callback, fill the same
// LoginOutcome, and only an outcome with a grant reaches StoreLoggedInCharacter. Prompts and hints
// go to standard error, so a script can pick the address from standard output.
extern char** environ;

namespace {

const char* const kCommand = "add-esi-character";

int UsageError(const std::string& why) {
    std::fprintf(stderr,
                 "tarnlog-db add-esi-character: %s\nUsage: tarnlog-db add-esi-character "
                 "[--browser|--paste]\n"
                 "  --browser  open the login address with xdg-open\n"
                 "  --paste    for a machine without a browser: open the address elsewhere,\n"
                 "             then paste the address the browser ended on\n",
                 why.c_str());
    return 2;
}

// The address in the desktop's browser; false when xdg-open cannot be run.
// The address goes as an argument of its own, never through a shell.
bool OpenInBrowser(const std::string& address) {
    pid_t pid = 0;
    std::string program = "xdg-open";
    // The spawn call takes an array of writable char pointers closed by a null pointer, hence the
    // local string for the program name and the const_cast for the address.
    char* argv[] = {program.data(), const_cast<char*>(address.c_str()), nullptr};
    // posix_spawnp searches PATH and returns an error number instead of setting errno. After a
    // nonzero result there is no child to wait for.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Running is not enough: a nonzero exit status or an end by a signal also counts as not
    // opened, and the caller then tells the user to open the address by hand.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int RunAddEsiCharacter(ToolEnv& env, const std::vector<std::string>& args) {
    CommandOptions o(args, {}, {"browser", "paste"});
    if (!o.Problem().empty()) return UsageError(o.Problem());
    if (!o.Words().empty()) return UsageError("unexpected argument " + o.Words().front());
    // Neither option is required. Without both, the command listens for the callback and leaves
    // opening the address to the user.
    if (o.Has("browser") && o.Has("paste"))
        return UsageError("give --browser or --paste, not both");

    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed(kCommand, session.Problem());
    try {
        // the table of the logins came with a later schema: bring an older database up
        if (schema::SchemaVersion(session.Con()) < schema::kVersion)
            schema::CreateSchema(session.Con());
    } catch (const std::exception& e) {
        return CommandFailed(kCommand, "the database " + session.DatabaseName() +
                                           " cannot be brought to the current schema: " + e.what());
    }

    const esi::EsiSettings settings = esi::ReadEsiSettings(env.iniPath);
    std::string why;
    std::unique_ptr<esi::LoginSession> login = esi::LoginSession::Create(
        settings, esi::LoginScopes(esi::EnabledKindsOf(session.App())), why);
    if (!login) return CommandFailed(kCommand, why);

    esi::LoginOutcome outcome;
    if (o.Has("paste")) {
        std::printf("%s\n", login->LoginAddress().c_str());
        // Standard output is fully buffered on a pipe, so without the flush a reading program
        // would not see the address while this process blocks on its input.
        std::fflush(stdout);
        std::fprintf(stderr,
                     "Open the address above in a browser and log in. The browser then "
                     "ends on an address starting with %s\n(its page may not load); "
                     "paste that whole address here and press Enter:\n",
                     settings.callbackURL.c_str());
        std::string pasted;
        // This fails only when the input ends before a single character. An empty line still
        // counts as read and goes on to FinishFromAddress.
        if (!std::getline(std::cin, pasted))
            return CommandFailed(kCommand, "no address on standard input; nothing stored");
        outcome = login->FinishFromAddress(pasted);
    } else {
        // Listening starts before the address is shown, since a quick login could otherwise return
        // to a port where nothing answers yet.
        if (!login->Listen(why)) return CommandFailed(kCommand, why);
        std::printf("%s\n", login->LoginAddress().c_str());
        std::fflush(stdout);
        // A browser that fails to open is only reported. The wait below still runs, because the
        // printed address can be opened by other means.
        if (o.Has("browser") && !OpenInBrowser(login->LoginAddress()))
            std::fprintf(stderr,
                         "tarnlog-db %s: xdg-open could not open a browser; open the "
                         "address above yourself\n",
                         kCommand);
        std::fprintf(stderr,
                     "Waiting up to %lld minutes for the login in the browser (it "
                     "comes back to %s) ...\n",
                     static_cast<long long>(esi::kLoginWait.count() / 60),
                     settings.callbackURL.c_str());
        outcome = login->WaitAndFinish(esi::kLoginWait);
    }
    if (!outcome.grant) return CommandFailed(kCommand, outcome.problem + "; nothing stored");

    const esi::AddOutcome stored =
        esi::StoreLoggedInCharacter(session.Con(), settings, *outcome.grant);
    if (!stored.added) return CommandFailed(kCommand, stored.problem + "; nothing stored");
    const esi::AddedCharacter& c = *stored.added;
    const std::string joined =
        c.stored ? "" : JoinedText(JoinUpdateSelection(session.App(), env.iniPath, {c.rowID}));
    const std::string who =
        c.name + " (" + std::to_string(c.characterID) + ", " + c.corporationName + ")";
    // Counts the scopes in the grant's claims, not the ones asked for. One gives "1 scope
    // granted", none gives "0 scopes granted".
    const size_t granted = outcome.grant->claims.scopes.size();
    CommandOutcome(
        (c.relogin
             ? "Logged in again: " + who + ", its login is replaced and its rows are kept"
             : "Added character " + who + " with EVE login as row " + std::to_string(c.rowID)) +
        ", " + std::to_string(granted) + (granted == 1 ? " scope" : " scopes") + " granted" +
        joined + ".");
    return 0;
}
