// One stored wallet transaction (a market buy or sell of a character or of a
// corporation wallet division), with the lookups that complete it on Save.
#pragma once

#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Money.h"
#include "shell/RecordPattern.h"

#include <cstdint>
#include <string>

class ImportLookups;

class cEVEWalletTransaction {
public:
    explicit cEVEWalletTransaction(db::Connection& con) : con_(&con) {}

    // "qbnav_tWalletTransactions"
    static std::string TableName();

    // The row with that ID (-1: the ID held); with loadAll every column, else
    // the ID alone. No row: false, nothing logged.
    bool Load(int32_t id = -1, bool loadAll = true);
    // The insert of this kind's rows, prepared once for an import's saves.
    static record::PreparedInsert PrepareInsert(db::Connection& con);
    // Insert (the new ID read back; through insert when given) or update of the row with the held
    // ID; group, market group, solar system and region come from the static tables first.
    bool Save(bool isNew, record::PreparedInsert* insert = nullptr);
    // After a Save that gave false: the insert was refused because the row is
    // stored already (another writer got there first), not because it failed.
    bool RefusedAsDuplicate() const { return refusedAsDuplicate_; }
    // The static data an import reads for all its rows (null: each save reads its own).
    void UseLookups(ImportLookups* lookups) { lookups_ = lookups; }
    bool Delete(int32_t& id);
    // Sets WTIgnore of the row with that ID (-1: the ID held) when it exists.
    bool SetIgnore(int32_t& id, int32_t ignoreValue);
    // Sets WTIgnore of every row.
    bool SetIgnoreAll(int32_t ignoreValue);

    // The price signed by direction: positive for a sell, negative for a buy.
    Money Price() const { return TransactionType == 1 ? AbsolutePrice() : -AbsolutePrice(); }
    // Stored unchanged; Save writes its absolute value.
    void SetPrice(Money price) { price_ = price; }
    Money AbsolutePrice() const { return price_ < Money() ? -price_ : price_; }
    // Quantity times the signed price.
    Money Total() const { return Price() * Quantity; }
    // "WALT" + ID, the key in collections.
    std::string Key() const { return "WALT" + std::to_string(ID); }
    bool Ignored() const { return WTIgnore != 0; }
    std::string TransactionTypeDesc() const;
    std::string TransactionForDesc() const;
    std::string StationName() const;
    std::string TypeName() const;

    int32_t ID = 0;
    std::string TransactionDateTimeStr;
    DateTime TransactionDateTime;
    Money TransactionID;
    int32_t Quantity = 0;
    int32_t TypeID = 0;
    int32_t groupID = 0;
    int32_t marketGroupID = 0;
    int32_t ClientID = 0;
    std::string ClientName;
    int32_t CharacterID = 0;
    std::string CharacterName;
    int64_t StationID = 0; // a station, or a player structure beyond 32 bits
    int32_t solarSystemID = 0;
    int32_t regionID = 0;
    uint8_t TransactionType = 1;
    uint8_t TransactionFor = 1;
    DateTime DateImported;
    int32_t EVEUserID = 0;
    int32_t WalletID = 0;
    int32_t CharOrCorp = 1;
    int32_t corpID = -1;
    std::string corpName;
    std::string HexID;
    int32_t WTIgnore = 0;

private:
    db::Connection* con_;
    Money price_;
    bool refusedAsDuplicate_ = false;
    ImportLookups* lookups_ = nullptr;
};
