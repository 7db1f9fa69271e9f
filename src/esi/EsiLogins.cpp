/*
 * Keeps the login rows, at most one per character, because Save deletes before it inserts. Reading
 * a login gives its scopes, owner hash and status but not its token, which has a query of its own.
 * The functions that change a row in place match by character id, and without such a row they
 * change nothing.
 */
#include "esi/EsiLogins.h"

#include "platform/Database.h"
#include "shell/Schema.h"

#include <sstream>

namespace esi::logins {

namespace {

db::Parameter& Bind(db::Command& cmd, const char* name, const std::string& text) {
    return cmd.AppendParameter(name, db::DataType::VarWChar, Variant(text),
                               static_cast<long>(text.size() * 2 + 2));
}

db::Parameter& BindID(db::Command& cmd, int64_t characterID) {
    return cmd.AppendParameter("CharacterID", db::DataType::BigInt, Variant(characterID));
}

// Save stores NULL as Problem, so the text columns are read with NULL as an empty string. Each
// name read here must be in kColumns.
StoredLogin ReadRow(const db::Recordset& rs) {
    StoredLogin l;
    l.characterID = rs["CharacterID"].ToInt64();
    l.scopes = SplitScopes(rs["Scopes"].ToStringOrEmpty());
    l.ownerHash = rs["OwnerHash"].ToStringOrEmpty();
    l.loginNeeded = rs["LoginNeeded"].ToLong() != 0;
    l.problem = rs["Problem"].ToStringOrEmpty();
    return l;
}

// RefreshToken is left out on purpose of All and Find, so a StoredLogin never carries the secret.
const char* const kColumns = "CharacterID, Scopes, OwnerHash, LoginNeeded, Problem";

} // namespace

std::string TableName() {
    return schema::Table("tESILogin");
}

std::vector<StoredLogin> All(db::Connection& con) {
    std::vector<StoredLogin> out;
    auto rs = con.OpenRecordset(std::string("SELECT ") + kColumns + " FROM " + TableName() +
                                " ORDER BY CharacterID;");
    for (; !rs->IsEOF(); rs->MoveNext())
        out.push_back(ReadRow(*rs));
    rs->Close();
    return out;
}

std::optional<StoredLogin> Find(db::Connection& con, int64_t characterID) {
    db::Command cmd(con, std::string("SELECT ") + kColumns + " FROM " + TableName() +
                             " WHERE CharacterID = ?;");
    BindID(cmd, characterID);
    auto rs = cmd.ExecuteQuery();
    std::optional<StoredLogin> out;
    if (!rs->IsEOF()) out = ReadRow(*rs);
    rs->Close();
    return out;
}

bool Has(db::Connection& con, int64_t characterID) {
    return Find(con, characterID).has_value();
}

std::optional<std::string> RefreshToken(db::Connection& con, int64_t characterID) {
    db::Command cmd(con, "SELECT RefreshToken FROM " + TableName() + " WHERE CharacterID = ?;");
    BindID(cmd, characterID);
    auto rs = cmd.ExecuteQuery();
    std::optional<std::string> out;
    if (!rs->IsEOF()) out = rs->Field("RefreshToken").ToString();
    rs->Close();
    return out;
}

// Deleting and inserting in one transaction replaces the whole row without a moment in which the
// login is lost. The row starts with LoginNeeded 0 and no problem, whatever the passed login holds
// in those two fields.
void Save(db::Connection& con, const StoredLogin& login, const std::string& refreshToken) {
    db::Transaction tx(con);
    {
        db::Command del(con, "DELETE FROM " + TableName() + " WHERE CharacterID = ?;");
        BindID(del, login.characterID);
        del.Execute();
    }
    db::Command ins(con, "INSERT INTO " + TableName() +
                             " (CharacterID, RefreshToken, Scopes, OwnerHash, LoginNeeded, "
                             "Problem) VALUES (?, ?, ?, ?, 0, NULL);");
    // The values are bound in the order of the question marks.
    BindID(ins, login.characterID);
    Bind(ins, "RefreshToken", refreshToken);
    Bind(ins, "Scopes", JoinScopes(login.scopes));
    Bind(ins, "OwnerHash", login.ownerHash);
    ins.Execute();
    tx.Commit();
}

void ReplaceRefreshToken(db::Connection& con, int64_t characterID,
                         const std::string& refreshToken) {
    db::Transaction tx(con);
    db::Command cmd(con, "UPDATE " + TableName() + " SET RefreshToken = ? WHERE CharacterID = ?;");
    Bind(cmd, "RefreshToken", refreshToken);
    BindID(cmd, characterID);
    cmd.Execute();
    tx.Commit();
}

// Setting the column to itself changes no data but still makes the database take a write, which is
// what shows a lock held elsewhere.
void CheckWritable(db::Connection& con, int64_t characterID) {
    db::Transaction tx(con);
    db::Command cmd(con, "UPDATE " + TableName() +
                             " SET RefreshToken = RefreshToken WHERE CharacterID = ?;");
    BindID(cmd, characterID);
    cmd.Execute();
    tx.Commit();
}

// Opens no transaction of its own; the count of deleted rows tells whether a login was there.
bool Remove(db::Connection& con, int64_t characterID) {
    db::Command cmd(con, "DELETE FROM " + TableName() + " WHERE CharacterID = ?;");
    BindID(cmd, characterID);
    return cmd.Execute() > 0;
}

// Only the flag and the reason change: token, scopes and owner hash stay until Save replaces the
// row.
void MarkLoginNeeded(db::Connection& con, int64_t characterID, const std::string& problem) {
    db::Transaction tx(con);
    db::Command cmd(con, "UPDATE " + TableName() +
                             " SET LoginNeeded = 1, Problem = ? WHERE CharacterID = ?;");
    Bind(cmd, "Problem", problem);
    BindID(cmd, characterID);
    cmd.Execute();
    tx.Commit();
}

std::string JoinScopes(const std::vector<std::string>& scopes) {
    std::string out;
    for (const std::string& s : scopes)
        out += (out.empty() ? "" : " ") + s;
    return out;
}

// Reading by words skips runs of blanks, so "a  b " gives a and b, and an empty text gives no
// scopes. What JoinScopes wrote comes back the same as long as no scope is empty or contains a
// blank.
std::vector<std::string> SplitScopes(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string s; in >> s;)
        out.push_back(s);
    return out;
}

} // namespace esi::logins
