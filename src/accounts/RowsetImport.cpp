#include "accounts/RowsetImport.h"

#include "accounts/AccountSupport.h"
#include "api/cXMLCacheFile.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"

namespace rowsetimport {

docimport::Outcome WalkRowset(db::Connection& con, const xml::Document& doc,
                              const std::string& statusPrefix, const std::string& traceName,
                              const std::function<void(RowReader& row)>& onRow) {
    docimport::Outcome outcome = docimport::Walk(
        con, docimport::RowsetRows(doc), {}, [&](const xml::Node& node, long number) {
            RowReader row(node);
            onRow(row);
            StatusMsg(statusPrefix + accounts::GroupedCount(number));
        });
    if (outcome.failure) Log().LogError(traceName, *outcome.failure);
    return outcome;
}

void FetchAndImport(db::Connection& con, const std::string& url, int32_t queryType,
                    const std::string& traceName,
                    const std::function<void(const xml::Document& doc)>& import) {
    try {
        cXMLCacheFile cache(con, App().Api());
        if (cache.GetXML(url, "", queryType)) import(cache.Document());
    } catch (const std::exception& e) {
        Log().LogError(traceName, e);
    }
}

} // namespace rowsetimport
