#include "accounts/RowsetImport.h"

#include "accounts/AccountSupport.h"
#include "api/cXMLCacheFile.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "platform/RuntimeError.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"

#include <limits>
#include <optional>

namespace rowsetimport {

namespace {
// Events run after every this many rows, so Pause and Exit are seen in time.
constexpr long kPumpEvery = 25;
} // namespace

int32_t ReadLong(const std::string& text) {
    if (std::optional<int64_t> v = accounts::LeadingNumber(text)) {
        if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
            throw RuntimeError(errnum::Overflow, "Tarnfetch", "Overflow");
        return static_cast<int32_t>(*v);
    }
    // nothing read: either no number at all, or one beyond 64 bits
    size_t firstDigit = text.find_first_of("0123456789");
    if (firstDigit != std::string::npos && accounts::LeadingNumber(text.substr(0, firstDigit + 1)))
        throw RuntimeError(errnum::Overflow, "Tarnfetch", "Overflow");
    return 0;
}

long WalkRowset(db::Connection& con, const std::string& xml, const std::string& statusPrefix,
                const std::string& traceName, const std::function<void(const xml::Node&)>& onRow) {
    long count = 0;
    try {
        xml::Document doc;
        if (!doc.LoadXML(xml)) return 0;
        xml::Node rowset = doc.SelectSingleNode("//eveapi/result/rowset");
        if (!rowset || !rowset.HasChildNodes()) return 0;

        db::Transaction tx(con);
        try {
            for (const xml::Node& row : rowset.ChildNodes()) {
                onRow(row);
                ++count;
                StatusMsg(statusPrefix + accounts::GroupedCount(count));
                if (count % kPumpEvery == 0) platform::Pump();
                if (StopRequested()) break;
            }
        } catch (const std::exception& e) {
            // the rows stored before the failure are sound: keep them
            Log().LogError(traceName, e);
            CountDownloadFailure();
        }
        tx.Commit();
    } catch (const std::exception& e) {
        Log().LogError(traceName, e);
        CountDownloadFailure();
    }
    return count;
}

void FetchAndImport(db::Connection& con, const std::string& url, int32_t queryType,
                    const std::string& traceName,
                    const std::function<void(const std::string& xml)>& import) {
    try {
        cXMLCacheFile cache(con);
        if (cache.GetXML(url, "", queryType)) import(cache.XMLFile());
    } catch (const std::exception& e) {
        Log().LogError(traceName, e);
    }
}

} // namespace rowsetimport
