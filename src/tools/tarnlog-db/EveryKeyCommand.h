// The body refresh-chars and refresh-members share: the session, every stored
// key, one step per key whose problems are gathered, and one outcome line.
#pragma once

#include "ToolCommand.h"

#include <functional>
#include <string>
#include <vector>

class cEVEAPIKey;
class cEVEAPIKeys;
class ToolSession;

struct EveryKeyCommand {
    const char* name;    // "refresh-chars"
    const char* outcome; // "Characters refreshed: "
    // The step of one key: empty when it succeeded, else the problem.
    std::function<std::string(ToolSession& session, const cEVEAPIKey& key)> step;
    // The counts of the outcome line, once every key had its step.
    std::function<std::string(ToolSession& session, const cEVEAPIKeys& keys)> counts;
};

// Takes no arguments; fails with the problems and the counts when a step failed.
int RunForEveryKey(ToolEnv& env, const std::vector<std::string>& args,
                   const EveryKeyCommand& command);

// A problem of a download, with the status line's last words (the game API's
// own, as the status line showed them) when there are any.
std::string WithCause(ToolSession& session, const std::string& problem);
