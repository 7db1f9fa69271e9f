/*
 * Brings the reference type table up to date from the game API and answers name lookups from it.
 * Both import routes, the cached download and a given text, end in ParseDocument, which saves one
 * cEVERefType per row. GetRefNameByID reads the stored table only and starts no download.
 */
#include "accounts/cEVERefTypes.h"

#include "accounts/RowsetImport.h"
#include "accounts/cEVERefType.h"
#include "api/ApiCodes.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

namespace {
// The cache's query type of the reference type list.
constexpr int32_t kQueryRefTypes = querytype::kRefTypes;
constexpr const char* kParseTrace = "cEVERefTypes:ParseXML->";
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
                                 [this](const xml::Document& doc) { ParseDocument(doc); });
}

int32_t cEVERefTypes::ParseXML(const std::string& XML) {
    Log().Trace(kParseTrace, XML);
    xml::Document doc;
    doc.LoadXML(XML);
    return ParseDocument(doc);
}

int32_t cEVERefTypes::ParseDocument(const xml::Document& doc) {
    // Stays 0 when no row is walked; otherwise each row overwrites it, so rows numbered 1, 2, 10
    // in document order return 10, not the count 3.
    int32_t lastID = 0;
    rowsetimport::WalkRowset(con_, doc, "Processed ref type #", kParseTrace, [&](RowReader& row) {
        cEVERefType refType(con_);
        refType.refTypeID = row.Long("refTypeID");
        refType.refTypeName = row.Text("refTypeName");
        refType.Save();
        lastID = refType.refTypeID;
    });
    return lastID;
}

std::string cEVERefTypes::GetRefNameByID(int32_t refTypeID) {
    Log().Trace("cEVERefTypes:GetRefNameByID->", refTypeID);
    cEVERefType refType(con_);
    refType.refTypeID = refTypeID;
    // Load(-1) uses the number just set. A name is returned only if both columns were read.
    return refType.Load(-1) ? refType.refTypeName : std::string();
}
