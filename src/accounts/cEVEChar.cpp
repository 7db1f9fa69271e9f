#include "accounts/cEVEChar.h"

#include "accounts/AccountSupport.h"
#include "accounts/cEVEAPIKey.h"
#include "esi/EsiLogins.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

#include <cstdio>
#include <utility>
#include <vector>

std::string cEVEChar::TableName() {
    return schema::Table("tEVEChar");
}
std::string cEVEChar::RealToVirtualTableName() {
    return schema::Table("tRealToVirtChar");
}

bool cEVEChar::Load(int32_t id) {
    static const std::string kTrace = "cEVEChar:Load->";
    Log().Trace(kTrace.c_str(), id);
    if (id == -1) id = id_;
    id_ = id;
    if (!LoadRow(record::LoadText(TableName(), id), kTrace, false)) return false;
    try {
        if (!LoadAPIKeyID()) return false;
        if (IsVirtual()) {
            LoadRealChars();
        } else {
            charIDList_ = std::to_string(eveCharID_);
            userIDList_ = std::to_string(eveUserID_);
        }
        return true;
    } catch (const std::exception& e) {
        record::LogFailure(*con_, kTrace, e, logevent::DBGetError);
        return false;
    }
}

bool cEVEChar::LoadByCharID(int32_t eveCharID) {
    static const std::string kTrace = "cEVEChar:LoadByCharID->";
    Log().Trace(kTrace.c_str(), eveCharID);
    if (!LoadRow("SELECT * FROM " + TableName() +
                     " WHERE EVEcharID = " + std::to_string(eveCharID) + ";",
                 kTrace, true))
        return false;
    try {
        return LoadAPIKeyID();
    } catch (const std::exception& e) {
        record::LogFailure(*con_, kTrace, e, logevent::DBGetError);
        return false;
    }
}

bool cEVEChar::LoadRow(const std::string& sql, const std::string& traceName, bool readID) {
    uint8_t defaultChar = 0;
    const bool found = record::LoadFirstRow(*con_, sql, traceName, [&](const db::Recordset& rs) {
        if (readID) id_ = rs["ID"].ToLong();
        eveUserID_ = rs["EVEuserID"].ToLong();
        eveCharName_ = record::Text(rs, "EVECharName");
        eveCharID_ = rs["EVEcharID"].ToLong();
        defaultChar = rs["DefaultChar"].ToByte();
        eveCorpName_ = record::Text(rs, "EVECorpName");
        eveCorpID_ = rs["EVECorpID"].ToLong();
        // columns that may be null keep the value held
        record::IfNotNull(rs, "SLAccounting", slAccounting_);
        record::IfNotNull(rs, "SLBrokerRelations", slBrokerRelations_);
        record::IfNotNull(rs, "SLMarginTrading", slMarginTrading_);
        record::IfNotNull(rs, "IsVirtual", isVirtual_);
    });
    // Through the property: a set flag clears the account's other characters,
    // with the account number just read. Only once the row's cursor is closed:
    // a write while a read of the same connection is open cannot wait for
    // another program's lock and fails at once.
    if (found) SetDefaultChar(defaultChar);
    return found;
}

bool cEVEChar::LoadAPIKeyID() {
    auto rs = con_->OpenRecordset("SELECT ID FROM " + cEVEAPIKey::TableName() +
                                  " WHERE EVEuserID = " + std::to_string(eveUserID_) + ";");
    if (rs->IsEOF()) {
        rs->Close();
        // a character whose account has no key row loads only when it was
        // added with the game's login (it has no key row: APIKeyID 0)
        apiKeyID_ = 0;
        return esi::logins::Has(*con_, eveCharID_);
    }
    apiKeyID_ = rs->Field("ID").ToLong();
    rs->Close();
    return true;
}

void cEVEChar::LoadRealChars() {
    // Built afresh on every load, so loading an object twice neither doubles
    // the lists nor meets its own real characters as duplicates.
    charIDList_.clear();
    userIDList_.clear();
    realChars_.Clear();
    std::vector<std::pair<int32_t, int32_t>> links;
    auto rs =
        con_->OpenRecordset("SELECT IDCharReal, IDEVEUserReal FROM " + RealToVirtualTableName() +
                            " WHERE IDCharVirtual = " + std::to_string(id_) + ";");
    for (; !rs->IsEOF(); rs->MoveNext())
        links.emplace_back(rs->Field("IDCharReal").ToLong(), rs->Field("IDEVEUserReal").ToLong());
    rs->Close();
    for (const auto& [charID, userID] : links) {
        if (!charIDList_.empty()) {
            charIDList_ += ",";
            userIDList_ += ",";
        }
        charIDList_ += std::to_string(charID);
        userIDList_ += std::to_string(userID);
        cEVEChar real(*con_);
        if (real.LoadByCharID(charID)) {
            std::string key = real.Key();
            realChars_.Add(std::move(real), key);
        }
    }
}

void cEVEChar::SetDefaultChar(uint8_t v) {
    defaultChar_ = v;
    if (v != 0) UnsetDefaultChar();
}

void cEVEChar::UnsetDefaultChar() {
    Log().Trace("cEVEChar:UnsetDefaultChar->");
    accounts::ExecuteQuietly(
        *con_, "UPDATE " + TableName() + " SET DefaultChar = 0 WHERE (ID <> ? AND EVEuserID = ?);",
        {{"ID", db::DataType::Integer, Variant(id_)},
         {"EVEuserID", db::DataType::Integer, Variant(eveUserID_)}},
        "cEVEChar:UnsetDefaultChar->");
}

bool cEVEChar::HasAPIKey() const {
    Log().Trace("cEVEChar:HasAPIKey->", eveUserID_);
    cEVEAPIKey key(*con_);
    return key.LoadByEVEUserID(eveUserID_);
}

bool cEVEChar::HasEsiLogin() const {
    return esi::logins::Has(*con_, eveCharID_);
}

std::string cEVEChar::Hex(int32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", static_cast<uint32_t>(value));
    return buf;
}

std::string cEVEChar::HexID() const {
    return Hex(eveUserID_) + Hex(eveCharID_);
}
