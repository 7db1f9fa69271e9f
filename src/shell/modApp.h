// The log file routines of the start module and the time stamp text.
#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <string>

// "yyyymmddhhnnss" of a date/time.
std::string TimeStamp(const DateTime& when);

// Deletes the "*.txt" files of the log folder last changed 14 or more calendar
// days before today; the number deleted.
int32_t DeleteOldLogs();

// The daily change of log file: when the start date of the run is not today,
// closes the current file, deletes old files and starts a new file. True
// when it changed files.
bool ChangeLogOnNewDay();
