// The tarnlog-db commands that read the stored wallet: the trading report and
// the journal's balance check. Exit status 0 success, 1 failure (for
// check-journal: a gap found), 2 a wrong command line or an unknown character.
#pragma once

#include "ToolCommand.h"

#include <string>
#include <vector>

// report [--days=N] [--character=NAME] [--csv]: totals, the top items,
// stations, regions and clients by turnover, and the price statistics of the
// top items.
int RunReport(ToolEnv& env, const std::vector<std::string>& args);
// check-journal [--character=NAME]: every place in a stored journal where the
// balance does not follow from the one before and the amount.
int RunCheckJournal(ToolEnv& env, const std::vector<std::string>& args);
