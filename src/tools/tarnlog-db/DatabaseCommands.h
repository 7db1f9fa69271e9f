// The tarnlog-db commands that look after the database as a whole: what has
// been downloaded, a copy while the program runs, the integrity check.
#pragma once

#include "ToolCommand.h"

#include <string>
#include <vector>

// status [--json]: per character and data kind the last download, the rows,
// the stored document's expiry and the last error of the log.
int RunStatus(ToolEnv& env, const std::vector<std::string>& args);
// backup PATH: a consistent copy of the database into PATH (a file, or a
// folder that receives Tarnlog-<time stamp>.db).
int RunBackup(ToolEnv& env, const std::vector<std::string>& args);
// check: the database's integrity check and schema version.
int RunCheck(ToolEnv& env, const std::vector<std::string>& args);
// migrate --to=CONNECTION: the SQLite database copied into an empty PostgreSQL
// database in one transaction, every table's row count checked.
int RunMigrate(ToolEnv& env, const std::vector<std::string>& args);
