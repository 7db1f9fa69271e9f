// Operations on the whole member tracking list: the name behind a member's
// character id (corporation market orders are named with it), the import of
// a corporation's list from the game API, and deletes by corporation,
// importing character or account.
#pragma once

#include "accounts/ListImportResult.h"
#include "platform/Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class cEVEAPIKey;
class cEVEChar;

using MemberListResult = ListImportResult;

namespace esi {
class Session;
}

// One member as a list gives it.
struct ListedMember {
    int32_t characterID = 0;
    std::string name;
    int32_t roles = 0, grantableRoles = 0;
};

class cEVEMembers {
public:
    // apiBaseURL: as for cEVEChars; without one the configured "EVEApiBaseURL".
    explicit cEVEMembers(db::Connection& con, std::optional<std::string> apiBaseURL = std::nullopt)
        : con_(&con), apiBaseURL_(std::move(apiBaseURL)) {}

    // The member's name; empty when the member does not load.
    std::string GetCharacterNameByID(int32_t characterID);

    // Fetches "/corp/MemberTracking.xml.aspx" with the key's corporation pair
    // through the XML cache and stores it with ImportMemberList.
    MemberListResult ImportMemberTracking(const cEVEAPIKey& key, const cEVEChar& chr);
    // Stores each listed member (characterID, name; roles when the row gives
    // them) under the character's corporation, account and id, with
    // DateImported = now, in one transaction.
    MemberListResult ImportMemberList(const cEVEChar& chr, const std::string& xml);

    // The corporation's member list from ESI for a character added by an EVE
    // login: the ids with their names (looked up in batches), stored as
    // ImportMemberList stores them (ESI gives no roles: 0).
    MemberListResult ImportMembersESI(esi::Session& session, const cEVEChar& chr);

    bool DeleteByCorpID(int32_t corpID);
    bool DeleteByEVECharacterID(int32_t eveCharacterID);
    bool DeleteByEVEUserID(int32_t eveUserID);

    std::string APIBaseURL() const;

private:
    // Inserts or updates the members in one transaction; false when one could
    // not be stored (logged), after which nothing of it stays.
    bool StoreMembers(const cEVEChar& chr, const std::vector<ListedMember>& listed,
                      MemberListResult& result);
    bool DeleteWhere(const std::string& column, int32_t value, const std::string& traceName);

    db::Connection* con_;
    std::optional<std::string> apiBaseURL_;
};
