#include "accounts/cEVEOutposts.h"

#include "accounts/RowsetImport.h"
#include "accounts/cEVEOutpost.h"
#include "api/modEVEAPIUtil.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

namespace {
// The cache's query type of the conquerable station list.
constexpr int32_t kQueryOutposts = 11;
} // namespace

cEVEOutposts::cEVEOutposts(db::Connection& con, std::string apiBaseURL)
    : con_(con), apiBaseURL_(std::move(apiBaseURL)) {}

std::string cEVEOutposts::OutpostsURL() const {
    return apiBaseURL_ + "/eve/ConquerableStationList.xml.aspx";
}

void cEVEOutposts::GetOutpostsXML() {
    static const char* const kTrace = "cEVEOutposts:GetOutpostsXML->";
    Log().Trace(kTrace);
    rowsetimport::FetchAndImport(con_, OutpostsURL(), kQueryOutposts, kTrace,
                                 [this](const std::string& xml) { ParseXML(xml); });
}

int32_t cEVEOutposts::ParseXML(const std::string& XML) {
    static const char* const kTrace = "cEVEOutposts:ParseXML->";
    Log().Trace(kTrace, XML);
    using rowsetimport::ReadLong;
    long count = rowsetimport::WalkRowset(
        con_, XML, "Processed outpost #", kTrace, [&](const xml::Node& row) {
            cEVEOutpost outpost(con_);
            outpost.corporationID = ReadLong(GetXMLAttributeValue(row, "corporationID"));
            outpost.corporationName = GetXMLAttributeValue(row, "corporationName");
            outpost.solarSystemID = ReadLong(GetXMLAttributeValue(row, "solarSystemID"));
            outpost.stationID = ReadLong(GetXMLAttributeValue(row, "stationID"));
            outpost.stationName = GetXMLAttributeValue(row, "stationName");
            outpost.stationTypeID = ReadLong(GetXMLAttributeValue(row, "stationTypeID"));
            outpost.Save();
        });
    return static_cast<int32_t>(count);
}
