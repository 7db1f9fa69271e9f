// What every tarnlog-db command gets: the INI file and data folder in force,
// and a log context. A command prints one line of outcome and returns the
// exit status.
#pragma once

#include <string>
#include <vector>

struct ToolEnv {
    std::string iniPath;    // --config, else Tarnlog.ini in the data folder
    std::string dataFolder; // the program's data folder
};

using ToolCommandFn = int (*)(ToolEnv& env, const std::vector<std::string>& args);

struct ToolCommand {
    const char* name;
    const char* usage; // the arguments, for the help text
    const char* summary;
    ToolCommandFn run;
};

// init: the database file with the whole schema; the INI database keys.
int RunInit(ToolEnv& env, const std::vector<std::string>& args);
