// init: creates the database file named by the INI file (or Tarnlog.db in the
// data folder) with the whole schema, and adds "Connection" and
// "DatabasePath" to the INI file when they are missing (a new INI file also
// gets the update flags of a new file); on a PostgreSQL connection it creates
// the tables in the database the server has. An existing database at the
// current schema version is left as it is.
#include "ToolCommand.h"

#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/Ini.h"
#include "platform/RuntimeError.h"
#include "platform/db/ConnectionString.h"
#include "shell/Schema.h"
#include "shell/cApplication.h"

#include <cstdio>
#include <filesystem>

namespace {

// Used only when the INI file has no Connection; otherwise the Data Source there names the file.
const char* const kDatabaseFileName = "Tarnlog.db";

// Prints the reason and returns 1, so callers can leave with it directly.
int Fail(const std::string& why) {
    std::fprintf(stderr, "tarnlog-db init: %s\n", why.c_str());
    return 1;
}

// Lower-cases the name so that "PostgreSQL" and "postgresql" compare equal. The cast to unsigned
// char is needed because tolower is undefined for negative char values.
std::string Provider(const db::detail::ConnectionString& cs) {
    std::string provider = cs.Get("Provider");
    for (char& c : provider)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return provider;
}

// A connection string without a Provider counts as SQLite.
bool IsSQLite(const db::detail::ConnectionString& cs) {
    const std::string provider = Provider(cs);
    return provider.empty() || provider == "sqlite" || provider == "sqlite3";
}

bool IsPostgreSQL(const db::detail::ConnectionString& cs) {
    const std::string provider = Provider(cs);
    return provider == "postgresql" || provider == "postgres";
}

// On a server the database itself is made by its administrator (createdb);
// init creates or upgrades the tables in it.
int InitServerDatabase(ToolEnv& env, const std::string& connection,
                       const db::detail::ConnectionString& cs) {
    const std::string& ini = env.iniPath;
    // Used in every message below: Database=tarn, Host=srv and Port=5432 give "database tarn on
    // srv:5432", and without a Host it reads "on the local server".
    const std::string where = "database " + cs.Get("Database") + " on " +
                              (cs.Has("Host") ? cs.Get("Host") : std::string("the local server")) +
                              (cs.Has("Port") ? ":" + cs.Get("Port") : std::string());
    db::Connection con;
    try {
        // Opening has its own handler because only this failure calls for the createdb hint; later
        // errors travel up to the handlers in RunInit.
        con.Open(connection);
    } catch (const RuntimeError& e) {
        return Fail("cannot open the " + where + ": " + e.Description() +
                    " (the database is made on the server first, for example: createdb --owner=" +
                    (cs.Has("User") ? cs.Get("User") : std::string("USER")) + " " +
                    cs.Get("Database") + ")");
    }
    // Read before and after CreateSchema, because the two numbers choose the outcome line.
    // CreateSchema serves a new and an older database alike, and one at or above kVersion is not
    // touched.
    const int before = schema::SchemaVersion(con);
    if (before < schema::kVersion) schema::CreateSchema(con);
    const int after = schema::SchemaVersion(con);
    con.Close();
    // the program keeps its log and working files in a folder of its own
    std::string iniNote;
    // An existing DatabasePath is kept. Connection needs no writing here, since it was read from
    // the INI file to get this far.
    if (ini::ReadText("Database", "DatabasePath", "", ini).empty()) {
        if (!ini::WriteText("Database", "DatabasePath", files::AddBackslash(env.dataFolder), ini))
            return Fail("cannot write " + ini);
        iniNote = "; wrote DatabasePath to " + ini;
    }
    std::string outcome;
    // Version 0 stands for a database without the tables. With a current version of 5, a start at
    // 0 reads "Created", at 3 "Upgraded ... from schema version 3 to 5", and at 5 "already".
    if (before == 0)
        outcome =
            "Created the tables in the " + where + " at schema version " + std::to_string(after);
    else if (before < after)
        outcome = "Upgraded the " + where + " from schema version " + std::to_string(before) +
                  " to " + std::to_string(after);
    else
        outcome = "The " + where + " is already at schema version " + std::to_string(after) +
                  (iniNote.empty() ? "; nothing changed" : "");
    std::printf("%s%s.\n", outcome.c_str(), iniNote.c_str());
    return 0;
}

} // namespace

int RunInit(ToolEnv& env, const std::vector<std::string>& args) {
    if (!args.empty()) return Fail("takes no arguments");
    try {
        const std::string& ini = env.iniPath;
        // a file made here starts with the update flags of a new file
        const bool newFile = !files::FileExists(ini);
        // Read after newFile was settled and before anything is written, so both describe the INI
        // file as the user left it.
        std::string connection = ini::ReadText("Database", "Connection", "", ini);
        const bool writeConnection = connection.empty();
        std::string file;
        if (writeConnection) {
            file = files::AddBackslash(env.dataFolder) + kDatabaseFileName;
            connection = db::ConnectionStringForFile(file);
        } else {
            db::detail::ConnectionString cs(connection);
            // A server connection leaves here, before any of the steps that handle a database
            // file.
            if (IsPostgreSQL(cs)) return InitServerDatabase(env, connection, cs);
            if (!IsSQLite(cs))
                return Fail("can only create SQLite and PostgreSQL databases, not " +
                            cs.Get("Provider"));
            file = cs.Get("Data Source");
            if (file.empty()) return Fail("the Connection in " + ini + " names no Data Source");
        }
        // Empty when the Data Source is a bare file name: "/data/t/Tarnlog.db" gives "/data/t",
        // "Tarnlog.db" gives "". EnsureFolder is then skipped and DatabasePath is written from "."
        // instead.
        const std::string folder = std::filesystem::path(file).parent_path().string();
        const bool writeFolder = ini::ReadText("Database", "DatabasePath", "", ini).empty();

        if (!folder.empty()) files::EnsureFolder(folder);
        // The result only chooses the wording at the end; the schema steps below run for a new and
        // an existing file alike.
        const bool created = db::CreateDatabaseFile(file);
        db::Connection con;
        con.Open(connection);
        const int before = schema::SchemaVersion(con);
        if (before < schema::kVersion) schema::CreateSchema(con);
        const int after = schema::SchemaVersion(con);
        con.Close();

        std::string iniNote;
        // The INI file is written only after the database was opened and brought to its schema, so
        // a failure up to here leaves it as it was.
        if (writeConnection || writeFolder) {
            files::EnsureFolder(std::filesystem::path(ini).parent_path().string());
            // Each entry is written only when it was missing, so a value the user set is never
            // replaced.
            if ((writeConnection && !ini::WriteText("Database", "Connection", connection, ini)) ||
                (writeFolder &&
                 !ini::WriteText("Database", "DatabasePath",
                                 files::AddBackslash(folder.empty() ? "." : folder), ini)))
                return Fail("cannot write " + ini);
            // newFile is part of the loop condition, so an INI file that existed at the start
            // keeps its update flags untouched.
            for (int i = 0; newFile && i < kUpdateFlagCount; ++i)
                if (!ini::WriteText("Tarnfetch", "UpdateFlag" + std::to_string(i),
                                    std::to_string(NewFileUpdateFlag(i)), ini))
                    return Fail("cannot write " + ini);
            iniNote = std::string("; wrote ") +
                      (writeConnection && writeFolder ? "Connection and DatabasePath"
                       : writeConnection              ? "Connection"
                                                      : "DatabasePath") +
                      " to " + ini;
        }

        std::string outcome;
        // created has to be tested first: a new file also has before < after and would otherwise
        // be reported as an upgrade.
        if (created)
            outcome = "Created database " + file + " at schema version " + std::to_string(after);
        else if (before < after)
            outcome = "Upgraded database " + file + " from schema version " +
                      std::to_string(before) + " to " + std::to_string(after);
        else
            outcome = "Database " + file + " already exists at schema version " +
                      std::to_string(after) + (iniNote.empty() ? "; nothing changed" : "");
        std::printf("%s%s.\n", outcome.c_str(), iniNote.c_str());
        return 0;
    } catch (const RuntimeError& e) {
        // Stands ahead of the general handler so that a RuntimeError is reported with its
        // Description().
        return Fail(e.Description());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
