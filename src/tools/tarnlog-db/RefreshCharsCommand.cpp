// refresh-chars: for every stored key, the account's characters from the game
// API's character list, through the XML cache, inserted or updated in the
// character table.
#include "AccountCommands.h"
#include "ToolSession.h"
#include "shell/UpdateSelection.h"

#include "accounts/cEVEAPIKeys.h"
#include "accounts/cEVEChars.h"
#include "platform/Database.h"

#include <algorithm>
#include <set>

namespace {

const char* const kCommand = "refresh-chars";

// The row ids of the character table, to tell the rows a refresh added.
std::set<int32_t> CharacterRows(db::Connection& con) {
    std::set<int32_t> rows;
    auto rs = con.OpenRecordset("SELECT ID FROM " + cEVEChar::TableName() + ";");
    for (; !rs->IsEOF(); rs->MoveNext())
        rows.insert(rs->Field("ID").ToLong());
    rs->Close();
    return rows;
}

} // namespace

int RunRefreshChars(ToolEnv& env, const std::vector<std::string>& args) {
    if (!TakesNoArguments(kCommand, args)) return 2;
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed(kCommand, session.Problem());
    cEVEAPIKeys keys(session.Con());
    if (std::string why = session.LoadEveryKey(keys); !why.empty())
        return CommandFailed(kCommand, why);

    cEVEChars chars(session.Con());
    const std::set<int32_t> before = CharacterRows(session.Con());
    int refreshed = 0, inserted = 0, updated = 0, skipped = 0;
    std::string problems, defaults;
    for (const cEVEAPIKey& key : keys.Collection()) {
        session.ClearStatus();
        CharacterListResult r = chars.RefreshCharacters(key);
        if (!r.ok) {
            // the game API's own words, as the status line showed them
            std::string cause = session.LastStatus();
            problems += (problems.empty() ? "" : "; ") + r.problem +
                        (cause.empty() ? "" : " (" + cause + ")");
            continue;
        }
        ++refreshed;
        inserted += r.inserted;
        updated += r.updated;
        skipped += r.skipped;
        if (!r.newDefaultChar.empty())
            defaults += (defaults.empty() ? "" : ", ") + r.newDefaultChar;
    }

    std::vector<int32_t> added;
    for (int32_t row : CharacterRows(session.Con()))
        if (!before.count(row)) added.push_back(row);
    const std::string joined = JoinedText(JoinUpdateSelection(session.App(), env.iniPath, added));

    const std::string counts =
        std::to_string(refreshed) + " of " + std::to_string(keys.Collection().Count()) +
        " keys refreshed, " + std::to_string(inserted) + " characters added, " +
        std::to_string(updated) + " updated" +
        (skipped ? ", " + std::to_string(skipped) + " list rows skipped" : "") +
        (defaults.empty() ? "" : ", new default: " + defaults) + joined;
    if (!problems.empty()) return CommandFailed(kCommand, problems + "; " + counts);
    CommandOutcome("Characters refreshed: " + counts + ".");
    return 0;
}
