// The wallet journals of the characters: the download and import of the
// personal wallet and the seven corporation wallet divisions page by page
// without duplicates, the entries stored by the current call, and queries.
#pragma once

#include "api/DocumentImport.h"
#include "api/ImportProgress.h"
#include "platform/Database.h"
#include "platform/Money.h"
#include "shell/KeyedCollection.h"
#include "wallet/WalletPages.h"
#include "wallet/cEVEWalletJournal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class cEVEAPIKey;
class cEVEChar;

class cEVEWalletJournals {
public:
    cEVEWalletJournals(db::Connection& con, const ApiSettings& settings);

    // Where the count events go (not owned): kStart at the start of each
    // wallet, kWallet with its WalletID, kPage with the page number, kRows
    // with the row number in the page.
    void SetProgress(ImportProgress* progress) { progress_ = progress; }
    // Raises one count event (the ESI walk of the kind raises them here too).
    void Count(int32_t eType, int32_t lValue) {
        if (progress_) progress_->Count(ImportProgress::Kind::WalletJournal, eType, lValue);
    }

    // A duplicate key is ignored.
    void Add(std::unique_ptr<cEVEWalletJournal> record);
    // Raises 5 for a key that is not there.
    void Remove(const std::string& key);
    void EVEWalletJournalsClear() { items_.Clear(); }
    size_t Count() const { return items_.Count(); }
    cEVEWalletJournal& Item(size_t position) { return items_.Item(position); }
    cEVEWalletJournal& Item(const std::string& key) { return items_.Item(key); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }

    // True unless a run-time error ended the download. A walk that did not
    // reach its end keeps the entries it stored and lets the pages it fetched
    // expire, so the next call walks them again.
    bool GetWalletJournalCharXML(const cEVEAPIKey* key, const cEVEChar& chr);
    bool GetWalletJournalCorpXML(const cEVEAPIKey* key, const cEVEChar& chr);

    // Imports one page: the lowest refID seen, -1 when the rowset has no rows,
    // 0 when the text does not parse or has no rowset. A run-time error of a
    // row, or an entry the database refuses other than as a duplicate, ends
    // the page (the entries before it stay stored) and is raised.
    Money ParseXML(const cEVEChar& chr, const std::string& XML, int32_t CharOrCorp,
                   int32_t WalletID, int32_t& rows);
    Money ParseDocument(const cEVEChar& chr, const xml::Document& doc, int32_t CharOrCorp,
                        int32_t WalletID, int32_t& rows, docimport::Outcome* outcome = nullptr);
    // The same over rows of either source: a document's rowset or rows that
    // another source mapped onto the rowset's attribute names.
    Money ImportRows(const cEVEChar& chr, const docimport::Rows& found, int32_t CharOrCorp,
                     int32_t WalletID, int32_t& rows, docimport::Outcome* outcome = nullptr);

    // Queries; a where clause starts with WHERE, an order clause with ORDER BY.
    bool GetEVEWalletJournals(const std::string& where, const std::string& order, bool loadAll);
    std::unique_ptr<db::Recordset> GetEVEWalletJournalsRS(const std::string& where,
                                                          const std::string& order,
                                                          std::string& fieldList,
                                                          std::string& table);
    int32_t GetEVEWalletJournalsCount(const std::string& where);
    DateTime GetNewestWJDate(const std::string& where);
    // extraCondition is a bare condition joined with AND (or empty).
    Money GetWJTotalByRefType(int32_t refTypeID, const std::string& extraCondition);
    // extraCondition starts with AND (or is blank).
    bool DeleteEVEWalletJournalsForEVEUserID(int32_t EVEUserID, const std::string& extraCondition);

private:
    walletpages::Wallets Wallets(const cEVEChar& chr);
    bool JournalExists(const cEVEWalletJournal& j);

    db::Connection& con_;
    ImportProgress* progress_ = nullptr;
    std::string apiBaseURL_;
    KeyedCollection<cEVEWalletJournal> items_;
    walletpages::PagedCache pages_;
};
