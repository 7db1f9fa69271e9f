// The walk back through the pages of one wallet that the transaction and the
// journal imports share: the first page from fromID 0, then, while a page is
// full, the page before its lowest id, until a page is short, still valid in
// the cache (imported before), or cannot be downloaded.
#pragma once

#include "api/DocumentImport.h"
#include "api/cXMLCacheFile.h"
#include "platform/Money.h"

#include <cstdint>
#include <functional>
#include <string>

class cEVEAPIKey;
class cEVEChar;

namespace walletpages {

// Rows a page holds at most (the request's rowCount).
inline constexpr int32_t kRowCount = 2560;

struct Page {
    Money lowestID;             // what the import returned
    int32_t rows = 0;           // rows read
    docimport::Outcome outcome; // how its walk ended
};

// Walks the pages of url for the request body base + "&rowCount=2560&fromID=...".
// cacheFresh is the caller's flag that its cache's CacheState keeps (false
// once a still-valid copy answered); it is set back to true when it ends the
// walk. onPage gets the page number before import(document) imports it.
// Each page fetched is stored expired after its import; the pages become
// valid together once the walk reaches its natural end. A walk that does not
// (an import stopped by Pause or Exit or cut short by a failure, a later page
// that cannot be downloaded, a kill) leaves them expired, so that the next
// walk starts again from the first page; a run-time error of an import is
// raised after its page was stored.
void Walk(cXMLCacheFile& cache, bool& cacheFresh, const std::string& url, const std::string& base,
          int32_t queryType, const std::function<void(int32_t page)>& onPage,
          const std::function<Page(const xml::Document& doc)>& import);

// What the personal and the corporation download of one kind need: the cache
// and its fresh flag, the kind's count event, and the import of one page.
struct Wallets {
    cXMLCacheFile& cache;
    bool& cacheFresh;
    std::function<void(int32_t eType, int32_t lValue)> count;
    std::function<Page(const xml::Document& doc, int32_t CharOrCorp, int32_t WalletID)> import;
};

// Imports one page of a wallet kind: each row through importRow, which stores
// it when it is new and returns its id, in one transaction (rows of a page
// cut short stay). Returns the lowest id, -1 for a rowset without rows (rows
// 0), 0 for a text that did not parse or has no rowset (rows left alone);
// outcome, when given, tells how the walk ended. A run-time error of a row is
// raised after the rows before it were committed.
Money ImportPage(db::Connection& con, const xml::Document& doc, int32_t& rows,
                 docimport::Outcome* outcome,
                 const std::function<Money(RowReader& row, long number)>& importRow);
// The same over rows of either source (a document's rowset or mapped rows).
Money ImportRows(db::Connection& con, const docimport::Rows& found, int32_t& rows,
                 docimport::Outcome* outcome,
                 const std::function<Money(RowReader& row, long number)>& importRow);

// The cache of a paged import and its fresh flag: CacheState 0 (a stored copy
// expired) sets it, 1 (a stored copy still valid) clears it.
class PagedCache {
public:
    PagedCache(db::Connection& con, const ApiSettings& settings);
    PagedCache(const PagedCache&) = delete;
    PagedCache& operator=(const PagedCache&) = delete;

    // The downloads' needs over this cache, with the kind's count event and page import.
    Wallets
    For(std::function<void(int32_t eType, int32_t lValue)> count,
        std::function<Page(const xml::Document& doc, int32_t CharOrCorp, int32_t WalletID)> import);

    cXMLCacheFile cache;
    bool fresh = true;
};

// The personal wallet (1000): the status text, the count events 0 and 3, the
// pages of url for the request body base (key pair and character).
void Personal(const Wallets& w, const std::string& url, const std::string& base, int32_t queryType);
// The corporation's seven divisions 1000 to 1006 in order, each with its
// status text, count events and pages (corpKey + "&accountKey=" + division);
// a stop check after each division ends the loop.
void Corporation(const Wallets& w, const std::string& url, const std::string& corpKey,
                 int32_t queryType);

// The downloads of one kind for a key and a character: the personal wallet
// (the character's key pair and its id) or the corporation's divisions (the
// corporation key pair), pages of url. True unless a run-time error ended it
// (logged as 1001 with trace); no key raises 424 and is logged so.
bool DownloadPersonal(const Wallets& w, const char* trace, const cEVEAPIKey* key,
                      const cEVEChar& chr, const std::string& url, int32_t queryType);
bool DownloadCorporation(const Wallets& w, const char* trace, const cEVEAPIKey* key,
                         const std::string& url, int32_t queryType);

} // namespace walletpages
