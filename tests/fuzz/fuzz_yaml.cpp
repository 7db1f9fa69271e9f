// The static data import over any YAML: the first byte of the input picks a
// file of a copy of the export excerpt, the rest becomes its content, and the
// whole import runs (all tables or none) into a real database.
#include "FuzzEnvironment.h"

#include "shell/cApplication.h"
#include "staticdata/SdeImport.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const kFiles[] = {
    "fsd/types.yaml",
    "fsd/groups.yaml",
    "bsd/invFlags.yaml",
    "bsd/staStations.yaml",
    "bsd/invNames.yaml",
    "universe/eve/TheForge/region.yaml",
    "universe/eve/TheForge/Kimotoro/constellation.yaml",
    "universe/eve/TheForge/Kimotoro/Jita/solarsystem.yaml",
};

// A fresh copy of the excerpt (so that each input changes one file only).
fs::path Excerpt(FuzzEnvironment& env) {
    const fs::path copy = fs::path(env.Folder()) / "sde";
    static bool copied = false;
    if (!copied) {
        fs::copy(TARNFETCH_FIXTURES "/sde", copy, fs::copy_options::recursive);
        copied = true;
    }
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzEnvironment& env = FuzzEnvironment::Get(true);
    const fs::path excerpt = Excerpt(env);
    const std::string file = kFiles[data[0] % (sizeof kFiles / sizeof kFiles[0])];
    const fs::path original = fs::path(TARNFETCH_FIXTURES "/sde") / file;
    env.WriteFile("sde/" + file, data + 1, size - 1);
    SdeImport import(env.App().DBCon, excerpt);
    import.Run();
    // the next input starts from the excerpt again
    fs::copy_file(original, excerpt / file, fs::copy_options::overwrite_existing);
    return 0;
}
