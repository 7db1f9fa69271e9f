// The player structures that ESI answers name as places (a market, where an
// item is, what a journal entry is about): each goes into the station table
// as an outpost does, so the station lookups place and name it like any
// station. A structure the character may not see is stored as
// "Structure <id>" and asked for again in the next run.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace esi {
class Session;
}

namespace esistructures {

// "Structure <id>": the name of a structure the character may not see.
std::string UnseenName(int64_t structureID);

// Makes sure the station table holds each structure of ids: one it names
// already keeps its row; the others are asked for at ESI with the
// character's token, once a run each. Ends early when the error limit holds
// ESI back (those are asked for next time). Failures are logged; the rows
// that name a structure are stored whether or not its row could be written.
void Store(esi::Session& session, const std::string& token, const std::set<int64_t>& ids);

} // namespace esistructures
