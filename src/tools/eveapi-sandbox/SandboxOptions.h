// The command line of eveapi-sandbox and its help text.
#pragma once

#include <filesystem>
#include <string>

struct SandboxOptions {
    std::filesystem::path root;
    int port = 0;                  // 0: any free port
    long long cacheSeconds = 3600; // cachedUntil = currentTime + this
    std::string requestLog;        // empty: no request log
    bool help = false;
    bool version = false;

    // Reads "--name value" and "--name=value"; false with a message on error.
    static bool Parse(int argc, char** argv, SandboxOptions& options, std::string& error);
    static const char* Usage();
};
