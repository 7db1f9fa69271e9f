// One stored wallet journal entry (a change of a personal or corporation
// wallet with its reference type, amount and resulting balance).
#pragma once

#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Money.h"
#include "shell/RecordPattern.h"

#include <cstdint>
#include <string>

class cEVEWalletJournal {
public:
    explicit cEVEWalletJournal(db::Connection& con) : con_(&con) {}

    // "qbnav_tWalletJournal"
    static std::string TableName();

    // The row with that ID (-1: the ID held); with loadAll every column.
    // No row: false, nothing logged.
    bool Load(int32_t id = -1, bool loadAll = true);
    // The insert of this kind's rows, prepared once for an import's saves.
    static record::PreparedInsert PrepareInsert(db::Connection& con);
    // Insert (the new ID read back; through insert when given) or update of the row with the held
    // ID.
    bool Save(bool isNew, record::PreparedInsert* insert = nullptr);
    bool Delete(int32_t& id);
    // After a Save that gave false: the insert was refused because the entry
    // is stored already (by another writer), not because it failed.
    bool RefusedAsDuplicate() const { return refusedAsDuplicate_; }

    // "WALJ" + ID, the key in collections.
    std::string Key() const { return "WALJ" + std::to_string(ID); }
    std::string RefTypeName() const;

    int32_t ID = 0;
    std::string journalDateTimeStr;
    DateTime journalDateTime;
    Money refID;
    // The entry's date and time as a time stamp followed by refID's digits.
    std::string refIDUnique;
    int32_t refTypeID = 0;
    std::string ownerName1;
    int32_t ownerID1 = 0;
    std::string ownerName2;
    int32_t ownerID2 = 0;
    std::string argName1;
    int64_t argID1 = 0; // a player structure is beyond 32 bits
    Money amount;
    Money balance;
    std::string reason;
    DateTime DateImported;
    int32_t EVEUserID = 0;
    int32_t CharOrCorp = 1;
    int32_t characterID = 0;
    std::string characterName;
    int32_t WalletID = 0;
    int32_t corpID = -1;
    std::string corpName;
    std::string HexID;

private:
    db::Connection* con_;
    bool refusedAsDuplicate_ = false;
};
