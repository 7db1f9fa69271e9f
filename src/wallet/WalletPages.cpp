/*
 * Downloads wallet pages from the newest back to older ones and imports each as it arrives.
 * DownloadPersonal and DownloadCorporation build the request body from the key, WalkWallet raises
 * the count events for one wallet, and Walk fetches and imports its pages. ImportRows supplies the
 * lowest id from which Walk asks for the next page. The cache and its fresh flag are shared by all
 * walks of one PagedCache, so wallets must be walked one after another.
 */
#include "wallet/WalletPages.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "api/ApiCodes.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"
#include "wallet/WalletSupport.h"

#include <exception>
#include <vector>

namespace walletpages {

namespace {
// A walk's pages become valid once its last page is in, all in one
// transaction: a walk cut short (by a kill even) leaves them expired, and the
// next walk starts again from the first page.
struct FetchedPage {
    // Key and expiry are kept per page because the cache object describes only the page it fetched
    // last.
    int32_t key;
    DateTime validUntil;
};
void MarkValid(cXMLCacheFile& cache, db::Connection& con, const std::vector<FetchedPage>& pages) {
    if (pages.empty()) return;
    try {
        db::Transaction transaction(con);
        for (const FetchedPage& page : pages)
            cache.MarkValid(page.key, page.validUntil);
        transaction.Commit();
    } catch (const std::exception& e) {
        // the pages stay expired: the next walk imports them again
        Log().LogError("walletpages:Walk->", e);
    }
}
} // namespace

void Walk(cXMLCacheFile& cache, bool& cacheFresh, const std::string& url, const std::string& base,
          int32_t queryType, const std::function<void(int32_t page)>& onPage,
          const std::function<Page(const xml::Document& doc)>& import) {
    const std::string pageParams = base + "&rowCount=" + std::to_string(kRowCount) + "&fromID=";
    std::string params = pageParams + "0";
    std::vector<FetchedPage> fetched;
    cache.SetStoring(cXMLCacheFile::Storing::WithImport);
    for (int32_t page = 1;; ++page) {
        // When the first page fails there is nothing to mark. When a later one fails, the return
        // skips MarkValid and the pages already imported stay expired.
        if (!cache.GetXML(url, params, queryType)) {
            // the pages before this one hold rows whose older neighbours are missing
            if (!fetched.empty()) return;
            break;
        }
        // During GetXML the CacheState callback clears the flag if a still valid copy answered, so
        // this page was imported before. The flag is set back for the next wallet, and the newer
        // pages fetched in this walk still become valid.
        if (!cacheFresh) {
            cacheFresh = true;
            break;
        }
        onPage(page);
        Page result;
        try {
            result = import(cache.Document());
        } catch (...) {
            // The copy must be kept expired on this path too, or the failed page could count as
            // imported at the next walk.
            cache.KeepNewCopyExpired();
            throw;
        }
        // stored expired: it becomes valid with the walk
        cache.KeepNewCopyExpired();
        if (!result.outcome.Completed()) return;
        fetched.push_back({cache.CRC(), cache.DateCachedUntil()});
        // A full page of 2560 rows whose lowest id is 5000 leads to a request from 5000; a page of
        // 2559 rows is the last. The second test stops on the 0 and -1 that ImportRows returns
        // when it has no id.
        if (result.rows < kRowCount || result.lowestID <= Money()) break;
        params = pageParams + result.lowestID.ToString();
        platform::Pump();
    }
    MarkValid(cache, cache.Con(), fetched);
}

Money ImportPage(db::Connection& con, const xml::Document& doc, int32_t& rows,
                 docimport::Outcome* outcome,
                 const std::function<Money(RowReader& row, long number)>& importRow) {
    return ImportRows(con, docimport::RowsetRows(doc), rows, outcome, importRow);
}

Money ImportRows(db::Connection& con, const docimport::Rows& found, int32_t& rows,
                 docimport::Outcome* outcome,
                 const std::function<Money(RowReader& row, long number)>& importRow) {
    if (outcome) outcome->shape = found.shape;
    // rows is left untouched here, so the caller must have set it beforehand.
    if (found.shape == docimport::Shape::NotParsed || found.shape == docimport::Shape::NoRowset)
        return Money();
    if (found.shape == docimport::Shape::NoRows) {
        rows = 0;
        return Money::FromWhole(-1);
    }
    // The -1 stands for "no id yet", and the first row replaces it. Ids 700, 650 and 690 give 700,
    // then 650, and 650 remains.
    Money lowest = Money::FromWhole(-1);
    docimport::Outcome walk = docimport::WalkRows(con, found, {docimport::EarlyEnd::Keep, 25},
                                                  [&](RowReader& row, long number) {
                                                      const Money id = importRow(row, number);
                                                      if (lowest < Money() || id < lowest)
                                                          lowest = id;
                                                  });
    rows = static_cast<int32_t>(walk.rows);
    // Both rows and outcome are filled before the failure is thrown, so a caller that catches it
    // can still see how far the page got.
    if (outcome) *outcome = walk;
    if (walk.failure) throw *walk.failure;
    return lowest;
}

PagedCache::PagedCache(db::Connection& con, const ApiSettings& settings) : cache(con, settings) {
    // The callback holds this, which is why a PagedCache cannot be copied. A state other than 0 or
    // 1 leaves the flag alone.
    cache.CacheState = [this](int32_t state) {
        if (state == 0) fresh = true;
        if (state == 1) fresh = false;
    };
}

Wallets PagedCache::For(
    std::function<void(int32_t eType, int32_t lValue)> count,
    std::function<Page(const xml::Document& doc, int32_t CharOrCorp, int32_t WalletID)> import) {
    // The result refers to this object's cache and flag and must not outlive it.
    return {cache, fresh, std::move(count), std::move(import)};
}

namespace {
void WalkWallet(const Wallets& w, const std::string& url, const std::string& base,
                int32_t queryType, int32_t CharOrCorp, int32_t walletID) {
    w.count(countevent::kStart, 0);
    w.count(countevent::kWallet, walletID);
    Walk(
        w.cache, w.cacheFresh, url, base, queryType,
        [&](int32_t page) { w.count(countevent::kPage, page); },
        [&](const xml::Document& doc) { return w.import(doc, CharOrCorp, walletID); });
}
} // namespace

void Personal(const Wallets& w, const std::string& url, const std::string& base,
              int32_t queryType) {
    StatusMsg("Attempting to download " + url + " ...");
    // The 1 is passed to the import as CharOrCorp and marks the rows as personal; Corporation
    // passes 2.
    WalkWallet(w, url, base, queryType, 1, 1000);
}

void Corporation(const Wallets& w, const std::string& url, const std::string& corpKey,
                 int32_t queryType) {
    for (int32_t accountKey = 1000; accountKey <= 1006; ++accountKey) {
        StatusMsg("Attempting to download " + url + " for wallet #" + std::to_string(accountKey) +
                  " ...");
        WalkWallet(w, url, corpKey + "&accountKey=" + std::to_string(accountKey), queryType, 2,
                   accountKey);
        platform::Pump();
        if (StopRequested()) break;
    }
}

bool DownloadPersonal(const Wallets& w, const char* trace, const cEVEAPIKey* key,
                      const cEVEChar& chr, const std::string& url, int32_t queryType) {
    Log().Trace(trace, TypeTag{"cEVEAPIKey"}, TypeTag{"cEVEChar"});
    try {
        // The key is checked inside the try so that a missing one is logged and returned as false
        // instead of reaching the caller.
        const cEVEAPIKey& k = walletsupport::RequireKey(key, trace);
        Personal(w, url,
                 "keyID=" + std::to_string(k.keyIDChar()) + "&vCode=" + k.vCodeChar() +
                     "&characterID=" + std::to_string(chr.EVEcharID()),
                 queryType);
        return true;
    } catch (const std::exception& e) {
        Log().LogError(trace, e);
        return false;
    }
}

bool DownloadCorporation(const Wallets& w, const char* trace, const cEVEAPIKey* key,
                         const std::string& url, int32_t queryType) {
    Log().Trace(trace, TypeTag{"cEVEAPIKey"}, TypeTag{"cEVEChar"});
    try {
        const cEVEAPIKey& k = walletsupport::RequireKey(key, trace);
        // An error raised in one division leaves the loop in Corporation, so the divisions after
        // it are not downloaded. A page that merely cannot be fetched ends only its own walk and
        // still gives true.
        Corporation(w, url, "keyID=" + std::to_string(k.keyIDCorp()) + "&vCode=" + k.vCodeCorp(),
                    queryType);
        return true;
    } catch (const std::exception& e) {
        Log().LogError(trace, e);
        return false;
    }
}

} // namespace walletpages
