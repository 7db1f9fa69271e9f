// list: the stored API keys (ids, names, the default flag; never a
// verification code) and characters (row id, name, corporation, HexID, virtual
// flag), read as stored, without the side effects of loading records.
#include "AccountCommands.h"
#include "ToolSession.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "platform/Database.h"

#include <cstdio>

namespace {

// The quotes make an empty name visible as "" in the line.
std::string Quoted(const std::string& text) {
    return "\"" + PrintableText(text) + "\"";
}

// A number column that may be null, as text.
std::string Number(const Variant& v) {
    // A null id prints as "?", which keeps it apart from a stored 0.
    return v.IsNull() ? "?" : std::to_string(v.ToLong());
}

} // namespace

int RunList(ToolEnv& env, const std::vector<std::string>& args) {
    if (!TakesNoArguments("list", args)) return 2;
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed("list", session.Problem());
    db::Connection& con = session.Con();
    // Both counters advance together with MoveNext in the loop headers, so they equal the number
    // of lines printed.
    long keys = 0, chars = 0;
    try {
        // The columns are named one by one instead of with *, which keeps the verification code
        // out of what is read. A further column has to be added here before the loop can print it.
        auto rs = con.OpenRecordset("SELECT ID, EVEuserID, DefaultAccount, AccountName, keyIDChar, "
                                    "keyIDCorp FROM " +
                                    cEVEAPIKey::TableName() + " ORDER BY ID;");
        for (; !rs->IsEOF(); rs->MoveNext(), ++keys) {
            // Null is tested before the conversion and means "not the default". Every non-zero
            // number counts as set, so 1 and -1 are treated alike.
            const bool isDefault =
                !rs->Field("DefaultAccount").IsNull() && rs->Field("DefaultAccount").ToLong() != 0;
            // The strings behind the c_str() calls are temporaries that live until the end of the
            // whole printf statement, so they must stay inside the call.
            std::printf("key %s: key id %s, corporation key id %s, user id %s, name %s%s\n",
                        Number(rs->Field("ID")).c_str(), Number(rs->Field("keyIDChar")).c_str(),
                        Number(rs->Field("keyIDCorp")).c_str(),
                        Number(rs->Field("EVEuserID")).c_str(),
                        Quoted(rs->Field("AccountName").ToStringOrEmpty()).c_str(),
                        isDefault ? ", default account" : "");
        }
        rs->Close();

        // The same variable takes the second query, after the first recordset was closed.
        rs = con.OpenRecordset("SELECT ID, EVEuserID, EVECharName, EVEcharID, DefaultChar, "
                               "EVECorpName, EVECorpID, IsVirtual FROM " +
                               cEVEChar::TableName() + " ORDER BY ID;");
        for (; !rs->IsEOF(); rs->MoveNext(), ++chars) {
            // Kept as variants, because each is tested for null for the HexID and printed through
            // Number as well.
            Variant user = rs->Field("EVEuserID"), charID = rs->Field("EVEcharID");
            // The user id in hex followed by the character id in hex, in that order. If either is
            // null there is no meaningful id, and "?" is printed.
            const std::string hex =
                user.IsNull() || charID.IsNull()
                    ? "?"
                    : cEVEChar::Hex(user.ToLong()) + cEVEChar::Hex(charID.ToLong());
            const bool isVirtual =
                !rs->Field("IsVirtual").IsNull() && rs->Field("IsVirtual").ToLong() != 0;
            const bool isDefault =
                !rs->Field("DefaultChar").IsNull() && rs->Field("DefaultChar").ToLong() != 0;
            std::printf("character %s: %s (%s), user id %s, corporation %s (%s), HexID %s, %s%s\n",
                        Number(rs->Field("ID")).c_str(),
                        Quoted(rs->Field("EVECharName").ToStringOrEmpty()).c_str(),
                        Number(charID).c_str(), Number(user).c_str(),
                        Quoted(rs->Field("EVECorpName").ToStringOrEmpty()).c_str(),
                        Number(rs->Field("EVECorpID")).c_str(), hex.c_str(),
                        isVirtual ? "virtual" : "real", isDefault ? ", default character" : "");
        }
        rs->Close();
    } catch (const std::exception& e) {
        // Lines printed before the failure stay on the output, and the closing line with the
        // counts is then missing.
        return CommandFailed("list", "the tables of " + session.DatabaseName() +
                                         " cannot be read: " + e.what());
    }
    CommandOutcome(std::to_string(keys) + " API keys and " + std::to_string(chars) +
                   " characters in " + session.DatabaseName() + ".");
    return 0;
}
