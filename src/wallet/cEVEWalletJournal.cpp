/*
 * Maps a journal entry onto its table row and back. Load, PrepareInsert and Save share the one
 * column binding below, so a column added to the table has to be added there too. An import calls
 * PrepareInsert once and passes the result to each Save, while a single save can go without it. A
 * Save that gives false leaves in refusedAsDuplicate_ whether the row was merely stored already,
 * so it is read before the next Save.
 */
#include "wallet/cEVEWalletJournal.h"

#include "accounts/cEVERefTypes.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/Tables.h"
#include "shell/cAppLog.h"
#include "wallet/WalletSupport.h"

namespace {
constexpr const char* kLoadTrace = "cEVEWalletJournal:Load->";
constexpr const char* kSaveTrace = "cEVEWalletJournal:Save->";
constexpr const char* kDeleteTrace = "cEVEWalletJournal:Delete->";

using J = cEVEWalletJournal;
// The members are listed without column names, so their order has to follow the table definition.
// ID is not among them: Save hands it over separately.
constexpr auto kColumns =
    record::Bind<J, &J::journalDateTimeStr, &J::journalDateTime, &J::refID, &J::refIDUnique,
                 &J::refTypeID, &J::ownerName1, &J::ownerID1, &J::ownerName2, &J::ownerID2,
                 &J::argName1, &J::argID1, &J::amount, &J::balance, &J::reason, &J::DateImported,
                 &J::EVEUserID, &J::CharOrCorp, &J::characterID, &J::characterName, &J::WalletID,
                 &J::corpID, &J::corpName, &J::HexID>(tables::kWalletJournal);
} // namespace

std::string cEVEWalletJournal::TableName() {
    static const std::string table = record::TableName(tables::kWalletJournal);
    return table;
}

bool cEVEWalletJournal::Load(int32_t id, bool loadAll) {
    Log().Trace(kLoadTrace, id, loadAll);
    return record::LoadRecord(*con_, TableName(), kColumns, *this, id, loadAll, kLoadTrace);
}

record::PreparedInsert cEVEWalletJournal::PrepareInsert(db::Connection& con) {
    return record::PrepareInsert(con, kColumns);
}

bool cEVEWalletJournal::Save(bool isNew, record::PreparedInsert* insert) {
    Log().Trace(kSaveTrace, isNew);
    // A missing character is only logged; the row is still saved.
    if (characterID == 0)
        Log().WriteLog(logevent::InfoMsg, "characterID = 0, journal ID: " + refID.ToString() +
                                              ", " + refIDUnique +
                                              "\r\nEVEUserID: " + std::to_string(EVEUserID));
    return walletsupport::SaveImportedRow(*con_, kColumns, *this, isNew, ID, kSaveTrace,
                                          refusedAsDuplicate_, insert);
}

bool cEVEWalletJournal::Delete(int32_t& id) {
    Log().Trace(kDeleteTrace, id);
    // id is the caller's variable, so after a call with -1 it holds the ID that was used.
    if (id == -1) id = ID;
    return record::DeleteByID(*con_, TableName(), id, kDeleteTrace);
}

std::string cEVEWalletJournal::RefTypeName() const {
    return cEVERefTypes(*con_, std::string()).GetRefNameByID(refTypeID);
}
