// What an import of one list from the game API (characters, corporation
// members) did. A list that was not obtained or not stored changes no row.
#pragma once

#include <cstdint>
#include <string>

struct ListImportResult {
    bool ok = false;
    int32_t rows = 0;     // rows in the list
    int32_t inserted = 0; // rows new to the table
    int32_t updated = 0;  // rows stored before
    int32_t skipped = 0;  // list rows without a usable id or name
    std::string problem;  // why not, when !ok: names the list and the cause
};
