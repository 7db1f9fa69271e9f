#include "wallet/WalletPages.h"

#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

#include <exception>
#include <vector>

namespace walletpages {

namespace {
void LetExpire(cXMLCacheFile& cache, const std::vector<int32_t>& keys) {
    for (int32_t key : keys) {
        try {
            cache.MarkExpired(key);
        } catch (const std::exception& e) {
            // the page stays valid until its time: the next walk may stop there
            Log().LogError("walletpages:Walk->", e);
        }
    }
}
} // namespace

void Walk(cXMLCacheFile& cache, bool& cacheFresh, const std::string& url, const std::string& base,
          int32_t queryType, const std::function<void(int32_t page)>& onPage,
          const std::function<Page(const xml::Document& doc)>& import) {
    const std::string pageParams = base + "&rowCount=" + std::to_string(kRowCount) + "&fromID=";
    std::string params = pageParams + "0";
    std::vector<int32_t> fetched;
    bool complete = true;
    try {
        for (int32_t page = 1;; ++page) {
            if (!cache.GetXML(url, params, queryType)) {
                // the pages before this one hold rows whose older neighbours are missing
                complete = fetched.empty();
                break;
            }
            if (!cacheFresh) {
                cacheFresh = true;
                break;
            }
            fetched.push_back(cache.CRC());
            onPage(page);
            Page result = import(cache.Document());
            if (!result.outcome.Completed()) {
                complete = false;
                break;
            }
            if (result.rows < kRowCount || result.lowestID <= Money()) break;
            params = pageParams + result.lowestID.ToString();
            platform::Pump();
        }
    } catch (...) {
        LetExpire(cache, fetched);
        throw;
    }
    if (!complete) LetExpire(cache, fetched);
}

} // namespace walletpages
