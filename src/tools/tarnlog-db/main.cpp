// tarnlog-db [--config=PATH] COMMAND [ARGS]: database administration for Tarnfetch.
#include "AccountCommands.h"
#include "DataCommands.h"
#include "DatabaseCommands.h"
#include "ToolCommand.h"
#include "ValueCommands.h"
#include "WalletCommands.h"

#include "platform/Files.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

// The one table behind both the dispatch in RunTool and the help text in PrintUsage: name,
// arguments, summary, function. A new command needs only an entry here. Names are compared whole
// and from the top, so a repeated name would never be reached.
const ToolCommand kCommands[] = {
    {"init", "", "create the database with every table; add its keys to the INI file", RunInit},
    {"add-key",
     "--keyid=N (--vcode=-|--vcode-file=PATH|--vcode=TEXT) [--corp-keyid=N "
     "(--corp-vcode=-|--corp-vcode-file=PATH|--corp-vcode=TEXT)] [--userid=N] [--name=TEXT] "
     "[--default] [--no-check]",
     "store an API key row (the corporation pair defaults to the character pair, the user id "
     "to the key id); --vcode=- asks for the code without echo, --vcode-file reads it from a "
     "file, so it stays out of the process list and the shell history; the key is tried with "
     "its character list first (--no-check: stored without asking the game API)",
     RunAddKey},
    {"set-key", "--keyid=N (--vcode=-|--vcode-file=PATH|--vcode=TEXT) [--no-check]",
     "replace the verification code of a stored key (its character and corporation pairs with "
     "that id), tried with the character list first",
     RunSetKey},
    {"delete-key", "--keyid=N [--yes] [--with-data]",
     "remove a key and its characters after a question (--yes: without one); their imported "
     "rows stay unless --with-data is given",
     RunDeleteKey},
    {"add-esi-character", "[--browser|--paste]",
     "add a character with the game's login (the [ESI] ClientID of the application registered "
     "on the developer site): prints the login address, waits up to 5 minutes for the browser "
     "to come back to CallbackURL, stores the character and its login; a character stored "
     "already is logged in again (its rows stay). --browser opens the address with xdg-open, "
     "--paste reads the address the browser ended on from standard input",
     RunAddEsiCharacter},
    {"refresh-chars", "", "fetch the characters of every key from the game API", RunRefreshChars},
    {"refresh-members", "",
     "fetch the member tracking list of each account's default character's corporation",
     RunRefreshMembers},
    {"import-sde", "DIR [--force]",
     "import the static tables from the static data export in DIR, all or none (--force: "
     "also a table that would shrink to less than half its rows)",
     RunImportSde},
    {"delete-character", "NAME",
     "remove a character no longer followed, with its wallet transactions and its personal "
     "journal and assets (its corporation's journal and assets stay)",
     RunDeleteCharacter},
    {"list", "", "show the stored keys and characters (never a verification code)", RunList},
    {"status", "[--json]",
     "per character and data kind: last download, rows, when the next download is possible, "
     "the last error in the log",
     RunStatus},
    {"backup", "PATH",
     "copy the database consistently into PATH (a file, or a folder for a time-stamped copy); "
     "safe while tarnfetch runs",
     RunBackup},
    {"check", "", "run the database's integrity check and show its schema version", RunCheck},
    {"migrate", "--to=CONNECTION",
     "copy the SQLite database into an empty PostgreSQL database in one transaction and check "
     "every table's row count",
     RunMigrate},
    {"assets", "[--character=NAME] [--corporation] [--station=NAME] [--csv [--raw]]",
     "the stored assets by owner, region and station, contents indented (a character's own "
     "and its corporation's; --corporation only the corporation's; --station stations whose "
     "name holds NAME); --csv one row per item with its containers",
     RunAssets},
    {"orders", "[--all] [--csv [--raw]]",
     "the open market orders (--all every stored one): item, station, price, volume, state, "
     "expiry",
     RunOrders},
    {"export", "transactions|journal|orders|assets --csv [--raw]",
     "every row and column of the table as CSV (RFC 4180) with a header line; a text cell that "
     "a spreadsheet would run as a formula gets a leading ' (--raw: every cell as stored)",
     RunExport},
    {"report", "[--days=N] [--character=NAME] [--csv [--raw] | --html=FILE]",
     "wallet totals, the top 10 items, stations, regions and clients by turnover, and the "
     "prices of the top items; --html writes the wealth and profit charts, totals and top "
     "items as one self-contained HTML file",
     RunReport},
    {"check-journal", "[--character=NAME]",
     "find the places in each stored journal where the balance does not follow from the one "
     "before (missing entries); exit status 1 when there is one",
     RunCheckJournal},
    {"values", "[--from-trades [--days=N]]",
     "the value of each owner's assets by source; with --from-trades the values from own "
     "trades computed anew",
     RunValues},
};

// The stream depends on the caller: standard output when help was asked for (status 0), standard
// error when the command is missing (status 2).
void PrintUsage(std::FILE* to) {
    std::fputs("Usage: tarnlog-db [--config=PATH] COMMAND [ARGS]\n\nCommands:\n", to);
    // The blank after the name is printed only when there is a usage text, so commands without
    // arguments get no trailing space.
    for (const ToolCommand& c : kCommands)
        std::fprintf(to, "  %s%s%s\n      %s\n", c.name, *c.usage ? " " : "", c.usage, c.summary);
    std::fputs("\n  --config=PATH  the INI file (default: Tarnlog.ini in the data folder)\n"
               "  -h, --help     this text\n"
               "  -V, --version  the version, then exit\n",
               to);
}

// Works in two passes: the first takes the program-wide options out of the arguments and collects
// the rest in words, the second looks up words[0] and runs it. Returns 0 after help or version, 2
// for a wrong command line, otherwise the command's own status.
int RunTool(int argc, char** argv) {
    ToolEnv env;
    env.dataFolder = cApplication::DefaultDataFolder();
    // Only a default: --config replaces this path but not dataFolder, so the log folder below
    // stays the same whichever INI file is used.
    env.iniPath = files::AddBackslash(env.dataFolder) + appdefaults::kIniFileName;
    std::vector<std::string> words;
    // Starts at 1 to skip the program name. The scan does not stop at the command, so --help,
    // --version and --config work after it too: "report --help" prints this general help and runs
    // nothing.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        if (a == "--version" || a == "-V") {
            std::printf("tarnlog-db %s\n", cApplication::AppVersion().c_str());
            return 0;
        }
        // rfind with position 0 matches at the start of the text only, so this is a prefix test.
        // When the option is given twice, the last one wins.
        if (a.rfind("--config=", 0) == 0) {
            env.iniPath = a.substr(std::strlen("--config="));
        } else if (a.rfind("--", 0) == 0 && words.empty()) {
            // the name only: a value may be a verification code put before the command
            std::fprintf(stderr, "tarnlog-db: unknown option %s (see --help)\n",
                         a.substr(0, a.find('=')).c_str());
            // Reached only while no command has been seen. Once words holds one, an unknown "--"
            // option is the command's own business and goes into words.
            return 2;
        } else {
            // "report --days=7" gives the words "report" and "--days=7". An unknown single-dash
            // argument lands here as well, so in front of the command it is taken for the command
            // name and reported as unknown.
            words.push_back(a);
        }
    }
    if (words.empty()) {
        PrintUsage(stderr);
        return 2;
    }
    // The first word decides; the comparison is by content, as words[0] is a std::string.
    for (const ToolCommand& c : kCommands) {
        if (words[0] != c.name) continue;
        // the commands log as the program does, into its log folder
        cAppLog log;
        // The outer AddBackslash closes the path with a separator, as SetLogPath gets a folder.
        // The folder is created first, so that it exists before the first entry is written.
        std::string logFolder =
            files::AddBackslash(files::AddBackslash(env.dataFolder) + appdefaults::kLogFolderName);
        files::EnsureFolder(logFolder);
        log.SetLogPath(logFolder);
        // ctx and log live on this stack frame while the installed context points to them, so the
        // context must be taken out again before they go.
        Context ctx;
        ctx.log = &log;
        // InstallContext hands back the context that was there before, and the destructor puts it
        // back on a normal return and on an exception alike. restore is declared after log and ctx
        // and so destroyed before them; moved above them, it would leave a dangling context
        // installed for a moment.
        struct Restore {
            Context* previous;
            ~Restore() { InstallContext(previous); }
        } restore{InstallContext(&ctx)};
        // The command's name is cut off: for "report --days=7" the function receives "--days=7"
        // alone. The session and other objects of the command are gone before the context is
        // restored.
        return c.run(env, std::vector<std::string>(words.begin() + 1, words.end()));
    }
    // Only the first word is shown, not the arguments after it, which may hold a verification
    // code.
    std::fprintf(stderr, "tarnlog-db: unknown command %s (see --help)\n", words[0].c_str());
    return 2;
}

} // namespace

// Last stop for exceptions a command did not turn into a message itself; they end with status 1.
// Catching them here also guarantees that the stack is unwound, so Restore runs. The handler
// writes to standard error only, because the command's log and context no longer exist by then.
int main(int argc, char** argv) {
    try {
        return RunTool(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnlog-db: %s\n", e.what());
    }
    return 1;
}
