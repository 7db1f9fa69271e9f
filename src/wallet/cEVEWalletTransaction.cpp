#include "wallet/cEVEWalletTransaction.h"

#include "accounts/cObjectDescription.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"
#include "staticdata/ImportLookups.h"
#include "staticdata/cEVEItemUtil.h"
#include "staticdata/cEVEStationUtil.h"
#include "wallet/WalletSupport.h"

#include <tuple>

namespace {
constexpr const char* kLoadTrace = "cEVEWalletTransaction:Load->";
constexpr const char* kSaveTrace = "cEVEWalletTransaction:Save->";
constexpr const char* kDeleteTrace = "cEVEWalletTransaction:Delete->";
constexpr const char* kSetIgnoreTrace = "cEVEWalletTransaction:SetIgnore->";
constexpr const char* kSetIgnoreAllTrace = "cEVEWalletTransaction:SetIgnoreAll->";
} // namespace

std::string cEVEWalletTransaction::TableName() {
    static const std::string table = schema::Table("tWalletTransactions");
    return table;
}

bool cEVEWalletTransaction::Load(int32_t id, bool loadAll) {
    Log().Trace(kLoadTrace, id, loadAll);
    if (id == -1) id = ID;
    ID = id;
    return record::LoadByID(*con_, TableName(), id, kLoadTrace, [&](const db::Recordset& row) {
        ID = row.Field("ID").ToLong();
        if (!loadAll) return;
        TransactionDateTimeStr = record::Text(row, "TransactionDateTimeStr");
        TransactionDateTime = record::Date(row, "TransactionDateTime");
        // a Null in a numeric column is a run-time error, as it is for the record
        TransactionID = row.Field("TransactionID").ToMoney();
        Quantity = row.Field("Quantity").ToLong();
        TypeID = row.Field("TypeID").ToLong();
        groupID = row.Field("groupID").ToLong();
        marketGroupID = row.Field("marketGroupID").ToLong();
        price_ = row.Field("Price").ToMoney();
        ClientID = row.Field("ClientID").ToLong();
        ClientName = record::Text(row, "ClientName");
        CharacterID = row.Field("CharacterID").ToLong();
        CharacterName = record::Text(row, "CharacterName");
        StationID = row.Field("StationID").ToInt64();
        solarSystemID = row.Field("solarSystemID").ToLong();
        regionID = row.Field("regionID").ToLong();
        TransactionType = row.Field("TransactionType").ToByte();
        TransactionFor = row.Field("TransactionFor").ToByte();
        DateImported = record::Date(row, "DateImported");
        EVEUserID = row.Field("EVEUserID").ToLong();
        WalletID = row.Field("WalletID").ToLong();
        CharOrCorp = row.Field("CharOrCorp").ToLong();
        corpID = row.Field("corpID").ToLong();
        corpName = record::Text(row, "corpName");
        HexID = record::Text(row, "HexID");
        WTIgnore = row.Field("WTIgnore").ToLong();
    });
}

bool cEVEWalletTransaction::Save(bool isNew) {
    Log().Trace(kSaveTrace, isNew);
    ImportLookups own(*con_);
    ImportLookups& lookups = lookups_ ? *lookups_ : own;
    std::tie(solarSystemID, regionID) = lookups.StationPlace(StationID);
    groupID = lookups.TypeGroup(TypeID);
    marketGroupID = lookups.TypeMarketGroup(TypeID);
    DateImported = platform::Now();

    using db::DataType;
    record::Columns columns{
        {"TransactionDateTimeStr", DataType::BSTR, Variant(TransactionDateTimeStr)},
        {"TransactionDateTime", DataType::Date, Variant(TransactionDateTime)},
        {"TransactionID", DataType::Decimal, Variant(TransactionID)},
        {"Quantity", DataType::Integer, Variant(Quantity)},
        {"TypeID", DataType::Integer, Variant(TypeID)},
        {"groupID", DataType::Integer, Variant(groupID)},
        {"marketGroupID", DataType::Integer, Variant(marketGroupID)},
        {"Price", DataType::Currency, Variant(AbsolutePrice())},
        {"ClientID", DataType::Integer, Variant(ClientID)},
        {"ClientName", DataType::BSTR, Variant(ClientName)},
        {"CharacterID", DataType::Integer, Variant(CharacterID)},
        {"CharacterName", DataType::BSTR, Variant(CharacterName)},
        {"StationID", DataType::BigInt, Variant(StationID)},
        {"solarSystemID", DataType::Integer, Variant(solarSystemID)},
        {"regionID", DataType::Integer, Variant(regionID)},
        {"TransactionType", DataType::TinyInt, Variant(TransactionType)},
        {"TransactionFor", DataType::TinyInt, Variant(TransactionFor)},
        {"DateImported", DataType::Date, Variant(DateImported)},
        {"EVEUserID", DataType::Integer, Variant(EVEUserID)},
        {"WalletID", DataType::Integer, Variant(WalletID)},
        {"CharOrCorp", DataType::Integer, Variant(CharOrCorp)},
        {"corpID", DataType::Integer, Variant(corpID)},
        {"corpName", DataType::BSTR, Variant(corpName)},
        {"HexID", DataType::BSTR, Variant(HexID)},
    };
    // one text for every insert of the run
    static const std::string insertText = record::InsertText(TableName(), columns);
    return walletsupport::SaveImportedRow(*con_, TableName(), isNew, std::move(columns), ID,
                                          kSaveTrace, insertText, refusedAsDuplicate_);
}

bool cEVEWalletTransaction::Delete(int32_t& id) {
    Log().Trace(kDeleteTrace, id);
    if (id == -1) id = ID;
    return record::DeleteByID(*con_, TableName(), id, kDeleteTrace);
}

bool cEVEWalletTransaction::SetIgnore(int32_t& id, int32_t ignoreValue) {
    Log().Trace(kSetIgnoreTrace, id, ignoreValue);
    try {
        if (id == -1) id = ID;
        if (!Load(id, true)) return false;
        con_->Execute("UPDATE " + TableName() + " SET WTIgnore = " + std::to_string(ignoreValue) +
                      " WHERE ID = " + std::to_string(id) + ";");
        WTIgnore = ignoreValue;
        return true;
    } catch (const std::exception& e) {
        Log().LogError(kSetIgnoreTrace, e);
        return false;
    }
}

bool cEVEWalletTransaction::SetIgnoreAll(int32_t ignoreValue) {
    Log().Trace(kSetIgnoreAllTrace, ignoreValue);
    try {
        con_->Execute("UPDATE " + TableName() + " SET WTIgnore = " + std::to_string(ignoreValue) +
                      ";");
        return true;
    } catch (const std::exception& e) {
        Log().LogError(kSetIgnoreAllTrace, e);
        return false;
    }
}

std::string cEVEWalletTransaction::TransactionTypeDesc() const {
    return cObjectDescription(*con_).GetDescFromID(TransactionType, 2);
}

std::string cEVEWalletTransaction::TransactionForDesc() const {
    return cObjectDescription(*con_).GetDescFromID(TransactionFor, 3);
}

std::string cEVEWalletTransaction::StationName() const {
    return cEVEStationUtil(*con_).GetStationNameByID(StationID);
}

std::string cEVEWalletTransaction::TypeName() const {
    return cEVEItemUtil(*con_).GetItemNameByID(TypeID);
}
