#include "accounts/RowsetImport.h"

#include "api/cXMLCacheFile.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "platform/RuntimeError.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"

#include <cctype>
#include <limits>

namespace rowsetimport {

namespace {
// Events run after every this many rows, so Pause and Exit are seen in time.
constexpr long kPumpEvery = 25;
} // namespace

int32_t ReadLong(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1)
            throw RuntimeError(errnum::Overflow, "Tarnfetch", "Overflow");
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        throw RuntimeError(errnum::Overflow, "Tarnfetch", "Overflow");
    return static_cast<int32_t>(value);
}

std::string FormatCount(long count) {
    std::string digits = std::to_string(count < 0 ? -static_cast<long long>(count) : count);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return count < 0 ? "-" + grouped : grouped;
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
                StatusMsg(statusPrefix + FormatCount(count));
                if (count % kPumpEvery == 0) platform::Pump();
                if (StopRequested()) break;
            }
        } catch (const std::exception& e) {
            // the rows stored before the failure are sound: keep them
            Log().LogError(traceName, e);
        }
        tx.Commit();
    } catch (const std::exception& e) {
        Log().LogError(traceName, e);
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
