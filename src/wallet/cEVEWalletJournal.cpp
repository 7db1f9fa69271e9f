#include "wallet/cEVEWalletJournal.h"

#include "accounts/cEVERefTypes.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"
#include "wallet/WalletSupport.h"

namespace {
constexpr const char* kLoadTrace = "cEVEWalletJournal:Load->";
constexpr const char* kSaveTrace = "cEVEWalletJournal:Save->";
constexpr const char* kDeleteTrace = "cEVEWalletJournal:Delete->";
} // namespace

std::string cEVEWalletJournal::TableName() {
    static const std::string table = schema::Table("tWalletJournal");
    return table;
}

bool cEVEWalletJournal::Load(int32_t id, bool loadAll) {
    Log().Trace(kLoadTrace, id, loadAll);
    if (id == -1) id = ID;
    ID = id;
    return record::LoadByID(*con_, TableName(), id, kLoadTrace, [&](const db::Recordset& row) {
        ID = row.Field("ID").ToLong();
        if (!loadAll) return;
        journalDateTimeStr = record::Text(row, "journalDateTimeStr");
        journalDateTime = record::Date(row, "journalDateTime");
        refID = row.Field("refID").ToMoney();
        refIDUnique = record::Text(row, "refIDUnique");
        refTypeID = row.Field("refTypeID").ToLong();
        ownerName1 = record::Text(row, "ownerName1");
        ownerID1 = row.Field("ownerID1").ToLong();
        ownerName2 = record::Text(row, "ownerName2");
        ownerID2 = row.Field("ownerID2").ToLong();
        argName1 = record::Text(row, "argName1");
        argID1 = row.Field("argID1").ToInt64();
        amount = row.Field("amount").ToMoney();
        balance = row.Field("balance").ToMoney();
        reason = record::Text(row, "reason");
        DateImported = record::Date(row, "DateImported");
        EVEUserID = row.Field("EVEUserID").ToLong();
        CharOrCorp = row.Field("CharOrCorp").ToLong();
        characterID = row.Field("characterID").ToLong();
        characterName = record::Text(row, "characterName");
        WalletID = row.Field("WalletID").ToLong();
        corpID = row.Field("corpID").ToLong();
        corpName = record::Text(row, "corpName");
        HexID = record::Text(row, "HexID");
    });
}

bool cEVEWalletJournal::Save(bool isNew) {
    Log().Trace(kSaveTrace, isNew);
    if (characterID == 0)
        Log().WriteLog(logevent::InfoMsg, "characterID = 0, journal ID: " + refID.ToString() +
                                              ", " + refIDUnique +
                                              "\r\nEVEUserID: " + std::to_string(EVEUserID));
    using db::DataType;
    record::Columns columns{
        {"journalDateTimeStr", DataType::BSTR, Variant(journalDateTimeStr)},
        {"journalDateTime", DataType::Date, Variant(journalDateTime)},
        {"refID", DataType::Decimal, Variant(refID)},
        {"refIDUnique", DataType::BSTR, Variant(refIDUnique)},
        {"refTypeID", DataType::Integer, Variant(refTypeID)},
        {"ownerName1", DataType::BSTR, Variant(ownerName1)},
        {"ownerID1", DataType::Integer, Variant(ownerID1)},
        {"ownerName2", DataType::BSTR, Variant(ownerName2)},
        {"ownerID2", DataType::Integer, Variant(ownerID2)},
        {"argName1", DataType::BSTR, Variant(argName1)},
        {"argID1", DataType::BigInt, Variant(argID1)},
        {"amount", DataType::Currency, Variant(amount)},
        {"balance", DataType::Currency, Variant(balance)},
        {"reason", DataType::BSTR, Variant(reason)},
        {"DateImported", DataType::Date, Variant(DateImported)},
        {"EVEUserID", DataType::Integer, Variant(EVEUserID)},
        {"CharOrCorp", DataType::Integer, Variant(CharOrCorp)},
        {"characterID", DataType::Integer, Variant(characterID)},
        {"characterName", DataType::BSTR, Variant(characterName)},
        {"WalletID", DataType::Integer, Variant(WalletID)},
        {"corpID", DataType::Integer, Variant(corpID)},
        {"corpName", DataType::BSTR, Variant(corpName)},
        {"HexID", DataType::BSTR, Variant(HexID)},
    };
    // one text for every insert of the run
    static const std::string insertText = record::InsertText(TableName(), columns);
    return walletsupport::SaveImportedRow(*con_, TableName(), isNew, std::move(columns), ID,
                                          kSaveTrace, insertText, refusedAsDuplicate_);
}

bool cEVEWalletJournal::Delete(int32_t& id) {
    Log().Trace(kDeleteTrace, id);
    if (id == -1) id = ID;
    return record::DeleteByID(*con_, TableName(), id, kDeleteTrace);
}

std::string cEVEWalletJournal::RefTypeName() const {
    return cEVERefTypes(*con_, std::string()).GetRefNameByID(refTypeID);
}
