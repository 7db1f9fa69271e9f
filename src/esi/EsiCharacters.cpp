/*
 * Turns a login's grant into database rows. Two public reads come first, the character and then
 * the corporation it names, and a failed read ends the work with a problem text before anything is
 * written. The character's row is then updated or inserted and the login saved inside one
 * transaction, so both are kept or neither.
 */
#include "esi/EsiCharacters.h"

#include "esi/EsiLogins.h"
#include "esi/SsoClient.h"
#include "platform/Database.h"
#include "shell/Schema.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace esi {

namespace {

using json = nlohmann::json;

std::optional<json> PublicObject(const SsoClient& client, const std::string& path,
                                 std::string& why) {
    HttpAnswer a = client.EsiGet(path);
    if (a.status != 200) {
        // Status 0 stands for a request without an HTTP status, so the client's own problem text
        // is shown; a 404 reads "HTTP 404".
        why = "the game API's " + path + " cannot be read (" +
              (a.status == 0 ? a.problem : "HTTP " + std::to_string(a.status)) + ")";
        return std::nullopt;
    }
    // The false turns parse exceptions off: a body that is not JSON comes back discarded and is
    // reported through why.
    json j = json::parse(a.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        why = "the game API's " + path + " does not parse";
        return std::nullopt;
    }
    return j;
}

// The size counts two bytes per byte of text plus two, so a name of 4 bytes gives 10. UTF-8 never
// has fewer bytes than UTF-16 has units, so this is enough for any name.
db::Parameter& Text(db::Command& cmd, const char* name, const std::string& value) {
    return cmd.AppendParameter(name, db::DataType::VarWChar, Variant(value),
                               static_cast<long>(value.size() * 2 + 2));
}

} // namespace

AddOutcome StoreLoggedInCharacter(db::Connection& con, const EsiSettings& settings,
                                  const LoginGrant& grant) {
    AddOutcome out;
    AddedCharacter c;
    c.characterID = grant.claims.characterID;
    c.name = grant.claims.name;
    // Ids are bound as 32-bit integers below; this check keeps the casts from changing the value.
    if (c.characterID > std::numeric_limits<int32_t>::max()) {
        out.problem = "character " + std::to_string(c.characterID) +
                      " has an id beyond what the character table holds";
        return out;
    }
    SsoClient client(settings);
    const std::string id = std::to_string(c.characterID);
    std::optional<json> character = PublicObject(client, "/characters/" + id + "/", out.problem);
    if (!character) return out;
    // A missing corporation_id becomes 0, which the range check below refuses.
    c.corporationID = character->value("corporation_id", int64_t{0});
    if (c.name.empty()) c.name = character->value("name", "");
    if (c.corporationID <= 0 || c.corporationID > std::numeric_limits<int32_t>::max()) {
        out.problem = "the game API names no corporation for character " + id;
        return out;
    }
    std::optional<json> corporation =
        PublicObject(client, "/corporations/" + std::to_string(c.corporationID) + "/", out.problem);
    if (!corporation) return out;
    c.corporationName = corporation->value("name", "");

    const std::string table = schema::Table("tEVEChar");
    // Opened only after both web reads, so a slow answer holds no transaction open.
    db::Transaction tx(con);
    {
        db::Command find(con, "SELECT ID FROM " + table + " WHERE EVEcharID = ?;");
        find.AppendParameter("EVEcharID", db::DataType::Integer,
                             Variant(static_cast<int32_t>(c.characterID)));
        auto rs = find.ExecuteQuery();
        if (!rs->IsEOF()) {
            c.rowID = rs->Field("ID").ToLong();
            c.stored = true;
        }
        rs->Close();
    }
    // Must be asked before Save writes the login, or it would be true for every stored character.
    // A row without a login gives stored but not relogin.
    c.relogin = c.stored && logins::Has(con, c.characterID);
    if (c.stored) {
        db::Command upd(con, "UPDATE " + table +
                                 " SET EVECharName = ?, EVECorpName = ?, EVECorpID = ? WHERE "
                                 "ID = ?;");
        Text(upd, "EVECharName", c.name);
        Text(upd, "EVECorpName", c.corporationName);
        upd.AppendParameter("EVECorpID", db::DataType::Integer,
                            Variant(static_cast<int32_t>(c.corporationID)));
        upd.AppendParameter("ID", db::DataType::Integer, Variant(c.rowID));
        upd.Execute();
    } else {
        db::Command ins(con, "INSERT INTO " + table +
                                 " (EVEuserID, EVECharName, EVEcharID, DefaultChar, EVECorpName, "
                                 "EVECorpID, IsVirtual) VALUES (0, ?, ?, 0, ?, ?, 0);");
        Text(ins, "EVECharName", c.name);
        ins.AppendParameter("EVEcharID", db::DataType::Integer,
                            Variant(static_cast<int32_t>(c.characterID)));
        Text(ins, "EVECorpName", c.corporationName);
        ins.AppendParameter("EVECorpID", db::DataType::Integer,
                            Variant(static_cast<int32_t>(c.corporationID)));
        ins.Execute();
        // Read before Save inserts its own row on the same connection.
        c.rowID = static_cast<int32_t>(con.LastInsertId());
    }
    StoredLogin login;
    login.characterID = c.characterID;
    login.scopes = grant.claims.scopes;
    login.ownerHash = grant.claims.ownerHash;
    logins::Save(con, login, grant.refreshToken);
    tx.Commit();
    out.added = c;
    return out;
}

} // namespace esi
