/*
 * Downloads the wallet transactions of a character or a corporation, stores the new ones in a
 * table, and answers list, count, date and delete requests against that table. The two download
 * methods differ in helper, path and query type, while ImportRows turns fetched rows into records
 * for both kinds of owner. Each row is first looked up by its unique key, then checked against the
 * import filter, and only then inserted. The read methods share IgnoreFilter, so a request sees
 * only the rows whose WTIgnore equals the value asked for.
 */
#include "wallet/cEVEWalletTransactions.h"

#include "accounts/cEVEChar.h"
#include "api/ApiCodes.h"
#include "api/RowReader.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"
#include "staticdata/ImportLookups.h"
#include "wallet/WalletPages.h"
#include "wallet/WalletSupport.h"

using walletsupport::Clause;

namespace {
constexpr const char* kCharTrace = "cEVEWalletTransactionUtil:GetWalletTransactionCharXML->";
constexpr const char* kCorpTrace = "cEVEWalletTransactionUtil:GetWalletTransactionCorpXML->";
constexpr const char* kParseTrace = "cEVEWalletTransactions:ParseXML->";
constexpr const char* kListTrace = "cEVEWalletTransactions:GetEVEWalletTransactions->";
constexpr const char* kRSTrace = "cEVEWalletTransactionsRS:GetEVEWalletTransactions->";
constexpr const char* kCountTrace = "cEVEWalletTransactions:GetEVEWalletTransactionsCount->";
constexpr const char* kDeleteTrace =
    "cEVEWalletTransactions:DeleteEVEWalletTransactionsForEVEUserID->";

// Query types of the cache: personal and corporation transactions.
constexpr int32_t kQueryChar = querytype::kCharTransactions,
                  kQueryCorp = querytype::kCorpTransactions;

// " WHERE ... AND WTIgnore = n" or " WHERE WTIgnore = n".
std::string IgnoreFilter(const std::string& where, int32_t ignoreValue) {
    // The caller's text must bring its own WHERE, because the test is joined on with AND. "WHERE
    // WalletID = 1000" with value 0 becomes " WHERE WalletID = 1000 AND WTIgnore = 0". AND binds
    // tighter than OR, so a condition with OR needs its own parentheses.
    const std::string ignore = "WTIgnore = " + std::to_string(ignoreValue);
    if (where.find_first_not_of(" \t") == std::string::npos) return " WHERE " + ignore;
    return " " + where + " AND " + ignore;
}
} // namespace

cEVEWalletTransactions::cEVEWalletTransactions(db::Connection& con, const ApiSettings& settings,
                                               int32_t importFilter)
    : WalletRecords(con, settings, ImportProgress::Kind::WalletTransactions, kParseTrace),
      importFilter_(importFilter) {}

bool cEVEWalletTransactions::GetWalletTransactionCharXML(const cEVEAPIKey* key,
                                                         const cEVEChar& chr) {
    return DownloadPersonal(kCharTrace, key, chr, "/char/WalletTransactions.xml.aspx", kQueryChar);
}

bool cEVEWalletTransactions::GetWalletTransactionCorpXML(const cEVEAPIKey* key,
                                                         const cEVEChar& chr) {
    return DownloadCorporation(kCorpTrace, key, chr, "/corp/WalletTransactions.xml.aspx",
                               kQueryCorp);
}

Money cEVEWalletTransactions::ImportRows(const cEVEChar& chr, const docimport::Rows& found,
                                         int32_t CharOrCorp, int32_t WalletID, int32_t& rows,
                                         docimport::Outcome* outcome) {
    const std::string hexID = chr.HexID();
    // Shared by all records of this call through UseLookups, so it has to outlive the row callback
    // below.
    ImportLookups lookups(con_);
    // one statement each for every row, compiled once for the connection
    walletsupport::ExistenceTest stored(
        con_,
        "SELECT COUNT(ID) AS RecCount FROM " + cEVEWalletTransaction::TableName() +
            " WHERE transactionID = ? AND CharOrCorp = ? AND TransactionType = ? ;",
        {{"transactionID", db::DataType::Decimal},
         {"CharOrCorp", db::DataType::Integer},
         {"TransactionType", db::DataType::Integer}});
    record::PreparedInsert insert = cEVEWalletTransaction::PrepareInsert(con_);
    return walletpages::ImportRows(con_, found, rows, outcome, [&](RowReader& row, long number) {
        cEVEWalletTransaction t(con_);
        t.UseLookups(&lookups);
        // A character's own rows take the owner from chr, with -1 as corpID. For a corporation
        // only the corporation comes from chr; the character is read from the row further down.
        if (CharOrCorp == ownerkind::kCharacter) {
            t.CharacterID = chr.EVEcharID();
            t.CharacterName = chr.EVECharName();
            t.CharOrCorp = 1;
            t.corpID = -1;
        } else {
            t.CharOrCorp = 2;
            t.corpID = chr.EVECorpID();
            t.corpName = chr.EVECorpName();
        }
        t.HexID = hexID;
        t.EVEUserID = chr.EVEuserID();
        t.WalletID = WalletID;
        // in the order the game lists them, so each lookup scans on from the last
        t.TransactionDateTimeStr = row.Text("transactionDateTime");
        // Parsed from the text just stored, so the record holds the date both as received and as a
        // value.
        t.TransactionDateTime = apivalues::ReadDate(t.TransactionDateTimeStr);
        t.TransactionID = row.Decimal("transactionID");
        t.Quantity = row.Long("quantity");
        t.TypeID = row.Long("typeID");
        t.SetPrice(row.Decimal("price"));
        t.ClientID = row.Long("clientID");
        t.ClientName = row.Text("clientName");
        if (CharOrCorp != 1) {
            t.CharacterID = row.Long("characterID");
            t.CharacterName = row.Text("characterName");
        }
        t.StationID = row.Id("stationID");
        // Only the exact text "buy" gives 2; any other text, such as "sell", gives 1. The value is
        // part of the unique key, so changing this mapping would make rows already stored look
        // new.
        t.TransactionType = row.View("transactionType") == "buy" ? 2 : 1;
        t.TransactionFor = row.View("transactionFor") == "corporation" ? 2 : 1;

        // the unique key (transactionID, CharOrCorp, TransactionType) tells
        // a stored row too: its insert is refused silently
        if (!stored.Found(false, {Variant(t.TransactionID), Variant(int32_t(t.CharOrCorp)),
                                  Variant(int32_t(t.TransactionType))})) {
            // Filter 1 keeps every row, 2 only those with TransactionFor 1, 3 only those with
            // TransactionFor 2, and any other value keeps none. With filter 2, a row marked
            // "corporation" has TransactionFor 2 and is skipped. A skipped row is not stored, so
            // it is tested afresh whenever it is imported again.
            const bool save = importFilter_ == 1 || (importFilter_ == 2 && t.TransactionFor == 1) ||
                              (importFilter_ == 3 && t.TransactionFor == 2);
            // a row the database refuses (other than as a duplicate) fails
            // the page, so that the next walk fetches it again
            if (save) {
                // Only a successful insert raises rowsStored_. A duplicate is reported to the
                // existence test and the callback carries on, while any other refusal throws
                // before the row is counted.
                if (t.Save(true, &insert))
                    ++rowsStored_;
                else if (t.RefusedAsDuplicate())
                    stored.Refused();
                else
                    throw docimport::WalkAborted(errnum::DbSqlError, "Tarnfetch",
                                                 "Transaction " + t.TransactionID.ToString() +
                                                     " could not be stored");
            }
        }
        // Reached for stored, filtered and already known rows alike, so progress follows the rows
        // read and not the rows saved.
        Count(countevent::kRows, static_cast<int32_t>(number));
        // The ID is returned even when nothing was saved, so what the page helper receives does
        // not depend on the filter or on duplicates.
        return t.TransactionID;
    });
}

bool cEVEWalletTransactions::GetEVEWalletTransactions(const std::string& where,
                                                      const std::string& order, bool loadAll,
                                                      int32_t ignoreValue) {
    Log().Trace(kListTrace, where, order, loadAll, ignoreValue);
    const std::string filter = IgnoreFilter(where, ignoreValue);
    // Both forms IgnoreFilter returns begin with one space, so substr(1) is valid even for an
    // empty condition and removes just that space.
    return LoadList(cEVEWalletTransaction::TableName(), filter.substr(1), order, loadAll,
                    kListTrace);
}

std::unique_ptr<db::Recordset>
cEVEWalletTransactions::GetEVEWalletTransactionsRS(const std::string& where,
                                                   const std::string& order, std::string& fieldList,
                                                   std::string& table, int32_t ignoreValue) {
    Log().Trace(kRSTrace, where, order, fieldList, table, ignoreValue);
    // Records loaded earlier are dropped before the query is opened, so they are gone even if
    // opening fails.
    items_.Clear();
    return walletsupport::OpenListRS(con_, kRSTrace, cEVEWalletTransaction::TableName(), fieldList,
                                     table, IgnoreFilter(where, ignoreValue) + Clause(order) + ";");
}

int32_t cEVEWalletTransactions::GetEVEWalletTransactionsCount(const std::string& where,
                                                              int32_t ignoreValue) {
    Log().Trace(kCountTrace, where, ignoreValue);
    // Stays 0 if the callback never runs, so a caller cannot tell a result without a row from a
    // true count of zero.
    int32_t count = 0;
    record::LoadFirstRow(con_,
                         "SELECT COUNT(ID) AS RecCount FROM " + cEVEWalletTransaction::TableName() +
                             IgnoreFilter(where, ignoreValue) + ";",
                         kCountTrace,
                         [&](const db::Recordset& rs) { count = rs.Field("RecCount").ToLong(); });
    return count;
}

DateTime cEVEWalletTransactions::GetNewestWTDate(const std::string& where, int32_t ignoreValue) {
    Log().Trace("cEVEWalletTransactions:GetNewestWTDate->", where, ignoreValue);
    // MAX over no matching rows yields one row holding NULL, not an empty result, so the value
    // goes through DateOrZero instead of a plain field read.
    return walletsupport::DateOrZero(
        con_, "SELECT MAX(TransactionDateTime) AS DateLastOrder FROM " +
                  cEVEWalletTransaction::TableName() + IgnoreFilter(where, ignoreValue) + ";");
}

DateTime cEVEWalletTransactions::GetOldestWTDate(const std::string& where, int32_t ignoreValue) {
    Log().Trace("cEVEWalletTransactions:GetOldestWTDate->", where, ignoreValue);
    // MIN picks the earliest date; the column alias is the same as in GetNewestWTDate although the
    // meaning is the opposite.
    return walletsupport::DateOrZero(
        con_, "SELECT MIN(TransactionDateTime) AS DateLastOrder FROM " +
                  cEVEWalletTransaction::TableName() + IgnoreFilter(where, ignoreValue) + ";");
}

bool cEVEWalletTransactions::DeleteEVEWalletTransactionsForEVEUserID(
    int32_t EVEUserID, const std::string& extraCondition) {
    Log().Trace(kDeleteTrace, EVEUserID, extraCondition);
    // WTIgnore is not tested here, so ignored rows are deleted as well. The extra condition
    // follows the EVEUserID test and must start with its own AND: "AND WalletID = 1000" limits the
    // delete to that wallet.
    return walletsupport::DeleteLogged(con_, kDeleteTrace,
                                       "DELETE FROM " + cEVEWalletTransaction::TableName() +
                                           " WHERE EVEUserID = " + std::to_string(EVEUserID) +
                                           Clause(extraCondition) + ";");
}
