/*
 * Maps a wallet transaction onto its table row and completes it from static data while saving.
 * Save first fills in the place and the groups, then writes through the column binding that Load
 * also uses. An import sets shared lookups with UseLookups and passes one prepared insert to each
 * Save; without them a save works on its own. The ignore flag has its own UPDATE statements, so
 * changing it does not run the lookups or renew the import date.
 */
#include "wallet/cEVEWalletTransaction.h"

#include "accounts/cObjectDescription.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/Tables.h"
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

// The price is saved as its absolute value and read back as it is stored.
using T = cEVEWalletTransaction;
// The members follow the order of the table's columns. The sign of the price is not stored: a buy
// set to -12.5 is written as 12.5, and after loading Price() gives -12.5 again because
// TransactionType is not 1. Statements that read the price column therefore see no direction.
constexpr auto kColumns =
    record::Bind<T, &T::TransactionDateTimeStr, &T::TransactionDateTime, &T::TransactionID,
                 &T::Quantity, &T::TypeID, &T::groupID, &T::marketGroupID,
                 record::Via<&T::AbsolutePrice, &T::SetPrice>{}, &T::ClientID, &T::ClientName,
                 &T::CharacterID, &T::CharacterName, &T::StationID, &T::solarSystemID, &T::regionID,
                 &T::TransactionType, &T::TransactionFor, &T::DateImported, &T::EVEUserID,
                 &T::WalletID, &T::CharOrCorp, &T::corpID, &T::corpName, &T::HexID, &T::WTIgnore>(
        tables::kWalletTransactions);
} // namespace

std::string cEVEWalletTransaction::TableName() {
    static const std::string table = record::TableName(tables::kWalletTransactions);
    return table;
}

bool cEVEWalletTransaction::Load(int32_t id, bool loadAll) {
    Log().Trace(kLoadTrace, id, loadAll);
    return record::LoadRecord(*con_, TableName(), kColumns, *this, id, loadAll, kLoadTrace);
}

record::PreparedInsert cEVEWalletTransaction::PrepareInsert(db::Connection& con) {
    return record::PrepareInsert(con, kColumns);
}

bool cEVEWalletTransaction::Save(bool isNew, record::PreparedInsert* insert) {
    Log().Trace(kSaveTrace, isNew);
    ImportLookups own(*con_);
    // The shared lookups are not owned and must outlive the save. The local object takes their
    // place when none were set.
    ImportLookups& lookups = lookups_ ? *lookups_ : own;
    // These three steps overwrite what the caller put in the fields, so StationID and TypeID have
    // to be set before Save.
    std::tie(solarSystemID, regionID) = lookups.StationPlace(StationID);
    groupID = lookups.TypeGroup(TypeID);
    marketGroupID = lookups.TypeMarketGroup(TypeID);
    // Set for updates too, so it tells when the row was last saved.
    DateImported = platform::Now();

    return walletsupport::SaveImportedRow(*con_, kColumns, *this, isNew, ID, kSaveTrace,
                                          refusedAsDuplicate_, insert);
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
        // Confirms that the row exists, since an UPDATE matching no row would not fail. It also
        // loads the row into this object, replacing field values not yet saved.
        if (!Load(id, true)) return false;
        con_->Execute("UPDATE " + TableName() + " SET WTIgnore = " + std::to_string(ignoreValue) +
                      " WHERE ID = " + std::to_string(id) + ";");
        // Changed only after the statement succeeded, so a failed update leaves the loaded value.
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
        // There is no WHERE: rows of all characters and wallets are changed. The WTIgnore held in
        // this object is not touched.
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
