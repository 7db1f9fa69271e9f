// tarnfetch: start-up, then the front that the command line selects.
#include "app/HeadlessFront.h"
#include "shell/cApplication.h"
#include "shell/cCmdLine.h"
#include "shell/modApp.h"

#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>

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
    "  --once         shut down right after start-up\n"
    "  --help         show this text\n"
    "  --version      show the program version\n";

std::unique_ptr<Front> SelectFront(const cCmdLine& options) {
    if (options.IsFlagSet("headless")) return std::make_unique<HeadlessFront>();
    return nullptr;
}

int RunProgram(int argc, const char* const* argv) {
    const std::string commandLine = JoinArguments(argc, argv);
    cCmdLine options;
    options.SetParamDelimiter(kOptionDelimiter);
    options.Init(commandLine);
    if (options.IsFlagSet("help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.IsFlagSet("version")) {
        std::printf("%s\n", cApplication::AppNameVersion().c_str());
        return 0;
    }
    std::unique_ptr<Front> front = SelectFront(options);
    if (!front) {
        std::fputs("tarnfetch: this build has no windowed front; start it with --headless\n",
                   stderr);
        return 2;
    }
    AppSession session;
    if (!Main(session, commandLine, kOptionDelimiter)) return 1;
    return front->Run(session, options);
}

} // namespace

int main(int argc, char** argv) {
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
