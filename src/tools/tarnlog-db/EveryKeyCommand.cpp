/*
 * Runs the caller's step for each stored key within one session, gathers the problems instead of
 * stopping at the first, and ends with either the problems or the outcome, both followed by the
 * caller's counts.
 */
#include "EveryKeyCommand.h"

#include "ToolSession.h"

#include "accounts/cEVEAPIKeys.h"

int RunForEveryKey(ToolEnv& env, const std::vector<std::string>& args,
                   const EveryKeyCommand& command) {
    if (!TakesNoArguments(command.name, args)) return 2;
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed(command.name, session.Problem());
    cEVEAPIKeys keys(session.Con());
    if (std::string why = session.LoadEveryKey(keys); !why.empty())
        return CommandFailed(command.name, why);

    std::string problems;
    for (const cEVEAPIKey& key : keys.Collection()) {
        const std::string problem = command.step(session, key);
        // Problems A and B become "A; B"; a key without a problem adds nothing.
        if (!problem.empty()) problems += (problems.empty() ? "" : "; ") + problem;
    }
    // Taken after the loop, so a failure report also shows what the other keys achieved.
    const std::string counts = command.counts(session, keys);
    if (!problems.empty()) return CommandFailed(command.name, problems + "; " + counts);
    CommandOutcome(command.outcome + counts + ".");
    return 0;
}

std::string WithCause(ToolSession& session, const std::string& problem) {
    const std::string cause = session.LastStatus();
    return problem + (cause.empty() ? "" : " (" + cause + ")");
}
