/*
 * Runs the static data import on a folder and reports it as text, one line per table and a closing
 * line, with an exit status to match.
 */
#include "staticdata/ImportSdeCommand.h"

#include "staticdata/SdeImport.h"

#include <filesystem>

int RunImportSdeCommand(db::Connection& con, const std::string& dir, std::ostream& out) {
    if (!std::filesystem::is_directory(dir)) {
        out << "import-sde: not a folder: " << dir << "\n";
        return 2;
    }
    SdeImport importer(con, dir);
    // Run calls this after its transaction has ended, so a line that gives a row count is final.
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
    // Run keeps all tables or none, so imported is either the full count or 0.
    if (imported == results.size()) {
        out << "Static data imported from " << dir << ": " << imported << " tables\n";
        return 0;
    }
    out << "Static data import from " << dir << " incomplete: " << imported << " of "
        << results.size() << " tables imported\n";
    return 1;
}
