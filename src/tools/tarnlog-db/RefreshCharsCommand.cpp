// refresh-chars: for every stored key, the account's characters from the game
// API's character list, through the XML cache, inserted or updated in the
// character table.
#include "AccountCommands.h"
#include "EveryKeyCommand.h"
#include "ToolSession.h"
#include "shell/UpdateSelection.h"

#include "accounts/cEVEAPIKeys.h"
#include "accounts/cEVEChars.h"
#include "platform/Database.h"

#include <algorithm>
#include <optional>
#include <set>

namespace {

const char* const kCommand = "refresh-chars";

// The row ids of the character table, to tell the rows a refresh added.
std::set<int32_t> CharacterRows(db::Connection& con) {
    // Read once before and once after the refresh; the difference of the two sets gives the new
    // rows.
    std::set<int32_t> rows;
    auto rs = con.OpenRecordset("SELECT ID FROM " + cEVEChar::TableName() + ";");
    for (; !rs->IsEOF(); rs->MoveNext())
        rows.insert(rs->Field("ID").ToLong());
    rs->Close();
    return rows;
}

} // namespace

// The two lambdas share these locals by reference, which works because RunForEveryKey is called
// here while they still exist. The step adds up per key, and counts turns the sums into the
// closing sentence.
int RunRefreshChars(ToolEnv& env, const std::vector<std::string>& args) {
    std::optional<cEVEChars> chars;
    std::set<int32_t> before;
    int refreshed = 0, inserted = 0, updated = 0, skipped = 0;
    std::string defaults;
    EveryKeyCommand command{kCommand, "Characters refreshed: ", {}, {}};
    command.step = [&](ToolSession& session, const cEVEAPIKey& key) -> std::string {
        // The connection comes with the session that the step receives, so the setup waits for the
        // first key. The row ids must be taken before the first RefreshCharacters, or new
        // characters would pass for old ones.
        if (!chars) {
            chars.emplace(session.Con());
            before = CharacterRows(session.Con());
        }
        // Cleared for each key so that a cause reported by WithCause does not stem from an earlier
        // key.
        session.ClearStatus();
        CharacterListResult r = chars->RefreshCharacters(key);
        // A non-empty return is the problem text. The sums stay untouched, so a failed key is
        // missing from the refreshed count.
        if (!r.ok) return WithCause(session, r.problem);
        ++refreshed;
        inserted += r.inserted;
        updated += r.updated;
        skipped += r.skipped;
        if (!r.newDefaultChar.empty())
            defaults += (defaults.empty() ? "" : ", ") + r.newDefaultChar;
        return {};
    };
    command.counts = [&](ToolSession& session, const cEVEAPIKeys& keys) {
        // If no step got as far as the snapshot, it is taken now. With an empty set, every stored
        // character would count as added.
        if (!chars) before = CharacterRows(session.Con());
        std::vector<int32_t> added;
        // With rows 1 and 2 before and 1, 2 and 5 now, added holds 5. It is worked out from the
        // table and not from the inserted sum, because the selection needs the row ids.
        for (int32_t row : CharacterRows(session.Con()))
            if (!before.count(row)) added.push_back(row);
        const std::string joined =
            JoinedText(JoinUpdateSelection(session.App(), env.iniPath, added));
        return std::to_string(refreshed) + " of " + std::to_string(keys.Collection().Count()) +
               " keys refreshed, " + std::to_string(inserted) + " characters added, " +
               std::to_string(updated) + " updated" +
               (skipped ? ", " + std::to_string(skipped) + " list rows skipped" : "") +
               (defaults.empty() ? "" : ", new default: " + defaults) + joined;
    };
    return RunForEveryKey(env, args, command);
}
