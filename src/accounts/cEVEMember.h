// One member of a corporation's member tracking list, keyed by the member's
// game character id; read column by column, so that a missing value in a
// numeric column marks the member as not loaded.
#pragma once

#include "platform/Database.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <string>

class cEVEMember {
public:
    explicit cEVEMember(db::Connection& con) : con_(&con) {}

    // "qbnav_tCorpMemberList"
    static std::string TableName();

    // Every column of the member with that id (-1: the id held); true only
    // when all nine columns were read.
    bool Load(int32_t characterID = -1);
    // One column of the member with the held characterID: 0 characterID,
    // 1 characterName, 2 corpID, 3 corpName, 4 roles, 5 grantableRoles,
    // 6 EVEUserID, 7 EVECharacterID, 8 DateImported.
    bool LoadDetail(int column);
    bool MemberExistByCharacterID(int32_t characterID);

    int32_t characterID = 0;
    std::string characterName;
    int32_t corpID = 0;
    std::string corpName;
    int32_t EVEUserID = 0;
    int32_t EVECharacterID = 0;
    int32_t roles = 0;
    int32_t grantableRoles = 0;
    DateTime DateImported;

private:
    db::Connection* con_;
};
