// refresh-members: for every stored key, the member tracking list of the
// corporation of the account's default character, through the XML cache.
#include "AccountCommands.h"
#include "ToolSession.h"

#include "accounts/cEVEAPIKeys.h"
#include "accounts/cEVEChars.h"
#include "accounts/cEVEMembers.h"

namespace {

const char* const kCommand = "refresh-members";

} // namespace

int RunRefreshMembers(ToolEnv& env, const std::vector<std::string>& args) {
    if (!TakesNoArguments(kCommand, args)) return 2;
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed(kCommand, session.Problem());
    cEVEAPIKeys keys(session.Con());
    if (std::string why = session.LoadEveryKey(keys); !why.empty())
        return CommandFailed(kCommand, why);

    cEVEMembers members(session.Con());
    int imported = 0, inserted = 0, updated = 0;
    std::string problems, corps;
    auto problem = [&](const std::string& text) {
        problems += (problems.empty() ? "" : "; ") + text;
    };
    for (const cEVEAPIKey& key : keys.Collection()) {
        const std::string account = "user id " + std::to_string(key.EVEuserID());
        cEVEChars chars(session.Con());
        if (!chars.GetEVEChars("WHERE EVEUserID = " + std::to_string(key.EVEuserID()), "")) {
            problem("the characters of " + account + " cannot be read from " +
                    session.DatabaseName() + " (see the log)");
            continue;
        }
        const cEVEChar* importer = nullptr;
        for (const cEVEChar& c : chars.Collection()) {
            if (c.DefaultChar() && !c.IsVirtual()) {
                importer = &c;
                break;
            }
        }
        if (!importer) {
            problem(account + " has no default character (run tarnlog-db refresh-chars)");
            continue;
        }
        session.ClearStatus();
        MemberListResult r = members.ImportMemberTracking(key, *importer);
        if (!r.ok) {
            std::string cause = session.LastStatus();
            problem(r.problem + (cause.empty() ? "" : " (" + cause + ")"));
            continue;
        }
        ++imported;
        inserted += r.inserted;
        updated += r.updated;
        corps += (corps.empty() ? "" : ", ") + importer->EVECorpName();
    }

    const std::string counts =
        std::to_string(imported) + " of " + std::to_string(keys.Collection().Count()) +
        " accounts imported, " + std::to_string(inserted) + " members added, " +
        std::to_string(updated) + " updated" + (corps.empty() ? "" : " (" + corps + ")");
    if (!problems.empty()) return CommandFailed(kCommand, problems + "; " + counts);
    CommandOutcome("Members refreshed: " + counts + ".");
    return 0;
}
