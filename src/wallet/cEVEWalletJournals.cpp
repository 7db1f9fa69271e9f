/*
 * Turns the rows of wallet journal pages into stored entries and answers queries on the journal
 * table with one SQL statement each. The downloads run through the WalletRecords base, which also
 * holds the list of entries; ImportRows is the step particular to journals. It builds an entry
 * from each row, skips those stored already and adds the newly stored ones to that list, so pages
 * that overlap can be imported again. The queries differ in what they expect of a condition: a
 * full clause, a bare condition or one that starts with AND.
 */
#include "wallet/cEVEWalletJournals.h"

#include "accounts/cEVEChar.h"
#include "api/ApiCodes.h"
#include "api/RowReader.h"
#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/cAppLog.h"
#include "wallet/WalletPages.h"
#include "wallet/WalletSupport.h"

using walletsupport::Clause;

namespace {
constexpr const char* kCharTrace = "cEVEWalletJournals:GetWalletJournalCharXML->";
constexpr const char* kCorpTrace = "cEVEWalletJournals:GetWalletJournalCorpXML->";
constexpr const char* kParseTrace = "cEVEWalletJournals:ParseXML->";
constexpr const char* kListTrace = "cEVEWalletJournals:GetEVEWalletJournals->";
constexpr const char* kRSTrace = "cEVEWalletJournalsRS:GetEVEWalletJournals->";
constexpr const char* kCountTrace = "cEVEWalletJournals:GetEVEWalletJournalsCount->";
constexpr const char* kTotalTrace = "cEVEWalletJournals:GetWJTotalByRefType->";
constexpr const char* kDeleteTrace = "cEVEWalletJournals:DeleteEVEWalletJournalsForEVEUserID->";

// Query types of the cache: personal and corporation journal.
constexpr int32_t kQueryChar = querytype::kCharJournal, kQueryCorp = querytype::kCorpJournal;
} // namespace

cEVEWalletJournals::cEVEWalletJournals(db::Connection& con, const ApiSettings& settings)
    : WalletRecords(con, settings, ImportProgress::Kind::WalletJournal, kParseTrace) {}

bool cEVEWalletJournals::GetWalletJournalCharXML(const cEVEAPIKey* key, const cEVEChar& chr) {
    return DownloadPersonal(kCharTrace, key, chr, "/char/WalletJournal.xml.aspx", kQueryChar);
}

bool cEVEWalletJournals::GetWalletJournalCorpXML(const cEVEAPIKey* key, const cEVEChar& chr) {
    return DownloadCorporation(kCorpTrace, key, chr, "/corp/WalletJournal.xml.aspx", kQueryCorp);
}

// The page walk calls the function below once per row and gets that row's refID back, from which
// the lowest refID of the page comes. The existence test and the prepared insert are made before
// the walk and captured by reference, so both serve all rows of the page.
Money cEVEWalletJournals::ImportRows(const cEVEChar& chr, const docimport::Rows& found,
                                     int32_t CharOrCorp, int32_t WalletID, int32_t& rows,
                                     docimport::Outcome* outcome) {
    const std::string hexID = chr.HexID();
    // one statement each for every entry, compiled once for the connection
    walletsupport::ExistenceTest stored(
        con_,
        "SELECT COUNT(ID) AS RecCount FROM " + cEVEWalletJournal::TableName() +
            " WHERE refIDUnique = ? AND CharOrCorp = ? AND WalletID = ? AND characterID = ?;",
        {{"refIDUnique", db::DataType::BSTR},
         {"CharOrCorp", db::DataType::Integer},
         {"WalletID", db::DataType::Integer},
         {"characterID", db::DataType::Integer}});
    record::PreparedInsert insert = cEVEWalletJournal::PrepareInsert(con_);
    return walletpages::ImportRows(con_, found, rows, outcome, [&](RowReader& row, long number) {
        auto j = std::make_unique<cEVEWalletJournal>(con_);
        // A value other than kCharacter is stored as kCorporation, and the test below takes the
        // same branch, so the kind and the owner fields agree.
        j->CharOrCorp =
            CharOrCorp == ownerkind::kCharacter ? ownerkind::kCharacter : ownerkind::kCorporation;
        if (CharOrCorp == ownerkind::kCharacter) {
            j->characterID = chr.EVEcharID();
            j->characterName = chr.EVECharName();
            j->corpID = -1;
        } else {
            // corporation entries carry the corporation, not a member
            j->characterID = chr.EVECorpID();
            j->characterName = chr.EVECorpName();
            j->corpID = chr.EVECorpID();
            j->corpName = chr.EVECorpName();
        }
        j->HexID = hexID;
        j->WalletID = WalletID;
        j->EVEUserID = chr.EVEuserID();
        j->DateImported = platform::Now();
        // in the order the game lists them, so each lookup scans on from the last
        j->journalDateTimeStr = row.Text("date");
        // Parsed from the text just read. Both forms are stored, and the parsed one is needed for
        // refIDUnique further down.
        j->journalDateTime = apivalues::ReadDate(j->journalDateTimeStr);
        j->refID = row.Decimal("refID");
        j->refTypeID = row.Long("refTypeID");
        j->ownerName1 = row.Text("ownerName1");
        j->ownerID1 = row.Long("ownerID1");
        j->ownerName2 = row.Text("ownerName2");
        j->ownerID2 = row.Long("ownerID2");
        j->argName1 = row.Text("argName1");
        j->argID1 = row.Id("argID1");
        j->amount = row.Decimal("amount");
        j->balance = row.Decimal("balance");
        j->reason = row.Text("reason");
        // Has to come after the date and refID are read, since it joins the two. The lookup and
        // the unique key both compare this text, so a change to its form would make stored entries
        // look new.
        j->refIDUnique = j->journalDateTime.TimeStamp() + j->refID.ToString();

        // Copied now because Add takes the entry over: after the move j is null, yet the refID is
        // still needed for the return value and the error text.
        const Money refID = j->refID;
        // The unique key (refIDUnique, CharOrCorp, WalletID, characterID)
        // tells a stored entry: its insert is refused as a duplicate and
        // nothing is logged, as for an entry found stored. An entry without a
        // character is always looked for first: its save logs that before the
        // insert. An entry the database refuses otherwise fails the page, so
        // that the next walk fetches it again.
        if (!stored.Found(j->characterID == 0,
                          {Variant(j->refIDUnique), Variant(int32_t(j->CharOrCorp)),
                           Variant(j->WalletID), Variant(j->characterID)})) {
            // There are three outcomes: a stored entry moves into the list, a duplicate is
            // reported to the existence test and dropped, and another failure is thrown to end the
            // page. RefusedAsDuplicate has to be asked before this entry is saved again or
            // released.
            if (j->Save(true, &insert))
                Add(std::move(j));
            else if (j->RefusedAsDuplicate())
                stored.Refused();
            else
                throw docimport::WalkAborted(errnum::DbSqlError, "Tarnfetch",
                                             "Journal entry " + refID.ToString() +
                                                 " could not be stored");
        }
        // Counted for duplicates as well, so the progress follows the rows of the page and not the
        // entries stored.
        Count(countevent::kRows, static_cast<int32_t>(number));
        return refID;
    });
}

bool cEVEWalletJournals::GetEVEWalletJournals(const std::string& where, const std::string& order,
                                              bool loadAll) {
    Log().Trace(kListTrace, where, order, loadAll);
    return LoadList(cEVEWalletJournal::TableName(), where, order, loadAll, kListTrace);
}

std::unique_ptr<db::Recordset> cEVEWalletJournals::GetEVEWalletJournalsRS(const std::string& where,
                                                                          const std::string& order,
                                                                          std::string& fieldList,
                                                                          std::string& table) {
    Log().Trace(kRSTrace, where, order, fieldList, table);
    // The held entries are dropped even though the recordset does not fill the list. Pointers to
    // them taken earlier are no longer valid after this call.
    items_.Clear();
    return walletsupport::OpenListRS(con_, kRSTrace, cEVEWalletJournal::TableName(), fieldList,
                                     table, Clause(where) + Clause(order) + ";");
}

int32_t cEVEWalletJournals::GetEVEWalletJournalsCount(const std::string& where) {
    Log().Trace(kCountTrace, where);
    // Stays 0 when the function below is not called, so the caller cannot tell a query without an
    // answer from an empty table.
    int32_t count = 0;
    record::LoadFirstRow(
        con_,
        "SELECT COUNT(ID) AS RecCount FROM " + cEVEWalletJournal::TableName() + Clause(where) + ";",
        kCountTrace, [&](const db::Recordset& rs) { count = rs.Field("RecCount").ToLong(); });
    return count;
}

// MAX over no rows is Null in SQL, which DateOrZero turns into the zero date.
DateTime cEVEWalletJournals::GetNewestWJDate(const std::string& where) {
    Log().Trace("cEVEWalletJournals:GetNewestWJDate->", where);
    return walletsupport::DateOrZero(con_, "SELECT MAX(journalDateTime) AS DateLastOrder FROM " +
                                               cEVEWalletJournal::TableName() + Clause(where) +
                                               ";");
}

// Adds the amounts with their signs as stored. The AND is supplied here, so extraCondition must
// not bring its own: refTypeID 10 with "WalletID = 1000" gives "WHERE refTypeID = 10 AND WalletID
// = 1000".
Money cEVEWalletJournals::GetWJTotalByRefType(int32_t refTypeID,
                                              const std::string& extraCondition) {
    Log().Trace(kTotalTrace, refTypeID, extraCondition);
    Money total;
    record::LoadFirstRow(con_,
                         "SELECT SUM(amount) AS Total FROM " + cEVEWalletJournal::TableName() +
                             " WHERE refTypeID = " + std::to_string(refTypeID) +
                             (extraCondition.empty() ? std::string() : " AND " + extraCondition) +
                             ";",
                         kTotalTrace, [&](const db::Recordset& rs) {
                             const Variant v = rs.Field("Total");
                             // SUM over no matching rows still returns one row, with Null in it;
                             // total then keeps its zero.
                             if (!v.IsNull()) total = v.ToMoney();
                         });
    return total;
}

bool cEVEWalletJournals::DeleteEVEWalletJournalsForEVEUserID(int32_t EVEUserID,
                                                             const std::string& extraCondition) {
    // Here extraCondition is appended directly after the user condition and has to start with AND,
    // unlike in GetWJTotalByRefType. It can only narrow the rows of the one user when it is joined
    // that way.
    Log().Trace(kDeleteTrace, EVEUserID, extraCondition);
    return walletsupport::DeleteLogged(con_, kDeleteTrace,
                                       "DELETE FROM " + cEVEWalletJournal::TableName() +
                                           " WHERE EVEUserID = " + std::to_string(EVEUserID) +
                                           Clause(extraCondition) + ";");
}
