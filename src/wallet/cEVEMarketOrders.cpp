/*
 * Brings the market orders of a character or corporation from the API into the order table, and
 * purges, counts and lists what is stored there. A download goes through the XML cache; a document
 * that is new is walked row by row, and each order is inserted or updated by its orderID through
 * one reused record. The cached copy becomes valid only once its rows are in, so an import that
 * stops early is repeated by the next download. The cache reports through a callback whether its
 * copy is new, and Download must read that flag after GetXML and before parsing.
 */
#include "wallet/cEVEMarketOrders.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEMember.h"
#include "api/ApiCodes.h"
#include "api/RowReader.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/cAppLog.h"
#include "wallet/WalletSupport.h"
#include "wallet/cEVEMarketOrder.h"

#include <optional>
#include <set>

namespace {

constexpr int32_t kQueryCharOrders = querytype::kCharOrders,
                  kQueryCorpOrders = querytype::kCorpOrders;
// Orders issued longer ago than this are neither inserted nor updated.
constexpr double kImportDays = 90;
// Rows of this state or higher are not imported.
constexpr int32_t kFirstSkippedState = 4;
// With activeOnly_ the second selection is used, so orders in another state than 0 do not reach
// the walk at all.
constexpr const char* kAllRows = "//eveapi/result/rowset/row";
constexpr const char* kOpenRows = "//eveapi/result/rowset/row[@orderState=0]";
constexpr const char* kParseTrace = "cEVEMarketOrders:ParseXML->";
constexpr const char* kIssueDatePurgeTrace = "cEVEMarketOrders:DeleteMOByIssueDate->";
// The name of a corporation order's character when the member list lacks it.
constexpr const char* kUnknownMember = "n/a";

// OrderExists: the stored row's ID (into the record) and state in one read;
// nothing when the order is not stored.
std::optional<int32_t> StoredState(db::Connection& con, cEVEMarketOrder& mo) {
    // Errors are not caught here: inside an import they leave through the row callback. mo.ID
    // changes only when a row is found.
    auto rs = con.OpenRecordset("SELECT ID, orderState FROM " + cEVEMarketOrder::TableName() +
                                " WHERE orderID = " + mo.orderID.ToString() + ";");
    std::optional<int32_t> state;
    if (!rs->IsEOF()) {
        mo.ID = rs->Field("ID").ToLong();
        // A Null state counts as 0 and the order still counts as stored; only the empty optional
        // means that there is no row.
        state = rs->Field("orderState").IsNull() ? 0 : rs->Field("orderState").ToLong();
    }
    rs->Close();
    return state;
}

} // namespace

using walletsupport::Clause;

cEVEMarketOrders::cEVEMarketOrders(db::Connection& con, const ApiSettings& settings,
                                   bool activeOnly)
    : con_(con), apiBaseURL_(settings.eveApiBaseURL), activeOnly_(activeOnly),
      oXMLCache(con, settings) {
    oXMLCache.SetStoring(cXMLCacheFile::Storing::WithImport);
    // States other than 0 and 1 leave the flag as it is. The callback holds this object's address,
    // so it is valid only as long as the object stays in place.
    oXMLCache.CacheState = [this](int32_t state) {
        if (state == 0) cacheFresh_ = true;
        if (state == 1) cacheFresh_ = false;
    };
}

cEVEMarketOrders::~cEVEMarketOrders() = default;

std::string cEVEMarketOrders::CharOrdersURL() const {
    return apiBaseURL_ + "/char/MarketOrders.xml.aspx";
}

std::string cEVEMarketOrders::CorpOrdersURL() const {
    return apiBaseURL_ + "/corp/MarketOrders.xml.aspx";
}

bool cEVEMarketOrders::GetMarketOrdersCharXML(const cEVEAPIKey* key, const cEVEChar& chr) {
    static const char* const kTrace = "cEVEMarketOrders:GetMarketOrdersCharXML->";
    Log().Trace(kTrace, TypeTag{"cEVEAPIKey"}, TypeTag{"cEVEChar"});
    // The key is checked while the arguments are built, before Download starts. A missing key
    // therefore leaves as an exception and not as false, and no start event is counted. The 1
    // marks the rows as personal orders.
    return Download(CharOrdersURL(),
                    walletsupport::RequireKey(key, kTrace).CharKeyParams() +
                        "&characterID=" + std::to_string(chr.EVEcharID()),
                    kQueryCharOrders, 1, chr);
}

bool cEVEMarketOrders::GetMarketOrdersCorpXML(const cEVEAPIKey* key, const cEVEChar& chr) {
    static const char* const kTrace = "cEVEMarketOrders:GetMarketOrdersCorpXML->";
    Log().Trace(kTrace, TypeTag{"cEVEAPIKey"}, TypeTag{"cEVEChar"});
    // The request names no character, unlike the personal one. chr still matters: its user ID and
    // HexID are written to each imported row. The 2 marks corporation orders.
    return Download(CorpOrdersURL(), walletsupport::RequireKey(key, kTrace).CorpKeyParams(),
                    kQueryCorpOrders, 2, chr);
}

bool cEVEMarketOrders::Download(const std::string& url, const std::string& params,
                                int32_t queryType, int32_t charOrCorp, const cEVEChar& chr) {
    // Counted before the request, so listeners see a start even when the request fails or the
    // stored copy is used.
    Count(countevent::kStart, 0);
    if (!oXMLCache.GetXML(url, params, queryType)) return false;
    if (!cacheFresh_) {
        // the stored copy is still valid and was imported when it came
        cacheFresh_ = true;
        // Nothing is parsed on this path, yet the caller gets true, because the table already
        // holds what the copy brought. Setting the flag back first keeps this answer from deciding
        // the next download.
        return true;
    }
    Log().Trace(kParseTrace, oXMLCache.XMLFile(), charOrCorp, TypeTag{"cEVEChar"});
    // the copy becomes valid in the transaction of the rows it brought
    docimport::Outcome outcome =
        ParseDocument(oXMLCache.Document(), charOrCorp, chr, [this] { oXMLCache.StoreNewCopy(); });
    if (oXMLCache.HoldsNewCopy() && outcome.Completed()) {
        // a list without rows brought nothing to commit first
        try {
            oXMLCache.StoreNewCopy();
        } catch (const std::exception& e) {
            Log().LogError(kParseTrace, e);
            // Makes the method give false although the walk itself was completed.
            outcome.end = docimport::End::Failed;
        }
    }
    // the rows stored so far stay; the rest comes with the next download
    if (!outcome.Completed()) oXMLCache.KeepNewCopyExpired();
    // A walk that ended early without failing still gives true; only the expired copy shows that
    // rows remain to be fetched.
    return outcome.end != docimport::End::Failed;
}

// Imports a document handed over as text, past the cache, so no stored copy is touched. The result
// is the number of rows from the outcome; a failure of the walk shows in the log and not in this
// number.
int32_t cEVEMarketOrders::ParseXML(const std::string& XML, int32_t CharOrCorp,
                                   const cEVEChar& chr) {
    Log().Trace(kParseTrace, XML, CharOrCorp, TypeTag{"cEVEChar"});
    xml::Document doc;
    doc.LoadXML(XML);
    return static_cast<int32_t>(ParseDocument(doc, CharOrCorp, chr).rows);
}

docimport::Outcome cEVEMarketOrders::ParseDocument(const xml::Document& doc, int32_t CharOrCorp,
                                                   const cEVEChar& chr,
                                                   const std::function<void()>& whenComplete) {
    return ImportRows(docimport::SelectedRows(doc, activeOnly_ ? kOpenRows : kAllRows), CharOrCorp,
                      chr, whenComplete);
}

docimport::Outcome cEVEMarketOrders::ImportRows(const docimport::Rows& rows, int32_t CharOrCorp,
                                                const cEVEChar& chr,
                                                const std::function<void()>& whenComplete) {

    // One record serves all rows, so a field that differs between rows must be set again for each
    // of them. The fields set before the walk hold for the whole list; the character belongs to
    // these only in a personal list.
    cEVEMarketOrder oMO(con_);
    // The collection's handler is looked up when the event is raised, not now, so one assigned or
    // removed during the walk takes effect at once.
    oMO.OrderChanged = [this](int32_t eFlag, cEVEMarketOrder& mo, int32_t now, int32_t before) {
        if (OrderChanged) OrderChanged(eFlag, mo, now, before);
    };
    oMO.EVEUserID = chr.EVEuserID();
    oMO.HexID = chr.HexID();
    oMO.CharOrCorp = CharOrCorp;
    if (CharOrCorp == ownerkind::kCharacter) {
        oMO.characterID = chr.EVEcharID();
        oMO.characterName = chr.EVECharName();
    }
    // Taken once, so that all rows are measured against the same moment however long the walk
    // lasts. An order issued exactly 90 days before it is still imported, one issued a second
    // earlier is not.
    const DateTime oldest = platform::Now().AddDays(-kImportDays);
    // These keep the log short: insert reports true only for the first sight of an ID, so 200
    // orders of one missing type give a single line.
    std::set<int32_t> unknownMembers, unknownTypes;

    docimport::Outcome outcome = docimport::WalkRows(
        con_, rows, {docimport::EarlyEnd::Keep, 25},
        [&](RowReader& row, long number) {
            const int32_t state = row.Long("orderState");
            // Without activeOnly_ state 3 passes and state 4 is skipped; with it only state 0
            // passes. The test stands here as well as in the selection, so the rule holds for
            // whatever rows are handed in.
            if (state < kFirstSkippedState && (!activeOnly_ || state == 0)) {
                if (CharOrCorp == ownerkind::kCorporation) {
                    // A corporation's rows give the character only as an ID, so the name has to
                    // come from the member list for each row.
                    oMO.characterID = row.Long("charID");
                    cEVEMember member(con_);
                    if (member.Load(oMO.characterID)) {
                        oMO.characterName = member.characterName;
                    } else {
                        // Also replaces the name left by the previous row. The order is stored all
                        // the same, and its characterID still tells whose it is.
                        oMO.characterName = kUnknownMember;
                        if (unknownMembers.insert(oMO.characterID).second)
                            Log().WriteLog(logevent::InfoMsg,
                                           "Market orders: character " +
                                               std::to_string(oMO.characterID) +
                                               " is not in the corporation member list, its "
                                               "orders are stored as \"n/a\"");
                    }
                }
                oMO.issuedStr = row.Text("issued");
                oMO.issuedDateTime = apivalues::ReadDate(oMO.issuedStr);
                // An older order is passed over before its other fields are read. If it is stored
                // already, its row keeps the state of the last import that took it.
                if (oMO.issuedDateTime >= oldest) {
                    oMO.duration = row.Long("duration");
                    oMO.DateValidThru = oMO.issuedDateTime.AddDays(oMO.duration);
                    oMO.bid = row.Byte("bid");
                    oMO.escrow = row.Decimal("escrow");
                    oMO.minVolume = row.Long("minVolume");
                    oMO.orderID = row.Decimal("orderID");
                    // Built from the two values just set for this row, so it must come after both;
                    // earlier it would mix in the previous order.
                    oMO.orderIDUnique = oMO.issuedDateTime.TimeStamp() + oMO.orderID.ToString();
                    oMO.orderState = row.Long("orderState");
                    oMO.price = row.Decimal("price");
                    oMO.range = row.Long("range");
                    oMO.stationID = row.Id("stationID");
                    // The type is set in the condition itself, so it is loaded for every row,
                    // while the set is touched only when the load fails. The order is saved in
                    // either case.
                    if (!oMO.SetTypeID(row.Long("typeID")) &&
                        unknownTypes.insert(oMO.typeID()).second)
                        Log().WriteLog(logevent::InfoMsg,
                                       "Market orders: item type " + std::to_string(oMO.typeID()) +
                                           " is not in the static data, its orders are stored "
                                           "without group");
                    oMO.volEntered = row.Long("volEntered");
                    oMO.volRemaining = row.Long("volRemaining");
                    oMO.WalletID = row.Long("accountKey");

                    // One read gives what the next steps need: whether to insert or update, the ID
                    // for the record, and the old state to compare with.
                    std::optional<int32_t> storedState = StoredState(con_, oMO);
                    bool saved = false;
                    if (!storedState) {
                        saved = oMO.Save(true);
                        // another writer stored the order since the test (an
                        // instance importing the other list it is on): it is
                        // updated as if the test had found it
                        if (!saved && oMO.RefusedAsDuplicate())
                            storedState = StoredState(con_, oMO);
                    }
                    // Not the else of the insert: an order whose insert was refused has its state
                    // by now and takes the update as well.
                    if (storedState) {
                        // Raised before the update, so the handler gets the downloaded values
                        // while the table still holds the old ones. Stored state 0 and downloaded
                        // state 2 give (1, oMO, 2, 0). A new order or an equal state raises
                        // nothing.
                        if (*storedState != oMO.orderState && oMO.OrderChanged)
                            oMO.OrderChanged(1, oMO, oMO.orderState, *storedState);
                        // Runs even when the state is the same, since remaining volume, price or
                        // issue time may have changed.
                        saved = oMO.Save(false);
                    }
                    // the rows before stay; the next download imports the list again
                    if (!saved)
                        throw docimport::WalkAborted(errnum::DbSqlError, "Tarnfetch",
                                                     "Order " + oMO.orderID.ToString() +
                                                         " could not be stored");
                }
            }
            // Stands outside both tests, so skipped rows move the progress on too. A row that
            // throws is not counted.
            Count(countevent::kPage, static_cast<int32_t>(number));
        },
        whenComplete);
    // Logged here for both ways into the import, so Download and ParseXML need only look at the
    // outcome.
    if (outcome.failure) Log().LogError(kParseTrace, *outcome.failure);
    return outcome;
}

// A failed purge ends here: it is logged and the caller is not told.
void cEVEMarketOrders::Purge(const std::string& sql) {
    try {
        con_.Execute(sql);
    } catch (const std::exception& e) {
        const RuntimeError r = RuntimeError::From(e);
        Log().WriteLog(logevent::DBError, "Error: " + std::to_string(r.Number()) +
                                              ", Dexcription: " + r.Description());
        // Keeps this statement's errors from staying on the connection, where a later reader of
        // the list would take them for its own.
        con_.GetErrors().Clear();
    }
}

void cEVEMarketOrders::DeleteMOByValidDate(const DateTime& date) {
    // both date purges trace under the issue-date name
    Log().Trace(kIssueDatePurgeTrace, date);
    // Strictly earlier: an order valid until exactly this date stays.
    Purge("DELETE * FROM " + cEVEMarketOrder::TableName() + " WHERE DateValidThru < " +
          SQLDateTime(date, true) + ";");
}

void cEVEMarketOrders::DeleteMOByIssueDate(const DateTime& date) {
    Log().Trace(kIssueDatePurgeTrace, date);
    // Looks at the issue date alone, so running orders go too. With a date 50 days back, an order
    // issued 60 days ago for 90 days is deleted although it has 30 days left.
    Purge("DELETE * FROM " + cEVEMarketOrder::TableName() + " WHERE issuedDateTime < " +
          SQLDateTime(date, true) + ";");
}

// Empties the table for all characters and corporations, not just the one downloaded last.
void cEVEMarketOrders::DeleteMOAll() {
    Log().Trace("cEVEMarketOrders:DeleteMOAll->");
    Purge("DELETE * FROM " + cEVEMarketOrder::TableName() + ";");
}

DateTime cEVEMarketOrders::GetNewestMODate(const std::string& whereClause) {
    Log().Trace("cEVEMarketOrders:GetNewestMODate->", whereClause);
    // The newest date is the latest end of validity, not the latest issue: an order issued 10 days
    // ago for 90 days wins over one issued today for 30. DateOrZero reads the field by the alias
    // DateLastOrder, so the two names must match.
    return walletsupport::DateOrZero(con_, "SELECT MAX(DateValidThru) AS DateLastOrder FROM " +
                                               cEVEMarketOrder::TableName() + Clause(whereClause) +
                                               ";");
}

// 0 means either that no order matches or that the query failed; only the log tells them apart.
int32_t cEVEMarketOrders::GetEVEMarketOrdersCount(const std::string& whereClause) {
    static const char* const kTrace = "cEVEMarketOrders:GetEVEMarketOrdersCount->";
    Log().Trace(kTrace, whereClause);
    try {
        auto rs = con_.OpenRecordset("SELECT COUNT(ID) AS RecCount FROM " +
                                     cEVEMarketOrder::TableName() + Clause(whereClause) + ";");
        const int32_t count = rs->IsEOF() ? 0 : rs->Field("RecCount").ToLong();
        rs->Close();
        return count;
    } catch (const std::exception& e) {
        record::LogFailure(con_, kTrace, e, logevent::DBGetError);
        return 0;
    }
}

std::unique_ptr<db::Recordset>
cEVEMarketOrders::GetEVEMarketOrdersRS(const std::string& whereClause,
                                       const std::string& orderClause, std::string& fieldList,
                                       std::string& tableName) {
    Log().Trace("cEVEMarketOrders:GetEVEMarketOrdersRS->", whereClause, orderClause, fieldList,
                tableName);
    // WHERE has to come before ORDER BY, so the clauses are joined in this order. A caller must
    // test the result for null before reading it, and finds the table name that was used in
    // tableName.
    return walletsupport::OpenListRS(con_, "cEVEMarketOrdersRS:GetEVEMarketOrders->",
                                     cEVEMarketOrder::TableName(), fieldList, tableName,
                                     Clause(whereClause) + Clause(orderClause) + ";");
}

bool cEVEMarketOrders::GetEVEMarketOrders(const std::string& whereClause,
                                          const std::string& orderClause, bool&) {
    static const char* const kTrace = "cEVEMarketOrders:GetEVEMarketOrders->";
    Log().Trace(kTrace, whereClause, orderClause);
    // The clauses go on as given, without the Clause() that the methods above put them through.
    // Each ID is loaded into a record of its own, so no value passes from one order to the next.
    return record::ForEachID(con_, cEVEMarketOrder::TableName(), whereClause, orderClause, kTrace,
                             [&](int32_t id) { return cEVEMarketOrder(con_).Load(id); });
}
