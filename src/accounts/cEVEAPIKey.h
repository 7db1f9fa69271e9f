// One row of the API key table: an account of the game with its character key
// pair (for "/char/" and "/account/" requests) and its corporation key pair
// (for "/corp/" requests). At most one row is the default account.
#pragma once

#include "platform/Database.h"

#include <cstdint>
#include <string>

class cEVEAPIKey {
public:
    explicit cEVEAPIKey(db::Connection& con) : con_(&con) {}

    // "qbnav_tEVEAPIKeys"
    static std::string TableName();

    // The row with that ID (-1: the ID held). No row: false, nothing logged.
    bool Load(int32_t id = -1);
    // The first row with that account number (-1: the one held).
    bool LoadByEVEUserID(int32_t userID = -1);
    // Clears DefaultAccount on every other row.
    void UnsetDefaultAccount();
    // Insert (the new ID is read back) or update of the row with the held ID.
    bool Save(bool insert);

    // "APIK" + ID, the key in collections.
    std::string Key() const { return "APIK" + std::to_string(id_); }

    // The request body that opens every "/char/" and "/account/" request:
    // "keyID=" + keyIDChar + "&vCode=" + vCodeChar.
    std::string CharKeyParams() const;
    // The same with the corporation pair, for "/corp/" requests.
    std::string CorpKeyParams() const;

    int32_t ID() const { return id_; }
    void SetID(int32_t v) { id_ = v; }
    int32_t EVEuserID() const { return eveUserID_; }
    void SetEVEuserID(int32_t v) { eveUserID_ = v; }
    const std::string& EVEapiKeyFull() const { return eveApiKeyFull_; }
    void SetEVEapiKeyFull(std::string v) { eveApiKeyFull_ = std::move(v); }
    bool DefaultAccount() const { return defaultAccount_ != 0; }
    // A non-zero value clears the flag on every other row at once.
    void SetDefaultAccount(uint8_t v);
    const std::string& AccountName() const { return accountName_; }
    void SetAccountName(std::string v) { accountName_ = std::move(v); }
    const std::string& vCodeChar() const { return vCodeChar_; }
    void SetvCodeChar(std::string v) { vCodeChar_ = std::move(v); }
    int32_t keyIDChar() const { return keyIDChar_; }
    void SetkeyIDChar(int32_t v) { keyIDChar_ = v; }
    const std::string& vCodeCorp() const { return vCodeCorp_; }
    void SetvCodeCorp(std::string v) { vCodeCorp_ = std::move(v); }
    int32_t keyIDCorp() const { return keyIDCorp_; }
    void SetkeyIDCorp(int32_t v) { keyIDCorp_ = v; }

    db::Connection& Connection() const { return *con_; }

private:
    bool LoadWhere(const std::string& sql, const std::string& traceName);

    db::Connection* con_;
    int32_t id_ = 0;
    int32_t eveUserID_ = 0;
    std::string eveApiKeyFull_;
    uint8_t defaultAccount_ = 0;
    std::string accountName_;
    std::string vCodeChar_;
    int32_t keyIDChar_ = 0;
    std::string vCodeCorp_;
    int32_t keyIDCorp_ = 0;
};
