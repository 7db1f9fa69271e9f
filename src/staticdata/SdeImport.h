// Imports the static tables (item types, groups, flags, stations, regions, solar
// systems, celestials) from a folder holding the official static data export in
// its YAML layout. Each table is replaced in a transaction of its own, so a
// table whose files are missing or broken keeps its previous rows.
#pragma once

#include "platform/Database.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// How the import of one table went.
struct SdeTableResult {
    std::string table;     // "invTypes", ...
    bool imported = false; // committed
    long rows = 0;         // rows written by this import
    long kept = 0;         // rows kept from before (the outposts in staStations)
    std::string message;   // when not imported: the file and the problem (line and column)
};

class SdeImport {
public:
    // Called once per table, after its transaction ended, in import order.
    using Progress = std::function<void(const SdeTableResult&)>;

    SdeImport(db::Connection& con, std::filesystem::path exportDir);

    void SetProgress(Progress progress) { progress_ = std::move(progress); }

    // Imports every table; one result per table, in the order of Tables().
    std::vector<SdeTableResult> Run();

    // The tables in the order they are imported.
    static const std::vector<std::string>& Tables();

    // Stations of the outpost import carry this security value; their rows
    // survive a re-import and take precedence over the export's row.
    static constexpr double kOutpostSecurity = 500;

private:
    struct Universe;

    SdeTableResult ImportFlatTable(size_t index);
    SdeTableResult ImportStations();
    std::vector<SdeTableResult> ImportMap();
    void Report(const SdeTableResult& r);

    db::Connection& con_;
    std::filesystem::path dir_;
    Progress progress_;
};
