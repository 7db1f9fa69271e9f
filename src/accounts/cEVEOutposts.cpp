/*
 * Imports the game API's station list into the static station table. GetOutpostsXML has the
 * document fetched and handed to ParseDocument, while ParseXML parses a text and joins the same
 * path. Each row there fills one cEVEOutpost, which writes itself through the shared connection.
 */
#include "accounts/cEVEOutposts.h"

#include "accounts/RowsetImport.h"
#include "accounts/cEVEOutpost.h"
#include "api/ApiCodes.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

namespace {
// The cache's query type of the conquerable station list.
constexpr int32_t kQueryOutposts = querytype::kOutposts;
constexpr const char* kParseTrace = "cEVEOutposts:ParseXML->";
} // namespace

cEVEOutposts::cEVEOutposts(db::Connection& con, std::string apiBaseURL)
    : con_(con), apiBaseURL_(std::move(apiBaseURL)) {}

std::string cEVEOutposts::OutpostsURL() const {
    // The path brings its own leading slash, so the base URL is expected to end without one.
    return apiBaseURL_ + "/eve/ConquerableStationList.xml.aspx";
}

void cEVEOutposts::GetOutpostsXML() {
    static const char* const kTrace = "cEVEOutposts:GetOutpostsXML->";
    Log().Trace(kTrace);
    rowsetimport::FetchAndImport(con_, OutpostsURL(), kQueryOutposts, kTrace,
                                 [this](const xml::Document& doc) { ParseDocument(doc); });
}

int32_t cEVEOutposts::ParseXML(const std::string& XML) {
    Log().Trace(kParseTrace, XML);
    xml::Document doc;
    doc.LoadXML(XML);
    return ParseDocument(doc);
}

int32_t cEVEOutposts::ParseDocument(const xml::Document& doc) {
    docimport::Outcome outcome = rowsetimport::WalkRowset(
        con_, doc, "Processed outpost #", kParseTrace, [&](RowReader& row) {
            // A new record for each row keeps values of the previous station from leaking into
            // this one.
            cEVEOutpost outpost(con_);
            outpost.corporationID = row.Long("corporationID");
            outpost.corporationName = row.Text("corporationName");
            outpost.solarSystemID = row.Long("solarSystemID");
            outpost.stationID = row.Long("stationID");
            outpost.stationName = row.Text("stationName");
            outpost.stationTypeID = row.Long("stationTypeID");
            outpost.Save();
        });
    // The walk counts rows as long; the count is narrowed here to the int32_t that callers get.
    return static_cast<int32_t>(outcome.rows);
}
