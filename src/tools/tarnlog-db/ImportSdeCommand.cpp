// import-sde DIR: the static tables from the official static data export in
// its YAML layout, into the database the INI file names, all tables or none.
// One line per table, then one outcome line; exit status 0 when every table was
// imported, 1 when none was, 2 when DIR is no folder. --force replaces a table
// also with fewer than half of its stored rows.
#include "AccountCommands.h"
#include "ToolSession.h"

#include "staticdata/SdeImport.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

int RunImportSde(ToolEnv& env, const std::vector<std::string>& args) {
    std::vector<std::string> words;
    bool force = false;
    for (const std::string& a : args) {
        if (a == "--force")
            force = true;
        else
            words.push_back(a);
    }
    if (words.size() != 1) {
        std::fprintf(stderr, "tarnlog-db import-sde: needs the folder of the static data export "
                             "(tarnlog-db import-sde DIR [--force])\n");
        return 2;
    }
    const std::string& dir = words[0];
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed("import-sde", session.Problem());
    std::ostream& out = std::cout;
    if (!std::filesystem::is_directory(dir)) {
        out << "import-sde: not a folder: " << dir << "\n";
        return 2;
    }
    SdeImport importer(session.Con(), dir);
    importer.SetForce(force);
    importer.SetProgress([&out](const SdeTableResult& r) {
        out << r.table << ": ";
        if (r.imported) {
            out << r.rows << " rows";
            if (r.kept) out << ", " << r.kept << " outpost rows kept";
        } else {
            out << "not imported, previous rows kept: " << r.message;
        }
        out << "\n" << std::flush;
    });
    size_t imported = 0;
    const auto results = importer.Run();
    for (const auto& r : results)
        imported += r.imported ? 1 : 0;
    if (imported == results.size()) {
        out << "Static data imported from " << dir << ": " << imported << " tables\n";
        return 0;
    }
    out << "Static data not imported from " << dir
        << ": every table keeps its previous rows (see the lines above)\n";
    return 1;
}
