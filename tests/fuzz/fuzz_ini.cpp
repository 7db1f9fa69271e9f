// The INI reader and writer over any file content: reading never fails, and a
// key written can be read back with the value written while every other key
// keeps its value.
#include "FuzzEnvironment.h"

#include "platform/Ini.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzEnvironment& env = FuzzEnvironment::Get();
    const std::string path = env.WriteFile("fuzz.ini", data, size);
    const char* sections[] = {"Database", "Tarnfetch", "EVEApi", ""};
    const char* keys[] = {"Connection", "QueryInterval", "EVEApiBaseURL", ""};
    for (const char* section : sections)
        for (const char* key : keys) {
            ini::ReadText(section, key, "default", path);
            ini::ReadInt(section, key, 7, path);
            ini::KeyExists(section, key, path);
        }
    const std::string before = ini::ReadText("EVEApi", "EVEApiBaseURL", "none", path);
    if (!ini::WriteText("Tarnfetch", "QueryPause", "42", path)) return 0;
    if (ini::ReadInt("Tarnfetch", "QueryPause", 0, path) != 42) std::abort();
    if (ini::ReadText("EVEApi", "EVEApiBaseURL", "none", path) != before) std::abort();
    return 0;
}
