// The tarnlog-db commands that show what the imports stored: the asset tree,
// the market orders, and any imported table as CSV for a spreadsheet.
#pragma once

#include "ToolCommand.h"

#include <string>
#include <vector>

// assets [--character=NAME] [--corporation] [--station=NAME] [--csv]: the items
// by owner, region and station with their contents indented; --csv one row
// per item with the path of its containers.
int RunAssets(ToolEnv& env, const std::vector<std::string>& args);
// orders [--all] [--csv]: the open orders (every stored one with --all).
int RunOrders(ToolEnv& env, const std::vector<std::string>& args);
// export KIND --csv: every row and column of transactions, journal, orders or
// assets, with a header line.
int RunExport(ToolEnv& env, const std::vector<std::string>& args);
