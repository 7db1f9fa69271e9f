// backup and check: a consistent copy of the database and its integrity check.
#include "DatabaseCommands.h"
#include "ToolSession.h"

#include "platform/Database.h"
#include "platform/Hooks.h"
#include "platform/RuntimeError.h"
#include "shell/Schema.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Whether two paths name the same file (the database itself, say).
bool SameFile(const fs::path& a, const fs::path& b) {
    // equivalent compares the files themselves, so a link or another spelling of the path is
    // recognised too. Errors give false instead of an exception, and a target that does not exist
    // yet can never be the same file.
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

} // namespace

int RunBackup(ToolEnv& env, const std::vector<std::string>& args) {
    // Refusing an empty argument here is also what makes args[0].back() valid further down.
    if (args.size() != 1 || args[0].empty() || args[0].rfind("--", 0) == 0) {
        std::fputs("Usage: tarnlog-db backup PATH (a file, or a folder for a time-stamped copy)\n",
                   stderr);
        return 2;
    }
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed("backup", session.Problem());
    if (session.Con().GetEngine() == db::Engine::PostgreSQL) {
        // the provider's error says how the server's own tool makes the copy
        try {
            session.Con().BackupTo(args[0]);
        } catch (const RuntimeError& e) {
            return CommandFailed("backup", e.Description());
        }
    }
    // The filesystem calls report through ec instead of throwing. A folder that cannot be made is
    // noticed when the partial file cannot be created in it.
    std::error_code ec;
    fs::path target = args[0];
    // "DIR/" names a folder, made when it is missing
    if (args[0].back() == '/') fs::create_directories(target, ec);
    // An existing folder "/b" becomes "/b/Tarnlog-<time stamp>.db"; a path that is no folder is
    // taken as the file itself.
    if (fs::is_directory(target, ec)) target /= "Tarnlog-" + platform::Now().TimeStamp() + ".db";
    const fs::path source = session.DatabaseName();
    if (SameFile(target, source))
        return CommandFailed("backup", target.string() + " is the database itself");
    // SQLite keeps these files beside a database in use or one not closed cleanly. Putting a new
    // file under them would pair it with another database's journal.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (fs::exists(target.string() + suffix, ec))
            return CommandFailed("backup", target.string() + suffix + " exists: is " +
                                               target.string() + " a database in use?");

    // the copy holds the API keys: it is made private before anything goes in,
    // and it takes the place of the target only once it is complete
    const fs::path partial = target.string() + ".partial";
    // The mode given to open counts only when the file is created. O_TRUNC empties a partial file
    // left by an earlier run, and the fchmod gives that one the private mode too.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return CommandFailed("backup", "cannot create " + partial.string());
    ::fchmod(fd, 0600);
    ::close(fd);
    // The copy is opened again and checked while it still has its partial name, so a bad copy
    // never reaches the target.
    try {
        session.Con().BackupTo(partial.string());
        db::Connection copy;
        copy.Open(db::ConnectionStringForFile(partial.string()));
        const std::vector<std::string> problems = copy.IntegrityProblems();
        copy.Close();
        // Thrown rather than returned, so that a failed check goes through the same clean-up as a
        // failed copy. Only the first problem is named.
        if (!problems.empty()) throw std::runtime_error("the copy fails its check: " + problems[0]);
    } catch (const std::exception& e) {
        // The empty suffix stands for the partial file itself. The target has not been touched
        // yet, so an earlier backup there survives.
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(partial.string() + suffix, ec);
        return CommandFailed("backup", std::string("the copy failed: ") + e.what());
    }
    // The rename moves only the main file, so side files from the copy or its check would be left
    // lying under the partial name.
    for (const char* suffix : {"-wal", "-shm"})
        fs::remove(partial.string() + suffix, ec);
    // Both names are in the same folder, so the rename replaces an existing target in one step and
    // no half-written file appears under that name.
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        return CommandFailed("backup", "cannot write " + target.string() + ": " + ec.message());
    }
    CommandOutcome("Copied " + source.string() + " to " + target.string() + ".");
    return 0;
}

int RunCheck(ToolEnv& env, const std::vector<std::string>& args) {
    if (!TakesNoArguments("check", args)) return 2;
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed("check", session.Problem());
    std::vector<std::string> problems;
    int version = 0;
    try {
        problems = session.Con().IntegrityProblems();
        version = schema::SchemaVersion(session.Con());
    } catch (const std::exception& e) {
        return CommandFailed("check", session.DatabaseName() + " cannot be checked: " + e.what());
    }
    for (const std::string& p : problems)
        std::printf("%s\n", p.c_str());
    // With kVersion at 5, a stored 3 reads "schema version 3 (this program's is 5: run tarnlog-db
    // init)", and a stored 6 reads "(newer than this program's 5)".
    const std::string schemaText =
        "schema version " + std::to_string(version) +
        (version == schema::kVersion ? " (current)"
         : version < schema::kVersion
             ? " (this program's is " + std::to_string(schema::kVersion) + ": run tarnlog-db init)"
             : " (newer than this program's " + std::to_string(schema::kVersion) + ")");
    // Damage is reported ahead of a version difference, with the version text added, so one line
    // tells both.
    if (!problems.empty())
        return CommandFailed(
            "check", session.DatabaseName() + " is damaged (" + std::to_string(problems.size()) +
                         (problems.size() == 1 ? " problem" : " problems") + "), " + schemaText);
    // A sound database at another schema version still counts as a failed check.
    if (version != schema::kVersion)
        return CommandFailed("check", session.DatabaseName() + " is sound, " + schemaText);
    CommandOutcome(session.DatabaseName() + " is sound, " + schemaText + ".");
    return 0;
}
