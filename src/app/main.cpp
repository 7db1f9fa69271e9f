// tarnfetch: start-up, then the front that the command line selects.
#include "app/Autostart.h"
#include "app/HeadlessFront.h"
#include "app/OptionCheck.h"
#include "cycle/AppSession.h"
#include "shell/DBUtil.h"
#include "shell/cApplication.h"
#include "shell/cCmdLine.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

// Options are written "--name" or "--name=value", so paths with "/" pass whole.
const char* const kOptionDelimiter = "--";

const char* const kUsage =
    "Usage: tarnfetch [OPTIONS]\n"
    "Downloads wallet, market and asset data of the stored EVE Online characters.\n"
    "\n"
    "  --config=PATH  use this INI file instead of Tarnlog.ini in the data folder\n"
    "  --notactive    start with the update cycle paused\n"
    "  --nominimize   do not minimise the window to the tray when it is first shown\n"
    "  --Debug        set the debug flag\n"
    "  --headless     run without windows (status on stdout, messages on stderr)\n"
    "  --once         run one update cycle, then shut down (with --headless)\n"
    "  --autostart=on|off\n"
    "                 add or remove the desktop session's autostart entry, then exit\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the program version\n";

// The front the command line asks for; null with the reason when there is none.
std::unique_ptr<Front> SelectFront(const cCmdLine& options, std::string& problem) {
    if (options.IsFlagSet("headless")) return std::make_unique<HeadlessFront>();
    if (!HasDisplay()) {
        problem = "no display to show the window on; start it with --headless";
        return nullptr;
    }
    std::unique_ptr<Front> gui = MakeGuiFront();
    if (!gui) problem = "this build has no windowed front; start it with --headless";
    return gui;
}

// The windowed program hands --headless to its sibling without the window
// libraries, which would otherwise stay loaded (several MB of resident memory)
// for the whole run. Returns only when there is no such sibling.
void ExecHeadlessProgram(char** argv) {
    const char* name = HeadlessProgramName();
    if (!name) return;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    const std::string sibling = (self.parent_path() / name).string();
    if (::access(sibling.c_str(), X_OK) == 0) ::execv(sibling.c_str(), argv);
}

// The short forms a command-line user tries first stand for --help and --version.
bool HasShortOption(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0) return true;
    return false;
}

int RunProgram(int argc, char** argv) {
    if (HasShortOption(argc, argv, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (HasShortOption(argc, argv, "-V")) {
        std::printf("%s\n", cApplication::AppNameVersion().c_str());
        return 0;
    }
    const std::string commandLine = JoinArguments(argc, argv);
    cCmdLine options;
    options.SetParamDelimiter(kOptionDelimiter);
    options.Init(commandLine);
    // the sibling answers --headless from here on, the warnings included
    if (options.IsFlagSet("headless")) ExecHeadlessProgram(argv);
    for (const std::string& warning : UnknownOptionWarnings(options, commandLine))
        std::fprintf(stderr, "%s\n", warning.c_str());
    if (options.IsFlagSet("help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.IsFlagSet("version")) {
        std::printf("%s\n", cApplication::AppNameVersion().c_str());
        return 0;
    }
    if (options.GetParamIndex("autostart", false) > 0)
        return autostart::Apply(TrimBlanks(options.GetValueByName("autostart", false).ToString()),
                                TrimBlanks(options.GetValueByName("config", false).ToString()));
    std::string problem;
    std::unique_ptr<Front> front = SelectFront(options, problem);
    if (!front) {
        std::fprintf(stderr, "tarnfetch: %s\n", problem.c_str());
        return 2;
    }
    AppSession session;
    if (!Main(session, commandLine, kOptionDelimiter)) return 1;
    return front->Run(session, options);
}

} // namespace

int main(int argc, char** argv) {
    // A reader that goes away (a closed pipe on standard output, a server that
    // drops its connection while libcurl, which is told to leave signals alone,
    // still writes) must fail the write, not end the program before its
    // shut-down writes the settings back.
    std::signal(SIGPIPE, SIG_IGN);
    // the log shows dates in the user's format; numbers keep the C locale
    std::setlocale(LC_TIME, "");
    try {
        return RunProgram(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnfetch: %s\n", e.what());
    } catch (...) {
        std::fputs("tarnfetch: unexpected error\n", stderr);
    }
    return 1;
}
