#include "accounts/cEVERefTypes.h"

#include "accounts/RowsetImport.h"
#include "accounts/cEVERefType.h"
#include "api/modEVEAPIUtil.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

namespace {
// The cache's query type of the reference type list.
constexpr int32_t kQueryRefTypes = 7;
} // namespace

cEVERefTypes::cEVERefTypes(db::Connection& con, std::string apiBaseURL)
    : con_(con), apiBaseURL_(std::move(apiBaseURL)) {}

std::string cEVERefTypes::RefTypesURL() const {
    return apiBaseURL_ + "/eve/RefTypes.xml.aspx";
}

void cEVERefTypes::GetRefTypesXML() {
    static const char* const kTrace = "cEVERefTypes:GetRefTypesXML->";
    Log().Trace(kTrace);
    rowsetimport::FetchAndImport(con_, RefTypesURL(), kQueryRefTypes, kTrace,
                                 [this](const std::string& xml) { ParseXML(xml); });
}

int32_t cEVERefTypes::ParseXML(const std::string& XML) {
    static const char* const kTrace = "cEVERefTypes:ParseXML->";
    Log().Trace(kTrace, XML);
    int32_t lastID = 0;
    rowsetimport::WalkRowset(con_, XML, "Processed ref type #", kTrace, [&](const xml::Node& row) {
        cEVERefType refType(con_);
        refType.refTypeID = rowsetimport::ReadLong(GetXMLAttributeValue(row, "refTypeID"));
        refType.refTypeName = GetXMLAttributeValue(row, "refTypeName");
        refType.Save();
        lastID = refType.refTypeID;
    });
    return lastID;
}

std::string cEVERefTypes::GetRefNameByID(int32_t refTypeID) {
    Log().Trace("cEVERefTypes:GetRefNameByID->", refTypeID);
    cEVERefType refType(con_);
    refType.refTypeID = refTypeID;
    return refType.Load(-1) ? refType.refTypeName : std::string();
}
