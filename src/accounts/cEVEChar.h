// One character of the character table: a real game character of an account,
// or a virtual one that stands for a group of real characters. Carries the
// account's key row id, the HexID every imported row is stamped with, and the
// ID lists of the real characters behind it.
#pragma once

#include "platform/Database.h"
#include "shell/KeyedCollection.h"

#include <cstdint>
#include <string>

class cEVEChar {
public:
    explicit cEVEChar(db::Connection& con) : con_(&con) {}
    cEVEChar(cEVEChar&&) = default;
    cEVEChar& operator=(cEVEChar&&) = default;

    // "qbnav_tEVEChar", "qbnav_tRealToVirtChar"
    static std::string TableName();
    static std::string RealToVirtualTableName();

    // The row with that ID (-1: the ID held), the account's key row id and, for
    // a virtual character, its real characters and ID lists. False when the row
    // is missing, cannot be read or its account has neither a key row nor
    // the character a stored login (APIKeyID() is 0 for a login alone).
    bool Load(int32_t id = -1);
    // The row with that game character id and its key row id; no virtual
    // expansion, no ID lists.
    bool LoadByCharID(int32_t eveCharID);
    // Clears DefaultChar on the other characters of the same account.
    void UnsetDefaultChar();
    // True when a key row with the character's account number exists.
    bool HasAPIKey() const;
    // True when the character was added with the game's login (it may have a
    // key as well).
    bool HasEsiLogin() const;

    // "CHAR" + EVEcharID, the key in collections.
    std::string Key() const { return "CHAR" + std::to_string(eveCharID_); }
    // Upper-case hexadecimal EVEuserID followed by that of EVEcharID, no
    // leading zeros (a negative value as its eight-digit two's complement).
    std::string HexID() const;
    static std::string Hex(int32_t value);

    // Comma-separated game ids of the real characters of a virtual character,
    // else the character's own; UserIDList the matching account numbers.
    const std::string& CharIDList() const { return charIDList_; }
    const std::string& UserIDList() const { return userIDList_; }
    // The same enclosed in "(" and ")", ready for an SQL IN clause.
    std::string CharIDListEnclosed() const { return "(" + charIDList_ + ")"; }
    std::string UserIDListEnclosed() const { return "(" + userIDList_ + ")"; }
    // A virtual character's real characters that loaded, keyed by Key().
    const KeyedCollection<cEVEChar>& RealChars() const { return realChars_; }

    int32_t ID() const { return id_; }
    void SetID(int32_t v) { id_ = v; }
    int32_t EVEuserID() const { return eveUserID_; }
    void SetEVEuserID(int32_t v) { eveUserID_ = v; }
    const std::string& EVECharName() const { return eveCharName_; }
    void SetEVECharName(std::string v) { eveCharName_ = std::move(v); }
    int32_t EVEcharID() const { return eveCharID_; }
    void SetEVEcharID(int32_t v) { eveCharID_ = v; }
    bool DefaultChar() const { return defaultChar_ != 0; }
    // A non-zero value clears the flag on the account's other characters at once.
    void SetDefaultChar(uint8_t v);
    const std::string& EVECorpName() const { return eveCorpName_; }
    void SetEVECorpName(std::string v) { eveCorpName_ = std::move(v); }
    int32_t EVECorpID() const { return eveCorpID_; }
    void SetEVECorpID(int32_t v) { eveCorpID_ = v; }
    int16_t SLAccounting() const { return slAccounting_; }
    void SetSLAccounting(int16_t v) { slAccounting_ = v; }
    int16_t SLBrokerRelations() const { return slBrokerRelations_; }
    void SetSLBrokerRelations(int16_t v) { slBrokerRelations_ = v; }
    int16_t SLMarginTrading() const { return slMarginTrading_; }
    void SetSLMarginTrading(int16_t v) { slMarginTrading_ = v; }
    bool IsVirtual() const { return isVirtual_ != 0; }
    void SetIsVirtual(uint8_t v) { isVirtual_ = v; }
    int32_t APIKeyID() const { return apiKeyID_; }

    db::Connection& Connection() const { return *con_; }

private:
    bool LoadRow(const std::string& sql, const std::string& traceName, bool readID);
    bool LoadAPIKeyID();
    void LoadRealChars();

    db::Connection* con_;
    int32_t id_ = 0;
    int32_t eveUserID_ = 0;
    std::string eveCharName_;
    int32_t eveCharID_ = 0;
    uint8_t defaultChar_ = 0;
    std::string eveCorpName_;
    int32_t eveCorpID_ = 0;
    int16_t slAccounting_ = 0, slBrokerRelations_ = 0, slMarginTrading_ = 0;
    uint8_t isVirtual_ = 0;
    int32_t apiKeyID_ = 0;
    std::string charIDList_, userIDList_;
    KeyedCollection<cEVEChar> realChars_;
};
