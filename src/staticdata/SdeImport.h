// Imports the static tables (item types, groups, flags, stations, regions, solar
// systems, celestials) from a folder holding the official static data export in
// its YAML layout. Every table is replaced in one transaction, all or nothing:
// when one table's files are missing or broken, or a lock stops the import
// half way, every table keeps its previous rows, so no two exports ever stand
// side by side. A table is not replaced by fewer than half of its stored rows
// (a file cut at a line end still reads as valid YAML) unless forced.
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
    // Replace tables also with fewer than half of their stored rows.
    void SetForce(bool force) { force_ = force; }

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
    // Refuses (RuntimeError) to replace `stored` rows by fewer than half as many.
    void CheckShrink(const std::string& table, long stored, long rows) const;
    long StoredRows(const std::string& table);

    db::Connection& con_;
    std::filesystem::path dir_;
    Progress progress_;
    bool force_ = false;
};
