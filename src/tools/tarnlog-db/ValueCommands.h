// The tarnlog-db command that looks at the item values: the value of each
// owner's assets by source, and the values from own trades computed anew.
#pragma once

#include "ToolCommand.h"

#include <string>
#include <vector>

// values: the total value of each character's and corporation's assets from
// each value source, by the statistic "ItemValueType" of the INI file.
// values --from-trades [--days=N]: the values from own wallet transactions
// for every asset type (all transactions, or those from midnight N days back).
int RunValues(ToolEnv& env, const std::vector<std::string>& args);
