// What the wallet transaction and journal collections share: the stored
// records of the current call under their keys, the count events of the
// kind, the paged cache and the personal and corporation downloads over it,
// and the import of a page's text or document through the kind's ImportRows.
#pragma once

#include "api/DocumentImport.h"
#include "api/ImportProgress.h"
#include "platform/Database.h"
#include "platform/Money.h"
#include "platform/xml/Document.h"
#include "shell/ApiSettings.h"
#include "shell/Context.h"
#include "shell/KeyedCollection.h"
#include "shell/RecordPattern.h"
#include "shell/cAppLog.h"
#include "wallet/WalletPages.h"

#include <cstdint>
#include <memory>
#include <string>

class cEVEAPIKey;
class cEVEChar;

// Kind: the collection (its ImportRows imports a page's rows); Record: its record class.
template <class Kind, class Record> class WalletRecords {
public:
    WalletRecords(const WalletRecords&) = delete;
    WalletRecords& operator=(const WalletRecords&) = delete;

    // Where the count events go (not owned): kStart at the start of each
    // wallet, kWallet with its WalletID, kPage with the page number after each
    // page was fetched, kRows with the row number within the page after each row.
    void SetProgress(ImportProgress* progress) { progress_ = progress; }
    // Raises one count event (the ESI walk of the kind raises them here too).
    void Count(int32_t eType, int32_t lValue) {
        if (progress_) progress_->Count(progressKind_, eType, lValue);
    }

    // A duplicate key is ignored.
    void Add(std::unique_ptr<Record> record) {
        const std::string key = record->Key();
        if (!items_.Contains(key)) items_.Add(std::move(record), key);
    }
    // Raises 5 for a key that is not there.
    void Remove(const std::string& key) { items_.Remove(key); }
    size_t Count() const { return items_.Count(); }
    Record& Item(size_t position) { return items_.Item(position); }
    Record& Item(const std::string& key) { return items_.Item(key); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }

    // The import of one page's document (see the kind's ImportRows).
    Money ParseDocument(const cEVEChar& chr, const xml::Document& doc, int32_t CharOrCorp,
                        int32_t WalletID, int32_t& rows, docimport::Outcome* outcome = nullptr) {
        return static_cast<Kind*>(this)->ImportRows(chr, docimport::RowsetRows(doc), CharOrCorp,
                                                    WalletID, rows, outcome);
    }

protected:
    // parseTrace: the kind's "...:ParseXML->".
    WalletRecords(db::Connection& con, const ApiSettings& settings, ImportProgress::Kind kind,
                  const char* parseTrace)
        : con_(con), apiBaseURL_(settings.eveApiBaseURL), pages_(con, settings),
          progressKind_(kind), parseTrace_(parseTrace) {}
    ~WalletRecords() = default;

    // The import of one page's text.
    Money ParseText(const cEVEChar& chr, const std::string& XML, int32_t CharOrCorp,
                    int32_t WalletID, int32_t& rows) {
        Log().Trace(parseTrace_, TypeTag{"cEVEChar"}, XML, CharOrCorp, WalletID, rows);
        xml::Document doc;
        doc.LoadXML(XML);
        return ParseDocument(chr, doc, CharOrCorp, WalletID, rows);
    }

    // The personal wallet and the corporation's divisions of the kind, from
    // apiBaseURL + path: true unless a run-time error ended the download.
    bool DownloadPersonal(const char* trace, const cEVEAPIKey* key, const cEVEChar& chr,
                          const char* path, int32_t queryType) {
        return walletpages::DownloadPersonal(Wallets(chr), trace, key, chr, apiBaseURL_ + path,
                                             queryType);
    }
    bool DownloadCorporation(const char* trace, const cEVEAPIKey* key, const cEVEChar& chr,
                             const char* path, int32_t queryType) {
        return walletpages::DownloadCorporation(Wallets(chr), trace, key, apiBaseURL_ + path,
                                                queryType);
    }

    // Loads the listed rows of the table (record::ForEachID) into the collection.
    bool LoadList(const std::string& table, const std::string& filter, const std::string& order,
                  bool loadAll, const char* trace) {
        items_.Clear();
        return record::ForEachID(con_, table, filter, order, trace, [&](int32_t id) {
            auto r = std::make_unique<Record>(con_);
            if (!r->Load(id, loadAll)) return false;
            Add(std::move(r));
            return true;
        });
    }

    db::Connection& con_;
    std::string apiBaseURL_;
    KeyedCollection<Record> items_;

private:
    walletpages::Wallets Wallets(const cEVEChar& chr) {
        return pages_.For(
            [this](int32_t t, int32_t v) { Count(t, v); },
            [this, &chr](const xml::Document& doc, int32_t CharOrCorp, int32_t wallet) {
                // the collection holds what this page stored: a long walk does
                // not keep every row it stored in memory
                items_.Clear();
                walletpages::Page page;
                Log().Trace(parseTrace_, TypeTag{"cEVEChar"}, pages_.cache.XMLFile(), CharOrCorp,
                            wallet, page.rows);
                page.lowestID =
                    ParseDocument(chr, doc, CharOrCorp, wallet, page.rows, &page.outcome);
                return page;
            });
    }

    walletpages::PagedCache pages_;
    ImportProgress* progress_ = nullptr;
    ImportProgress::Kind progressKind_;
    const char* parseTrace_;
};
