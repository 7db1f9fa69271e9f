/*
 * Builds API answers as an XML tree under an eveapi root. FromStored or Error hangs a result or an
 * error element below it, ApplyPaging may then cut and sort the rows in place, and Text adds the
 * two times to a copy and writes that out, so the times are those of the call to Text.
 */
#include "ApiDocument.h"

#include "FormFields.h"
#include "ServerTime.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

ApiDocument::ApiDocument() : doc_(std::make_unique<pugi::xml_document>()) {
    doc_->append_child("eveapi").append_attribute("version") = "2";
}
// Defined here because the header only declares pugi::xml_document, and unique_ptr needs the
// complete type to delete it.
ApiDocument::~ApiDocument() = default;
ApiDocument::ApiDocument(ApiDocument&&) noexcept = default;
ApiDocument& ApiDocument::operator=(ApiDocument&&) noexcept = default;

std::optional<ApiDocument> ApiDocument::FromStored(const std::string& text) {
    pugi::xml_document stored;
    // parse_fragment keeps text outside any element and accepts input without an element, which is
    // why firstElement is checked below.
    if (!stored.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_fragment))
        return std::nullopt;
    pugi::xml_node firstElement =
        stored.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    if (!firstElement || std::strcmp(firstElement.name(), "eveapi") == 0) return std::nullopt;

    // A lone <result> is taken as the result itself, anything else as its content.
    pugi::xml_node content = stored;
    // Counted because a result element with a second element beside it is not unwrapped; both
    // become content.
    int elements = 0;
    for (pugi::xml_node n : stored.children())
        if (n.type() == pugi::node_element) ++elements;
    if (elements == 1 && std::strcmp(firstElement.name(), "result") == 0) content = firstElement;

    ApiDocument doc;
    pugi::xml_node result = doc.doc_->child("eveapi").append_child("result");
    for (pugi::xml_node n : content.children())
        if (n.type() == pugi::node_element || n.type() == pugi::node_pcdata ||
            n.type() == pugi::node_cdata)
            result.append_copy(n);
    return doc;
}

ApiDocument ApiDocument::Error(int code, const std::string& text) {
    ApiDocument doc;
    pugi::xml_node error = doc.doc_->child("eveapi").append_child("error");
    error.append_attribute("code") = code;
    error.text() = text.c_str();
    return doc;
}

void ApiDocument::ApplyPaging(const std::string& idAttribute, const std::string& rowCount,
                              const std::string& fromID) {
    pugi::xml_node rowset = doc_->child("eveapi").child("result").child("rowset");
    // Error answers and results without a rowset stay as they are.
    if (!rowset) return;

    long limit = IsDecimalId(rowCount) ? std::strtol(rowCount.c_str(), nullptr, 10) : 0;
    // So 0 or a missing count gives 1000, and 5000 is cut to 2560 below.
    if (limit <= 0) limit = kDefaultRowCount;
    limit = std::min(limit, kMaxRowCount);
    unsigned long long below = IsDecimalId(fromID) ? std::strtoull(fromID.c_str(), nullptr, 10) : 0;

    struct Row {
        unsigned long long id;
        pugi::xml_node node;
    };
    std::vector<Row> rows;
    std::vector<pugi::xml_node> dropped;
    for (pugi::xml_node row : rowset.children("row")) {
        unsigned long long id =
            std::strtoull(row.attribute(idAttribute.c_str()).value(), nullptr, 10);
        // The bound itself is left out: with fromID 500, row 500 goes and row 499 stays.
        if (below != 0 && id >= below)
            dropped.push_back(row);
        else
            rows.push_back({id, row});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.id > b.id; });
    for (size_t i = static_cast<size_t>(limit); i < rows.size(); ++i)
        dropped.push_back(rows[i].node);
    // Cut only after the surplus nodes have been noted for removal above.
    if (rows.size() > static_cast<size_t>(limit)) rows.resize(static_cast<size_t>(limit));

    // Removed only now, as taking a row out during the walk over rowset would break the iteration.
    for (pugi::xml_node n : dropped)
        rowset.remove_child(n);
    // Each move puts the row at the end, so the moves in turn give the sorted order.
    for (const Row& r : rows)
        rowset.append_move(r.node);
}

std::string ApiDocument::Text(long long cacheSeconds) const {
    pugi::xml_document out;
    pugi::xml_node decl = out.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node eveapi = out.append_copy(doc_->child("eveapi"));
    eveapi.prepend_child("currentTime").text() = ServerTime::Text(0).c_str();
    eveapi.append_child("cachedUntil").text() = ServerTime::Text(cacheSeconds).c_str();
    std::ostringstream text;
    out.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}
