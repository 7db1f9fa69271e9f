// End to end: what the programs say about their command lines, the hint after
// a start without database, and the autostart entry of the tray program.

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/LogFiles.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Runs the built programs as child processes and compares their exit status, standard output and
// standard error with exact texts. The runs go through Run, or RunToEnd with the same Env, so the
// data, runtime, config and home folders lie inside dir_ and the tests can read there what a start
// left behind. gtest builds a new fixture for each test, so no files pass from one test to
// another. Within a test the runs share dir_, and later steps may depend on earlier ones, such as
// an autostart entry that has to exist before it can be removed.
class ProgramOptions : public ::testing::Test {
protected:
    // Only run and home are made in advance. The config folder is left to tarnfetch, so the
    // autostart test can check the mode of a folder the program created itself.
    ProgramOptions() {
        fs::create_directories(dir_ / "run");
        fs::create_directories(dir_ / "home");
    }
    ChildProcess::Env Env() const {
        return {{"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                {"HOME", (dir_ / "home").string()}};
    }
    // args is a copy, so putting the program path in front leaves the caller's list alone. Runs
    // share the scratch path dir_/out and therefore follow one another; results are compared from
    // the returned ProgramResult.
    ProgramResult Run(const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), ChildProcess::BinPath(program));
        return RunToEnd(args, Env(), dir_ / "out");
    }
    fs::path AutostartEntry() const { return dir_ / "config" / "autostart" / "tarnfetch.desktop"; }

    TempDir dir_;
};

// desktop-file-validate's verdict on a desktop entry; empty when it accepts it.
std::string DesktopFileProblems(const fs::path& file, const fs::path& scratch) {
    // A missing validator yields a text instead of "", so the caller's comparison fails and names
    // the cause rather than passing unchecked.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        return "desktop-file-validate is not installed (scripts/install-deps)";
    // The path is handed over as $0 and is not part of the script text, so the shell does not
    // interpret blanks or a "$" in it.
    ProgramResult r =
        RunToEnd({"/bin/sh", "-c", "desktop-file-validate \"$0\"", file.string()}, {}, scratch);
    // Anything on standard output counts as a problem, even with status 0, so warnings are
    // reported too.
    return r.status == 0 && r.out.empty() ? "" : r.out + r.err;
}

} // namespace

TEST_F(ProgramOptions, EveryProgramAnswersVersion) {
    // The texts are written out because tarnfetch answers with a capital letter while the other
    // two repeat their program name.
    const std::pair<const char*, const char*> programs[] = {
        {"tarnfetch", "Tarnfetch 1.0.20\n"},
        {"tarnlog-db", "tarnlog-db 1.0.20\n"},
        {"eveapi-sandbox", "eveapi-sandbox 1.0.20\n"},
    };
    for (const auto& [program, text] : programs) {
        ProgramResult r = Run(program, {"--version"});
        EXPECT_EQ(r.status, 0) << program;
        EXPECT_EQ(r.out, text);
        EXPECT_EQ(r.err, "") << program;
    }
}

TEST_F(ProgramOptions, TarnfetchWarnsAboutEachWordItDoesNotKnowAndGoesOn) {
    // Each case asks for the version, so the run ends with a known output after its warnings. The
    // third shows that words after --version are still checked, in command line order, and that a
    // warning names --Bogus without its "=1". The last shows that case does not matter in option
    // names: --VERSION works and --Debug draws no warning.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--frobnicate", "--version"},
         "tarnfetch: ignoring unknown option --frobnicate (see --help)\n"},
        {{"--config", "/x/my.ini", "--version"},
         "tarnfetch: ignoring \"--config /x/my.ini\": write --config=/x/my.ini\n"},
        {{"now", "--version", "--Bogus=1"},
         "tarnfetch: ignoring \"now\": options are written --name or --name=value\n"
         "tarnfetch: ignoring unknown option --Bogus (see --help)\n"},
        {{"--VERSION", "--notactive=0", "--Debug"}, ""},
    };
    for (const auto& [args, warnings] : cases) {
        ProgramResult r = Run("tarnfetch", args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out, "Tarnfetch 1.0.20\n");
        EXPECT_EQ(r.err, warnings);
    }
}

TEST_F(ProgramOptions, AStartWithoutDatabaseNamesTheIniFileAndACommandThatCreatesIt) {
    // a blank in the path: the command must come out as one shell word
    const fs::path ini = dir_ / "my settings.ini";
    // no reference data downloads: without a server to ask they would fail the cycle
    WriteFileText(ini, "[Tarnfetch]\nQueryInterval=15\nUpdateFlag4=0\nUpdateFlag5=0\n");
    ProgramResult r = Run("tarnfetch", {"--headless", "--once", "--config=" + ini.string()});
    EXPECT_EQ(r.status, 1);
    // The path appears twice: bare where the file is named, in single quotes inside the command.
    const std::string hint = "The database is named by Connection and DatabasePath in section "
                             "[Database] of " +
                             ini.string() +
                             "; create it with: tarnlog-db '--config=" + ini.string() + "' init\n";
    // The INI file has no [Database] section, so nothing stands between "at" and the full stop.
    EXPECT_EQ(r.err, "Initialisation failed: Error accessing database at . Application will now "
                     "terminate.\n" +
                         hint);
    // The final newline is cut off the hint, so the match does not depend on how the log ends its
    // lines.
    EXPECT_NE(DataFolderLogText(dir_ / "data" / "Tarnlog").find(hint.substr(0, hint.size() - 1)),
              std::string::npos);

    // the command as printed, with the programs on PATH, makes the next start succeed
    const std::string command = hint.substr(hint.find("tarnlog-db"));
    // $0 is the folder of the built programs and goes in front of PATH, so the bare name in the
    // command finds the tool under test.
    ProgramResult init =
        RunToEnd({"/bin/sh", "-c", "PATH=\"$0:$PATH\"; " + command,
                  fs::path(ChildProcess::BinPath("tarnlog-db")).parent_path().string()},
                 Env(), dir_ / "out");
    EXPECT_EQ(init.status, 0) << init.err;
    // The arguments are those of the start that ended with 1, so the init run is what makes the
    // difference.
    r = Run("tarnfetch", {"--headless", "--once", "--config=" + ini.string()});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ProgramOptions, ShortHelpAndVersionAnswerWithoutStartingAnything) {
    for (const char* program : {"tarnfetch", "tarnlog-db", "eveapi-sandbox"}) {
        ProgramResult help = Run(program, {"-h"});
        // The short form is compared with the long one, not with a fixed text, so rewording the
        // help does not break this test.
        ProgramResult longHelp = Run(program, {"--help"});
        EXPECT_EQ(help.status, 0) << program << help.err;
        EXPECT_EQ(help.out, longHelp.out) << program;
        EXPECT_EQ(help.err, "") << program;
        ProgramResult version = Run(program, {"-V"});
        EXPECT_EQ(version.status, 0) << program << version.err;
        EXPECT_EQ(version.out, Run(program, {"--version"}).out) << program;
    }
    // the headless program answers them too, before it looks for a database
    ProgramResult r = Run("tarnfetch", {"--headless", "-V"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Tarnfetch 1.0.20\n");
}

TEST_F(ProgramOptions, AutostartEntryAndItsFolderAreTheUsersAloneWhateverTheUmask) {
    // The child inherits the umask. With 0 nothing is masked, so the modes found below are the
    // ones the program asked for. The old value is restored before the ASSERT, which would
    // otherwise leave the test early with the umask still at 0.
    const mode_t saved = ::umask(0);
    ProgramResult on = Run("tarnfetch", {"--autostart=on"});
    ::umask(saved);
    ASSERT_EQ(on.status, 0) << on.err;
    // Keeps only the nine rwx bits, so a setgid bit inherited from a parent folder does not upset
    // the comparison.
    const auto mode = [](const fs::path& p) {
        return fs::status(p).permissions() & fs::perms::all;
    };
    EXPECT_EQ(mode(AutostartEntry()), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode(AutostartEntry().parent_path()), fs::perms::owner_all);
    EXPECT_EQ(mode(dir_ / "config"), fs::perms::owner_all);

    // a folder that another program left open to everyone is closed again
    fs::permissions(AutostartEntry().parent_path(), fs::perms::all);
    // The folder exists now, and creating it again would not change its mode; the program has to
    // set 0700 explicitly.
    ASSERT_EQ(Run("tarnfetch", {"--autostart=on"}).status, 0);
    EXPECT_EQ(mode(AutostartEntry().parent_path()), fs::perms::owner_all);
}

TEST_F(ProgramOptions, AutostartOnWritesAValidEntryThatStartsThisProgramAndOffRemovesIt) {
    // The blank makes quotes necessary and the "$" needs escaping. In the entry the name reads
    // Tarnlog \\$1.ini: the string rule of desktop entries turns the two backslashes into one, and
    // the quoting rule of Exec then turns \$ into a plain $.
    const fs::path ini = dir_ / "Tarnlog $1.ini";
    // The file may be empty but must exist: the last case of this test shows that a missing INI
    // file is refused.
    WriteFileText(ini, "");
    ProgramResult on = Run("tarnfetch", {"--autostart=on", "--config=" + ini.string()});
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out, "Autostart entry written: " + AutostartEntry().string() + "\n");
    const std::string entry = ReadFileText(AutostartEntry());
    // the program by its full path; the INI path quoted, "$" escaped twice
    EXPECT_NE(entry.find("\nExec=" + ChildProcess::BinPath("tarnfetch") +
                         " \"--config=" + (dir_ / "Tarnlog \\\\$1.ini").string() + "\"\n"),
              std::string::npos)
        << entry;
    EXPECT_EQ(DesktopFileProblems(AutostartEntry(), dir_ / "out"), "");

    // Upper case on purpose: the value is accepted in either case. The second removal finds
    // nothing and still ends with 0, so switching off can be repeated.
    ProgramResult off = Run("tarnfetch", {"--autostart=OFF"});
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(off.out, "Autostart entry removed: " + AutostartEntry().string() + "\n");
    EXPECT_FALSE(fs::exists(AutostartEntry()));
    off = Run("tarnfetch", {"--autostart=off"});
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.out, "No autostart entry at " + AutostartEntry().string() + "\n");

    // These runs come after the removal, so an entry found here could only be theirs. The third
    // case has a valid value and must still write nothing, because its INI file is missing.
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {"--autostart"}, {"--autostart=yes"}, {"--autostart=on", "--config=/no/such.ini"}}) {
        ProgramResult r = Run("tarnfetch", wrong);
        EXPECT_NE(r.status, 0) << wrong.back();
        EXPECT_NE(r.err, "");
        EXPECT_FALSE(fs::exists(AutostartEntry()));
    }
}
