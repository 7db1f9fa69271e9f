// refresh-members: for every stored key, the member tracking list of the
// corporation of the account's default character, through the XML cache.
#include "AccountCommands.h"
#include "EveryKeyCommand.h"
#include "ToolSession.h"

#include "accounts/cEVEAPIKeys.h"
#include "accounts/cEVEChars.h"
#include "accounts/cEVEMembers.h"

#include <optional>

namespace {

const char* const kCommand = "refresh-members";

} // namespace

int RunRefreshMembers(ToolEnv& env, const std::vector<std::string>& args) {
    // Created with the first key's session and kept for the later keys, while the characters are
    // loaded anew for each key.
    std::optional<cEVEMembers> members;
    int imported = 0, inserted = 0, updated = 0;
    std::string corps;
    EveryKeyCommand command{kCommand, "Members refreshed: ", {}, {}};
    // Returns an empty string for success and the problem text otherwise; the sums below change
    // only after a successful import.
    command.step = [&](ToolSession& session, const cEVEAPIKey& key) -> std::string {
        if (!members) members.emplace(session.Con());
        const std::string account = "user id " + std::to_string(key.EVEuserID());
        cEVEChars chars(session.Con());
        if (!chars.GetEVEChars("WHERE EVEUserID = " + std::to_string(key.EVEuserID()), ""))
            return "the characters of " + account + " cannot be read from " +
                   session.DatabaseName() + " (see the log)";
        // Points into the collection of chars, so it must not be kept beyond this call of the
        // step.
        const cEVEChar* importer = nullptr;
        for (const cEVEChar& c : chars.Collection()) {
            // The first character that is marked default and is not virtual is taken, and the
            // search stops there.
            if (c.DefaultChar() && !c.IsVirtual()) {
                importer = &c;
                break;
            }
        }
        // Without such a character there is no corporation to ask for, so the step ends before the
        // import is tried.
        if (!importer) return account + " has no default character (run tarnlog-db refresh-chars)";
        // Cleared just before the import so that WithCause does not pick up the status of an
        // earlier key.
        session.ClearStatus();
        MemberListResult r = members->ImportMemberTracking(key, *importer);
        if (!r.ok) return WithCause(session, r.problem);
        ++imported;
        inserted += r.inserted;
        updated += r.updated;
        // One name is added per imported account, so two accounts whose default characters share a
        // corporation list it twice.
        corps += (corps.empty() ? "" : ", ") + importer->EVECorpName();
        return {};
    };
    // The total is the number of stored keys and the first number the successful imports: three
    // keys with one failure read "2 of 3 accounts imported".
    command.counts = [&](ToolSession&, const cEVEAPIKeys& keys) {
        return std::to_string(imported) + " of " + std::to_string(keys.Collection().Count()) +
               " accounts imported, " + std::to_string(inserted) + " members added, " +
               std::to_string(updated) + " updated" + (corps.empty() ? "" : " (" + corps + ")");
    };
    return RunForEveryKey(env, args, command);
}
