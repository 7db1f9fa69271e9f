// import-sde DIR: the static tables from the official static data export in
// its YAML layout, into the database the INI file names.
#include "AccountCommands.h"
#include "ToolSession.h"

#include "staticdata/ImportSdeCommand.h"

#include <cstdio>
#include <iostream>

int RunImportSde(ToolEnv& env, const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "tarnlog-db import-sde: needs the folder of the static data export "
                             "(tarnlog-db import-sde DIR)\n");
        return 2;
    }
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed("import-sde", session.Problem());
    return RunImportSdeCommand(session.Con(), args[0], std::cout);
}
