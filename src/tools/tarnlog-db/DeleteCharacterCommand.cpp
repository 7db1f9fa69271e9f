// delete-character NAME: removes a character the user no longer follows, with
// the rows stored under its character id (its wallet transactions, also those
// it made for its corporation, its personal journal and assets) and its place
// in virtual characters, all in one transaction. The corporation's journal and
// assets stay: other members see them too.
#include "AccountCommands.h"
#include "ToolOutput.h"
#include "ToolSession.h"

#include "accounts/cEVEChar.h"
#include "assets/cEVEAssets.h"
#include "esi/EsiLogins.h"
#include "platform/Database.h"
#include "shell/DBUtil.h"
#include "shell/Schema.h"
#include "shell/cApplication.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

#include <cstdio>

namespace {

// Named once so that the usage text and the messages handed to CommandFailed carry the same
// command name.
const char* const kCommand = "delete-character";

// Runs a query whose first column is the count and closes the recordset before returning. A result
// without a row counts as 0.
long CountOf(db::Connection& con, const std::string& sql) {
    auto rs = con.OpenRecordset(sql);
    const long n = rs->IsEOF() ? 0 : rs->Field(0).ToLong();
    rs->Close();
    return n;
}

} // namespace

int RunDeleteCharacter(ToolEnv& env, const std::vector<std::string>& args) {
    // The name has to arrive as one argument, so a name with spaces is quoted in the shell. A word
    // starting with "--" is refused before the database is opened, rather than looked up as a
    // name.
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        std::fprintf(stderr, "tarnlog-db %s: give the character's name (see --help)\n", kCommand);
        return 2;
    }
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed(kCommand, session.Problem());
    db::Connection& con = session.Con();
    try {
        // Virtual characters are left out, and a null IsVirtual counts as real. When several rows
        // bear the name, ORDER BY makes the one with the lowest ID the one that goes.
        auto rs = con.OpenRecordset("SELECT ID, EVEuserID, EVEcharID, EVECharName FROM " +
                                    cEVEChar::TableName() +
                                    " WHERE EVECharName = " + SQLText(args[0], true) +
                                    " AND (IsVirtual IS NULL OR IsVirtual = 0) ORDER BY ID;");
        if (rs->IsEOF()) {
            rs->Close();
            std::fprintf(stderr, "tarnlog-db %s: no character named %s is stored\n", kCommand,
                         PrintableText(args[0]).c_str());
            return 2;
        }
        // Everything needed later is read here, before the recordset is closed. rowID finds the
        // character's own row, while userID and charID find the rows that belong to it.
        const int32_t rowID = rs->Field("ID").ToLong();
        const int32_t userID = rs->Field("EVEuserID").ToLong();
        const int32_t charID = rs->Field("EVEcharID").ToLong();
        const std::string name = rs->Field("EVECharName").ToStringOrEmpty();
        rs->Close();

        // Both ids must match: user 7 and character 42 give " WHERE EVEUserID = 7 AND characterID
        // = 42".
        const std::string own = " WHERE EVEUserID = " + std::to_string(userID) +
                                " AND characterID = " + std::to_string(charID);
        // Counted before the deletes, since the outcome line reports these numbers once the rows
        // are gone.
        const long trades =
            CountOf(con, "SELECT COUNT(*) FROM " + cEVEWalletTransaction::TableName() + own + ";");
        const long entries =
            CountOf(con, "SELECT COUNT(*) FROM " + cEVEWalletJournal::TableName() + own + ";");
        const ApiSettings base = session.App().Api();
        cEVEWalletTransactions transactions(con, base);
        cEVEWalletJournals journal(con, base);
        cEVEAssets assets(con, base);
        // Starts with AND because it extends a condition on the user id; it narrows the two wallet
        // deletes from the whole user to this one character.
        const std::string extra = "AND characterID = " + std::to_string(charID);

        db::Transaction tx(con);
        // The first delete to report failure skips the others and returns without Commit, which is
        // what the message's "nothing was changed" rests on.
        if (!transactions.DeleteEVEWalletTransactionsForEVEUserID(userID, extra) ||
            !journal.DeleteEVEWalletJournalsForEVEUserID(userID, extra) ||
            !assets.DeleteEVEAssetsForCharID(userID, charID))
            return CommandFailed(kCommand, "the rows of " + PrintableText(name) +
                                               " could not be deleted (see the log); nothing "
                                               "was changed");
        // The links to virtual characters hold the character id and user id, not the row id, so
        // both are compared here.
        con.Execute("DELETE * FROM " + cEVEChar::RealToVirtualTableName() +
                    " WHERE IDCharReal = " + std::to_string(charID) +
                    " AND IDEVEUserReal = " + std::to_string(userID) + ";");
        con.Execute("DELETE * FROM " + cEVEChar::TableName() +
                    " WHERE ID = " + std::to_string(rowID) + ";");
        // its EVE login goes with it: no token is left behind
        const bool login = schema::SchemaVersion(con) >= 4 && esi::logins::Remove(con, charID);
        // Commit comes last, after the login's removal on the same connection. Below schema
        // version 4 Remove is not called and login stays false, which leaves the login out of the
        // outcome line.
        tx.Commit();
        CommandOutcome("Character deleted: " + PrintableText(name) + " with " +
                       std::to_string(trades) + " wallet transactions and " +
                       std::to_string(entries) + " journal entries of its own" +
                       (login ? " and its EVE login." : "."));
        return 0;
    } catch (const std::exception& e) {
        return CommandFailed(kCommand, e.what());
    }
}
