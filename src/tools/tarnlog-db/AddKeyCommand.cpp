// add-key: stores one API key row, the way the desktop application would. The
// verification codes go into the row only: they are never printed or logged.
#include "AccountCommands.h"
#include "CommandOptions.h"
#include "ToolSession.h"

#include "accounts/cEVEAPIKey.h"
#include "platform/Database.h"

#include <cctype>
#include <cstdio>

namespace {

const char* const kCommand = "add-key";

int UsageError(const std::string& why) {
    std::fprintf(stderr,
                 "tarnlog-db add-key: %s\nUsage: tarnlog-db add-key --keyid=N --vcode=TEXT "
                 "[--corp-keyid=N --corp-vcode=TEXT] [--userid=N] [--name=TEXT] [--default]\n",
                 why.c_str());
    return 2;
}

// A verification code is sent as a form value without further encoding, so
// it may hold only letters and digits.
bool ValidVCode(const std::string& code) {
    if (code.empty() || code.size() > 255) return false;
    for (char c : code)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

int RunAddKey(ToolEnv& env, const std::vector<std::string>& args) {
    CommandOptions o(args, {"keyid", "vcode", "corp-keyid", "corp-vcode", "userid", "name"},
                     {"default"});
    const auto keyID = o.PositiveId("keyid");
    const auto corpKeyID = o.PositiveId("corp-keyid");
    const auto userID = o.PositiveId("userid");
    if (!o.Problem().empty()) return UsageError(o.Problem());
    // a stray word may be a code typed after "--vcode= ": it is not echoed
    if (!o.Words().empty())
        return UsageError("unexpected argument: every word after add-key is an --option");
    if (!keyID || !o.Has("vcode")) return UsageError("--keyid and --vcode are required");
    if (o.Has("corp-keyid") != o.Has("corp-vcode"))
        return UsageError("--corp-keyid and --corp-vcode go together");
    if (!ValidVCode(o.Text("vcode"))) return UsageError("--vcode must be letters and digits only");
    if (o.Has("corp-vcode") && !ValidVCode(o.Text("corp-vcode")))
        return UsageError("--corp-vcode must be letters and digits only");

    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed(kCommand, session.Problem());
    db::Connection& con = session.Con();

    cEVEAPIKey key(con);
    key.SetkeyIDChar(*keyID);
    key.SetvCodeChar(o.Text("vcode"));
    key.SetkeyIDCorp(corpKeyID.value_or(*keyID));
    key.SetvCodeCorp(o.Has("corp-vcode") ? o.Text("corp-vcode") : o.Text("vcode"));
    key.SetEVEuserID(userID.value_or(*keyID));
    key.SetAccountName(o.Text("name"));
    const std::string what = "key id " + std::to_string(key.keyIDChar()) + " (user id " +
                             std::to_string(key.EVEuserID()) + ")";

    try {
        // one row per account and per character key: characters find their
        // key by the account number, so a second row would never be used
        auto rs = con.OpenRecordset(
            "SELECT ID, keyIDChar, EVEuserID FROM " + cEVEAPIKey::TableName() +
            " WHERE keyIDChar = " + std::to_string(key.keyIDChar()) +
            " OR EVEuserID = " + std::to_string(key.EVEuserID()) + " ORDER BY ID;");
        if (!rs->IsEOF()) {
            const std::string row = std::to_string(rs->Field("ID").ToLong());
            const std::string stored = "key id " + std::to_string(rs->Field("keyIDChar").ToLong()) +
                                       ", user id " +
                                       std::to_string(rs->Field("EVEuserID").ToLong());
            rs->Close();
            return CommandFailed(kCommand, what + " clashes with row " + row + " (" + stored +
                                               ") already stored in " + session.DatabaseName() +
                                               "; nothing changed");
        }
        rs->Close();

        db::Transaction tx(con);
        if (!key.Save(true))
            return CommandFailed(kCommand, what + " could not be stored in " +
                                               session.DatabaseName() + " (see the log)");
        if (o.Has("default")) {
            key.SetDefaultAccount(1); // clears the flag of every other row
            if (!key.Save(false))
                return CommandFailed(kCommand, what + " could not be made the default account in " +
                                                   session.DatabaseName() + " (see the log)");
        }
        tx.Commit();
    } catch (const std::exception& e) {
        return CommandFailed(kCommand, what + " could not be stored in " + session.DatabaseName() +
                                           ": " + e.what());
    }
    CommandOutcome("Added API key " + std::to_string(key.keyIDChar()) + " (corporation key " +
                   std::to_string(key.keyIDCorp()) + ", user id " +
                   std::to_string(key.EVEuserID()) + ") as row " + std::to_string(key.ID()) +
                   (key.DefaultAccount() ? ", the default account." : "."));
    return 0;
}
