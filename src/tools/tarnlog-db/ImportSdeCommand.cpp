// import-sde DIR: the static tables from the official static data export in
// its YAML layout, into the database the INI file names. One line per table,
// then one outcome line; exit status 0 when every table was imported, 1 when
// some were not, 2 when DIR is no folder.
#include "AccountCommands.h"
#include "ToolSession.h"

#include "staticdata/SdeImport.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

int RunImportSde(ToolEnv& env, const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "tarnlog-db import-sde: needs the folder of the static data export "
                             "(tarnlog-db import-sde DIR)\n");
        return 2;
    }
    const std::string& dir = args[0];
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed("import-sde", session.Problem());
    std::ostream& out = std::cout;
    if (!std::filesystem::is_directory(dir)) {
        out << "import-sde: not a folder: " << dir << "\n";
        return 2;
    }
    SdeImport importer(session.Con(), dir);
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
    out << "Static data import from " << dir << " incomplete: " << imported << " of "
        << results.size() << " tables imported\n";
    return 1;
}
