/*
 * Imports the wallet journal, the transactions and the market orders of a character or its
 * corporation from ESI. Each public function gets a token, checks the corporation roles in mode 2
 * and then walks the pages of one or more paths. For each page a callback maps the body to rows,
 * stores the structures it names and passes the rows to the collection's ImportRows. The
 * callback's verdict tells the walk to go on, stop or fail, and Finished turns the end of the walk
 * into the returned bool. Journal and transactions stop at a page that adds nothing new; orders
 * have no such early stop.
 */
#include "wallet/EsiWallet.h"

#include "accounts/EsiStructures.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEMembers.h"
#include "api/ApiCodes.h"
#include "esi/Mapping.h"
#include "esi/Session.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"
#include "wallet/cEVEMarketOrders.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

#include <algorithm>

namespace esiwallet {

namespace {

// These two texts only word the log line in Finished, while the lists below are what
// MayAskCorporation receives, so a role added to one belongs in the other too.
constexpr const char* kWalletRoles = "Accountant or Junior_Accountant";
constexpr const char* kOrderRoles = "Accountant or Trader";
const std::vector<std::string> kWalletRoleList = {"Accountant", "Junior_Accountant"};
const std::vector<std::string> kOrderRoleList = {"Accountant", "Trader"};

// Raw() counts in units of 1 / kScale, so the integer division gives the whole id and drops any
// fraction.
int64_t Id(RowReader row, const char* name) {
    return apivalues::ReadMoney(row.View(name)).Raw() / Money::kScale;
}

// The outcome of a walk as the cycle counts it; a 403 is logged once per cycle.
bool Finished(esi::Session& session, esi::WalkEnd end, const cEVEChar& chr, int32_t mode,
              const char* kind, const char* roles) {
    // A refusal returns true so that it does not count as a failed download. In mode 2 the message
    // names the roles that are needed, otherwise the login's scope.
    if (end == esi::WalkEnd::Forbidden) {
        session.LogOnce(chr.EVECharName() + ": ESI refused the " + kind +
                        (mode == 2 ? std::string(" of the corporation: the character lacks the "
                                                 "corporation role ") +
                                         roles
                                   : std::string(": the login lacks its scope")));
        return true;
    }
    // An unchanged answer is as good as a complete walk; any end other than these and a refusal
    // makes the result false.
    return end == esi::WalkEnd::Complete || end == esi::WalkEnd::Unchanged;
}

void LogUnknown(esi::Session& session, const esi::MappedRows& mapped, const char* kind) {
    for (const std::string& text : mapped.unknownEnums)
        session.LogOnce(std::string("ESI ") + kind + ": unknown value \"" + text +
                        "\" (stored with its text)");
}

std::string CharacterPath(const cEVEChar& chr) {
    return "/characters/" + std::to_string(chr.EVEcharID());
}
std::string CorporationPath(const cEVEChar& chr) {
    return "/corporations/" + std::to_string(chr.EVECorpID());
}

// Runs walk(path, walletID) for the personal wallet or each division.
template <class Walk>
bool EachWallet(const cEVEChar& chr, int32_t mode, const char* personal, const char* division,
                const Walk& walk) {
    // The personal wallet has the same id, 1000, as the corporation's first division, so the mode
    // must go along with the id wherever rows are imported.
    if (mode == 1) return walk(CharacterPath(chr) + personal, 1000);
    bool ok = true;
    for (int32_t d = 1; d <= 7; ++d) {
        // The walk stands before "&& ok" so that it runs even when an earlier division failed; the
        // other way round, one failure would skip all later divisions. Division 1 becomes wallet
        // 1000 and division 7 becomes 1006.
        ok = walk(CorporationPath(chr) + "/wallets/" + std::to_string(d) + division, 999 + d) && ok;
        platform::Pump();
        // After a stop the result speaks only for the divisions walked so far: a stop during
        // division 3 leaves 4 to 7 unasked without making ok false.
        if (StopRequested()) break;
    }
    return ok;
}

} // namespace

bool Journal(cEVEWalletJournals& journals, esi::Session& session, const cEVEChar& chr,
             int32_t mode) {
    const std::optional<std::string> token = session.Token(chr.EVEcharID());
    if (!token) return false;
    // The token comes first because the role check needs it. No token is a failure, but a
    // character that may not ask returns true, as there is nothing to download.
    if (mode == 2 && !session.MayAskCorporation(chr.EVEcharID(), chr.EVECharName(), *token,
                                                "wallet journal", kWalletRoleList))
        return true;
    return EachWallet(
        chr, mode, "/wallet/journal", "/journal", [&](const std::string& path, int32_t walletID) {
            journals.Count(countevent::kStart, 0);
            journals.Count(countevent::kWallet, walletID);
            const esi::CacheRequest request{path, "", chr.EVEcharID(), esi::kJournal};
            const esi::WalkEnd end = esi::WalkPages(
                session, request, *token, [&](const esi::CachedAnswer& answer, int32_t page) {
                    journals.Count(countevent::kPage, page);
                    esi::MappedRows mapped = esi::Journal(answer.body);
                    // A body that cannot be mapped fails the page before any of its rows reach the
                    // import.
                    if (!mapped.parsed) {
                        Log().WriteLog(logevent::XMLError,
                                       "ESI journal " + path + ": " + mapped.error);
                        CountDownloadFailure();
                        return esi::PageVerdict::Fail;
                    }
                    LogUnknown(session, mapped, "journal");
                    esistructures::Store(session, *token, mapped.structures);
                    // The names the page wants are resolved together before the loop, which then
                    // looks them up one by one with session.Name.
                    session.ResolveNames(mapped.namesWanted);
                    // The owner names are set on every row, but argName1 only where the mapping
                    // left it empty and argID1 is not 0, so a name that is already there stays.
                    for (FieldRow& row : mapped.rows) {
                        RowReader r(row);
                        row.Set("ownerName1", session.Name(Id(r, "ownerID1")));
                        row.Set("ownerName2", session.Name(Id(r, "ownerID2")));
                        // a character or corporation the entry is about, by name as before
                        if (r.View("argName1").empty() && Id(r, "argID1") != 0)
                            row.Set("argName1", session.Name(Id(r, "argID1")));
                    }
                    // The collection may still hold entries of earlier pages, so growth is what
                    // counts: 120 entries before and 120 after end the walk, 121 after ask for the
                    // next page.
                    const size_t before = journals.Count();
                    int32_t rows = 0;
                    docimport::Outcome outcome;
                    try {
                        journals.ImportRows(chr, docimport::MappedRows(std::move(mapped.rows)),
                                            mode, walletID, rows, &outcome);
                    } catch (const std::exception& e) {
                        // The error ends the walk of this wallet only; EachWallet still goes on to
                        // the next division and returns false at the end.
                        Log().LogError("esiwallet:Journal->", e);
                        return esi::PageVerdict::Fail;
                    }
                    // This has to come before the comparison of counts: an import cut short may
                    // have added nothing and would otherwise pass for a page without new entries.
                    if (!outcome.Completed()) return esi::PageVerdict::Fail;
                    // a page without a new entry: the older pages were imported before
                    return journals.Count() == before ? esi::PageVerdict::Last
                                                      : esi::PageVerdict::Next;
                });
            return Finished(session, end, chr, mode, "wallet journal", kWalletRoles);
        });
}

bool Transactions(cEVEWalletTransactions& transactions, esi::Session& session, const cEVEChar& chr,
                  int32_t mode) {
    const std::optional<std::string> token = session.Token(chr.EVEcharID());
    if (!token) return false;
    if (mode == 2 && !session.MayAskCorporation(chr.EVEcharID(), chr.EVECharName(), *token,
                                                "wallet transactions", kWalletRoleList))
        return true;
    return EachWallet(
        chr, mode, "/wallet/transactions", "/transactions",
        [&](const std::string& path, int32_t walletID) {
            transactions.Count(countevent::kStart, 0);
            transactions.Count(countevent::kWallet, walletID);
            const esi::CacheRequest request{path, "", chr.EVEcharID(), esi::kTransactions};
            // WalkFromID hands the callback an id instead of a page number, so the pages are
            // numbered here for the count event.
            int32_t page = 0;
            const esi::WalkEnd end = esi::WalkFromID(
                session, request, *token,
                [&](const esi::CachedAnswer& answer, int64_t fromID, int64_t& lowest) {
                    transactions.Count(countevent::kPage, ++page);
                    esi::MappedRows mapped = esi::Transactions(answer.body, mode == 2);
                    if (!mapped.parsed) {
                        Log().WriteLog(logevent::XMLError,
                                       "ESI transactions " + path + ": " + mapped.error);
                        CountDownloadFailure();
                        return esi::PageVerdict::Fail;
                    }
                    // The page asked for with fromID can contain that id itself. With fromID 900,
                    // an answer holding only 900 brings nothing older, and going on would ask for
                    // the same page again.
                    if (mapped.ids.empty() ||
                        (mapped.ids.size() == 1 && fromID > 0 && mapped.ids[0] == fromID))
                        return esi::PageVerdict::Last;
                    // Tells the walk the smallest id of this page: 902 for the ids 905, 902 and
                    // 910. The check above guarantees that there is at least one id, without which
                    // min_element could not be dereferenced.
                    lowest = *std::min_element(mapped.ids.begin(), mapped.ids.end());
                    esistructures::Store(session, *token, mapped.structures);
                    session.ResolveNames(mapped.namesWanted);
                    for (FieldRow& row : mapped.rows)
                        row.Set("clientName", session.Name(Id(RowReader(row), "clientID")));
                    // Progress is judged by the rows stored, so a page whose transactions are all
                    // known already leaves the number as it was and ends the walk.
                    const long before = transactions.RowsStored();
                    int32_t rows = 0;
                    docimport::Outcome outcome;
                    try {
                        transactions.ImportRows(chr, docimport::MappedRows(std::move(mapped.rows)),
                                                mode, walletID, rows, &outcome);
                    } catch (const std::exception& e) {
                        Log().LogError("esiwallet:Transactions->", e);
                        return esi::PageVerdict::Fail;
                    }
                    if (!outcome.Completed()) return esi::PageVerdict::Fail;
                    return transactions.RowsStored() == before ? esi::PageVerdict::Last
                                                               : esi::PageVerdict::Next;
                });
            return Finished(session, end, chr, mode, "wallet transactions", kWalletRoles);
        });
}

bool Orders(cEVEMarketOrders& orders, esi::Session& session, const cEVEChar& chr, int32_t mode) {
    const std::optional<std::string> token = session.Token(chr.EVEcharID());
    if (!token) return false;
    if (mode == 2 && !session.MayAskCorporation(chr.EVEcharID(), chr.EVECharName(), *token,
                                                "market orders", kOrderRoleList))
        return true;
    orders.Count(countevent::kStart, 0);
    // corporation orders are named by the member who issued them
    if (mode == 2) {
        // The members are imported before the orders so that the issuers' names are there when the
        // orders arrive. A failure is only logged and does not keep the orders from being
        // imported.
        const MemberListResult members =
            cEVEMembers(session.Connection()).ImportMembersESI(session, chr);
        if (!members.ok && !members.problem.empty())
            Log().WriteLog(logevent::InfoMsg, members.problem);
    }
    const std::string base = mode == 1 ? CharacterPath(chr) : CorporationPath(chr);
    bool ok = true;
    // Open orders come first, then the history, each with its own path and cache kind.
    for (const bool history : {false, true}) {
        const esi::CacheRequest request{base + (history ? "/orders/history" : "/orders"), "",
                                        chr.EVEcharID(),
                                        history ? esi::kOrderHistory : esi::kOrders};
        const esi::WalkEnd end =
            esi::WalkPages(session, request, *token, [&](const esi::CachedAnswer& answer, int32_t) {
                esi::MappedRows mapped = esi::Orders(answer.body, history, chr.EVEcharID());
                if (!mapped.parsed) {
                    Log().WriteLog(logevent::XMLError,
                                   "ESI orders " + request.path + ": " + mapped.error);
                    CountDownloadFailure();
                    return esi::PageVerdict::Fail;
                }
                LogUnknown(session, mapped, "market orders");
                esistructures::Store(session, *token, mapped.structures);
                // There is no test for new rows here: an order known already can have changed, so
                // each completed page asks for the next.
                const docimport::Outcome outcome =
                    orders.ImportRows(docimport::MappedRows(std::move(mapped.rows)), mode, chr);
                return outcome.Completed() ? esi::PageVerdict::Next : esi::PageVerdict::Fail;
            });
        // Finished runs before "&& ok" so that a refusal of the history is logged even when the
        // open orders failed.
        ok = Finished(session, end, chr, mode, "market orders", kOrderRoles) && ok;
        if (StopRequested()) break;
    }
    return ok;
}

} // namespace esiwallet
