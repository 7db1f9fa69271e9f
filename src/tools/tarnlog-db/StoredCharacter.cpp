/*
 * Resolves a character name given on the command line to its stored IDs and names. CharacterOption
 * handles the option and its error message, and leaves the query to FindStoredCharacter.
 */
#include "StoredCharacter.h"
#include "ToolSession.h"

#include "accounts/cEVEChar.h"
#include "platform/Database.h"

#include <cstdio>

std::optional<StoredCharacter> FindStoredCharacter(db::Connection& con, const std::string& name) {
    // the name is bound, never written into the statement
    db::Command find(con, "SELECT EVEcharID, EVECorpID, EVECharName, EVECorpName FROM " +
                              cEVEChar::TableName() +
                              " WHERE EVECharName = ? ORDER BY IsVirtual, ID;");
    // The length is given in bytes, two for each char of the name, so "Ilsa" gives 8.
    find.AppendParameter("EVECharName", db::DataType::BSTR, Variant(name),
                         static_cast<long>(name.size() * 2));
    auto rs = find.ExecuteQuery();
    // Only the first row is used, so the ORDER BY decides between characters of the same name,
    // with the lowest ID breaking ties.
    if (rs->IsEOF()) return std::nullopt;
    StoredCharacter c;
    c.characterID = rs->Field("EVEcharID").IsNull() ? 0 : rs->Field("EVEcharID").ToLong();
    c.corpID = rs->Field("EVECorpID").IsNull() ? 0 : rs->Field("EVECorpID").ToLong();
    c.name = rs->Field("EVECharName").ToStringOrEmpty();
    c.corpName = rs->Field("EVECorpName").ToStringOrEmpty();
    rs->Close();
    return c;
}

bool CharacterOption(const std::string& name, bool given, ToolSession& session,
                     const std::string& command, std::optional<StoredCharacter>& character) {
    // Clearing first means a true result with an empty character says that no option was given;
    // callers must tell that apart from a character found.
    character.reset();
    if (!given) return true;
    character = FindStoredCharacter(session.Con(), name);
    if (character) return true;
    std::fprintf(stderr,
                 "tarnlog-db %s: no character named \"%s\" is stored in %s (see tarnlog-db "
                 "list)\n",
                 command.c_str(), PrintableText(name).c_str(), session.DatabaseName().c_str());
    return false;
}
