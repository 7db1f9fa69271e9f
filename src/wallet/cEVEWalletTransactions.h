// The wallet transactions of the characters: the download and import of the
// personal wallet and the seven corporation wallet divisions page by page
// without duplicates, the stored rows as a keyed collection, plain queries,
// and the statistics over the stored transactions.
#pragma once

#include "api/DocumentImport.h"
#include "api/ImportProgress.h"
#include "platform/Database.h"
#include "platform/Money.h"
#include "shell/KeyedCollection.h"
#include "wallet/WalletPages.h"
#include "wallet/cEVEWalletTransaction.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class cEVEAPIKey;
class cEVEChar;

class cEVEWalletTransactions {
public:
    // con: the application's connection; settings: the game API's base URL
    // and what its transport is made with; importFilter: WTImportFilter.
    cEVEWalletTransactions(db::Connection& con, const ApiSettings& settings,
                           int32_t importFilter = 1);

    // Where the count events go (not owned): kStart at the start of each
    // wallet, kWallet with its WalletID, kPage with the page number after each
    // page was fetched, kRows with the row number within the page after each row.
    void SetProgress(ImportProgress* progress) { progress_ = progress; }
    // Raises one count event (the ESI walk of the kind raises them here too).
    void Count(int32_t eType, int32_t lValue) {
        if (progress_) progress_->Count(ImportProgress::Kind::WalletTransactions, eType, lValue);
    }

    // A duplicate key is ignored.
    void Add(std::unique_ptr<cEVEWalletTransaction> record);
    // Raises 5 for a key that is not there.
    void Remove(const std::string& key);
    void EVEWalletTransactionsClear() { items_.Clear(); }
    size_t Count() const { return items_.Count(); }
    cEVEWalletTransaction& Item(size_t position) { return items_.Item(position); }
    cEVEWalletTransaction& Item(const std::string& key) { return items_.Item(key); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }

    // The personal wallet, and the seven corporation divisions: true unless a
    // run-time error ended the download. A walk that did not reach its end
    // keeps the rows it stored and lets the pages it fetched expire, so the
    // next call walks them again.
    bool GetWalletTransactionCharXML(const cEVEAPIKey* key, const cEVEChar& chr);
    bool GetWalletTransactionCorpXML(const cEVEAPIKey* key, const cEVEChar& chr);

    // Imports one page: the lowest transactionID seen, -1 when the rowset has
    // no rows, 0 when the text does not parse or has no rowset (rows is then
    // left alone). rows receives the rows read, stored or not. A run-time error
    // of a row, or a row the database refuses other than as a duplicate, ends
    // the page (the rows before it stay stored) and is raised.
    Money ParseXML(const cEVEChar& chr, const std::string& XML, int32_t CharOrCorp,
                   int32_t& WalletID, int32_t& rows);
    // The same for a parsed document; outcome (when given) tells how the walk ended.
    Money ParseDocument(const cEVEChar& chr, const xml::Document& doc, int32_t CharOrCorp,
                        int32_t WalletID, int32_t& rows, docimport::Outcome* outcome = nullptr);
    // The same over rows of either source: a document's rowset or rows that
    // another source mapped onto the rowset's attribute names.
    Money ImportRows(const cEVEChar& chr, const docimport::Rows& found, int32_t CharOrCorp,
                     int32_t WalletID, int32_t& rows, docimport::Outcome* outcome = nullptr);

    // Queries. A where clause starts with WHERE, an order clause with ORDER BY;
    // the rows must have WTIgnore = ignoreValue.
    bool GetEVEWalletTransactions(const std::string& where, const std::string& order, bool loadAll,
                                  int32_t ignoreValue);
    // fieldList empty: every column; table empty: the prefixed table name, written back.
    std::unique_ptr<db::Recordset>
    GetEVEWalletTransactionsRS(const std::string& where, const std::string& order,
                               std::string& fieldList, std::string& table, int32_t ignoreValue);
    int32_t GetEVEWalletTransactionsCount(const std::string& where, int32_t ignoreValue);
    DateTime GetNewestWTDate(const std::string& where, int32_t ignoreValue);
    DateTime GetOldestWTDate(const std::string& where, int32_t ignoreValue);
    // extraCondition starts with AND (or is blank).
    bool DeleteEVEWalletTransactionsForEVEUserID(int32_t EVEUserID,
                                                 const std::string& extraCondition);

    // Statistics over the stored transactions. typeID / groupID and
    // transactionType -1 mean all where the statement allows it; filter is an
    // extra condition without AND or WHERE; days -1 means no date limit, else
    // transactions from the start of the day that many days before today.
    Money GetWTItemTotal(int32_t typeID, int32_t transactionType, const std::string& filter,
                         int32_t days, int32_t ignoreValue);
    int32_t GetWTItemCount(int32_t typeID, int32_t transactionType, const std::string& filter,
                           int32_t days, int32_t ignoreValue);
    int32_t GetWTItemTransactionCount(int32_t typeID, int32_t transactionType,
                                      const std::string& filter, int32_t days, int32_t ignoreValue);
    Money GetWTItemPriceAverageItem(int32_t typeID, int32_t transactionType,
                                    const std::string& filter, int32_t days, int32_t ignoreValue);
    Money GetWTItemPriceAverageTrans(int32_t typeID, int32_t transactionType,
                                     const std::string& filter, int32_t days, int32_t ignoreValue);
    int32_t GetWTItemGroupCount(int32_t groupID, int32_t transactionType, const std::string& filter,
                                int32_t days, int32_t ignoreValue);
    Money GetWTItemPriceHigh(int32_t typeID, int32_t transactionType, const std::string& filter,
                             int32_t days, int32_t ignoreValue);
    Money GetWTItemPriceLow(int32_t typeID, int32_t transactionType, const std::string& filter,
                            int32_t days, int32_t ignoreValue);
    Money GetWTItemPriceLast(int32_t typeID, int32_t transactionType, const std::string& filter,
                             int32_t days, int32_t ignoreValue);
    Money GetWTItemPriceSTDevP(int32_t typeID, int32_t transactionType, const std::string& filter,
                               int32_t days, int32_t ignoreValue);
    Money GetWTItemGroupTotal(int32_t groupID, int32_t transactionType, const std::string& filter,
                              int32_t ignoreValue);
    Money GetWTItemPriceMedian(int32_t typeID, int32_t transactionType, const std::string& filter,
                               int32_t days, int32_t ignoreValue);
    Money GetWTItemPriceSTDev(int32_t typeID, int32_t transactionType, const std::string& filter,
                              int32_t days, int32_t ignoreValue);
    // characterID 0 or more restricts to one character.
    int32_t GetWTItemCountDistinct(int32_t transactionType, int32_t characterID,
                                   const std::string& filter, int32_t ignoreValue);
    int32_t GetWTItemGroupCountDistinct(int32_t transactionType, int32_t characterID,
                                        const std::string& filter, int32_t ignoreValue);
    // Open recordsets (nothing on failure); the caller closes them.
    std::unique_ptr<db::Recordset> GetWTItemTotalByCharRS(int32_t typeID, int32_t transactionType,
                                                          const std::string& filter,
                                                          int32_t ignoreValue);
    std::unique_ptr<db::Recordset> GetWTItemGroupTotalByCharRS(int32_t groupID,
                                                               int32_t transactionType,
                                                               const std::string& filter,
                                                               int32_t ignoreValue);
    std::unique_ptr<db::Recordset> GetWTItemTopRS(int32_t transactionType, int32_t N,
                                                  const std::string& filter, int32_t ignoreValue);
    std::unique_ptr<db::Recordset> GetWTGroupTopRS(int32_t transactionType, int32_t N,
                                                   const std::string& filter, int32_t ignoreValue);
    std::unique_ptr<db::Recordset> GetWTRegionTopRS(int32_t transactionType, int32_t N,
                                                    const std::string& filter, int32_t ignoreValue);
    std::unique_ptr<db::Recordset> GetWTSolarSystemTopRS(int32_t transactionType, int32_t N,
                                                         const std::string& filter,
                                                         int32_t ignoreValue);
    std::unique_ptr<db::Recordset> GetWTStationTopRS(int32_t transactionType, int32_t N,
                                                     const std::string& filter,
                                                     int32_t ignoreValue);
    std::unique_ptr<db::Recordset> GetWTCustomerTopRS(int32_t transactionType, int32_t N,
                                                      const std::string& filter,
                                                      int32_t ignoreValue);

    // The transactions the imports of this object stored (not those found stored).
    long RowsStored() const { return rowsStored_; }

private:
    walletpages::Wallets Wallets(const cEVEChar& chr);
    bool TransactionExists(const cEVEWalletTransaction& t);

    db::Connection& con_;
    ImportProgress* progress_ = nullptr;
    std::string apiBaseURL_;
    long rowsStored_ = 0;
    int32_t importFilter_;
    KeyedCollection<cEVEWalletTransaction> items_;
    walletpages::PagedCache pages_;
};
