// The wallet transactions of the characters: the download and import of the
// personal wallet and the seven corporation wallet divisions page by page
// without duplicates, the stored rows as a keyed collection, plain queries,
// and the statistics over the stored transactions.
#pragma once

#include "api/DocumentImport.h"
#include "api/ImportProgress.h"
#include "platform/Database.h"
#include "platform/Money.h"
#include "wallet/WalletRecords.h"
#include "wallet/cEVEWalletTransaction.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class cEVEAPIKey;
class cEVEChar;

class cEVEWalletTransactions : public WalletRecords<cEVEWalletTransactions, cEVEWalletTransaction> {
public:
    // con: the application's connection; settings: the game API's base URL
    // and what its transport is made with; importFilter: WTImportFilter.
    cEVEWalletTransactions(db::Connection& con, const ApiSettings& settings,
                           int32_t importFilter = 1);

    void EVEWalletTransactionsClear() { items_.Clear(); }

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
    // ParseDocument does the same for a parsed document; outcome (when given)
    // tells how the walk ended.
    Money ParseXML(const cEVEChar& chr, const std::string& XML, int32_t CharOrCorp,
                   int32_t& WalletID, int32_t& rows) {
        return ParseText(chr, XML, CharOrCorp, WalletID, rows);
    }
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
    long rowsStored_ = 0;
    int32_t importFilter_;
};
