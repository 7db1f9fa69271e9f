// The "import-sde DIR" command of tarnlog-db: imports the static data export in
// DIR and prints one line per table and one outcome line.
#pragma once

#include "platform/Database.h"

#include <ostream>
#include <string>

// The exit status: 0 when every table was imported, 1 when some were not,
// 2 when DIR is no folder.
int RunImportSdeCommand(db::Connection& con, const std::string& dir, std::ostream& out);
