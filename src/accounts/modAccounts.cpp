/*
 * Picks the accounts and characters that start-up works with and describes characters for the log.
 * The functions keep no state of their own: they query through the connection given, or the
 * character's own, and return a result or fill the caller's records.
 */
#include "accounts/modAccounts.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEAPIKeys.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

std::unique_ptr<cEVEAPIKey> GetAPIKeyForChar(const cEVEChar& chr) {
    Log().Trace("modApp:GetAPIKeyForChar->", chr.EVECharName());
    auto key = std::make_unique<cEVEAPIKey>(chr.Connection());
    if (!key->Load(chr.APIKeyID())) return nullptr;
    return key;
}

std::string DefaultUpdateCharsText(db::Connection& con) {
    cEVEChars chars(con);
    if (!chars.GetEVEChars("", "")) return "";
    std::string text;
    for (const cEVEChar& c : chars.Collection()) {
        // An API key or an ESI login is enough to qualify, but a virtual character is left out
        // even with one.
        if (c.IsVirtual() || !(c.HasAPIKey() || c.HasEsiLogin())) continue;
        if (!text.empty()) text += "|";
        // Row ids 4 and 9 give "4,3|9,3"; the separator goes in before every entry except the
        // first.
        text += std::to_string(c.ID()) + ",3";
    }
    return text;
}

void LoadDefaultAccount(db::Connection& con, cEVEAPIKey& currentKey, cEVEChar& currentChar) {
    cEVEAPIKeys keys(con);
    if (!keys.GetEVEAPIKeys("WHERE DefaultAccount = 1", "")) return;
    // Loads by row id into the caller's record. If several keys carry the flag, the last in the
    // collection stays current.
    for (const cEVEAPIKey& k : keys.Collection())
        if (k.DefaultAccount()) currentKey.Load(k.ID());
    // Without a default key there is no user id to search characters by, so currentChar is left as
    // it was.
    if (!currentKey.DefaultAccount()) return;
    cEVEChars chars(con);
    if (!chars.GetEVEChars("WHERE EVEUserID = " + std::to_string(currentKey.EVEuserID()), ""))
        return;
    for (const cEVEChar& c : chars.Collection()) {
        // The first flagged character wins and ends the search.
        if (c.DefaultChar()) {
            currentChar.Load(c.ID());
            return;
        }
    }
}

std::string CharInfoText(const cEVEChar& chr) {
    const std::string crlf = "\r\n";
    return "Char Info" + crlf + "CharName: " + chr.EVECharName() + crlf +
           "CharacterID: " + std::to_string(chr.EVEcharID()) + crlf +
           "EVEUserID: " + std::to_string(chr.EVEuserID()) + ", " + chr.UserIDListEnclosed() +
           crlf + "CorpID: " + std::to_string(chr.EVECorpID()) + crlf +
           "CorpName: " + chr.EVECorpName();
}

void LogCharInfo(const cEVEChars& chars) {
    for (const cEVEChar& c : chars.Collection())
        Log().WriteLog(logevent::InfoMsg, CharInfoText(c));
}
