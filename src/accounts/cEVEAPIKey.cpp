#include "accounts/cEVEAPIKey.h"

#include "accounts/AccountSupport.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

std::string cEVEAPIKey::TableName() {
    return schema::Table("tEVEAPIKeys");
}

bool cEVEAPIKey::Load(int32_t id) {
    Log().Trace("cEVEAPIKey:Load->", id);
    if (id == -1) id = id_;
    id_ = id;
    return LoadWhere(record::LoadText(TableName(), id), "cEVEAPIKey:Load->");
}

bool cEVEAPIKey::LoadByEVEUserID(int32_t userID) {
    Log().Trace("cEVEAPIKey:LoadByEVEUserID->", userID);
    if (userID == -1) userID = eveUserID_;
    eveUserID_ = userID;
    return LoadWhere("SELECT * FROM " + TableName() +
                         " WHERE EVEuserID = " + std::to_string(userID) + ";",
                     "cEVEAPIKey:LoadByEVEUserID->");
}

bool cEVEAPIKey::LoadWhere(const std::string& sql, const std::string& traceName) {
    uint8_t defaultAccount = 0;
    const bool found = record::LoadFirstRow(*con_, sql, traceName, [&](const db::Recordset& rs) {
        id_ = rs["ID"].ToLong();
        eveUserID_ = rs["EVEuserID"].ToLong();
        eveApiKeyFull_ = record::Text(rs, "EVEapiKeyFull");
        defaultAccount = rs["DefaultAccount"].ToByte();
        accountName_ = record::Text(rs, "AccountName");
        vCodeChar_ = record::Text(rs, "vCodeChar");
        keyIDChar_ = rs["keyIDChar"].ToLong();
        vCodeCorp_ = record::Text(rs, "vCodeCorp");
        keyIDCorp_ = rs["keyIDCorp"].ToLong();
    });
    // Through the property: a set flag clears every other row. Only once the
    // row's cursor is closed: a write while a read of the same connection is
    // open cannot wait for another program's lock and fails at once.
    if (found) SetDefaultAccount(defaultAccount);
    return found;
}

void cEVEAPIKey::SetDefaultAccount(uint8_t v) {
    defaultAccount_ = v;
    if (v != 0) UnsetDefaultAccount();
}

void cEVEAPIKey::UnsetDefaultAccount() {
    Log().Trace("cEVEAPIKey:UnsetDefaultAccount->");
    accounts::ExecuteQuietly(*con_,
                             "UPDATE " + TableName() + " SET DefaultAccount = ? WHERE ID <> ?;",
                             {{"DefaultAccount", db::DataType::TinyInt, Variant(uint8_t{0})},
                              {"ID", db::DataType::Integer, Variant(id_)}},
                             "cEVEAPIKey:UnsetDefaultAccount->");
}

bool cEVEAPIKey::Save(bool insert) {
    Log().Trace("cEVEAPIKey:Save->", insert);
    // the statement holds only "?" marks, so the log never sees a vCode
    const record::Columns columns = {
        {"EVEuserID", db::DataType::Integer, Variant(eveUserID_)},
        {"EVEapiKeyFull", db::DataType::BSTR, Variant(eveApiKeyFull_)},
        {"DefaultAccount", db::DataType::TinyInt, Variant(defaultAccount_)},
        {"AccountName", db::DataType::BSTR, Variant(accountName_)},
        {"vCodeChar", db::DataType::BSTR, Variant(vCodeChar_)},
        {"keyIDChar", db::DataType::Integer, Variant(keyIDChar_)},
        {"vCodeCorp", db::DataType::BSTR, Variant(vCodeCorp_)},
        {"keyIDCorp", db::DataType::Integer, Variant(keyIDCorp_)},
    };
    return record::Save(*con_, TableName(), insert, columns, id_, "cEVEAPIKey:Save->");
}

std::string cEVEAPIKey::CharKeyParams() const {
    return "keyID=" + std::to_string(keyIDChar_) + "&vCode=" + vCodeChar_;
}

std::string cEVEAPIKey::CorpKeyParams() const {
    return "keyID=" + std::to_string(keyIDCorp_) + "&vCode=" + vCodeCorp_;
}
