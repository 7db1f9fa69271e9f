#include "PriceDocument.h"

#include <pugixml.hpp>

#include <cstring>
#include <sstream>
#include <vector>

namespace {

void CollectUnrequested(pugi::xml_node node, const char* entryName,
                        const std::set<std::string>& ids, std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        if (std::strcmp(child.name(), entryName) == 0) {
            if (!ids.count(child.attribute("id").value())) out.push_back(child);
        } else {
            CollectUnrequested(child, entryName, ids, out);
        }
    }
}

} // namespace

std::optional<std::string> PriceDocument::Select(const std::string& stored, const char* entryName,
                                                 const std::set<std::string>& ids) {
    pugi::xml_document doc;
    if (!doc.load_buffer(stored.data(), stored.size(),
                         pugi::parse_default | pugi::parse_declaration))
        return std::nullopt;
    std::vector<pugi::xml_node> unrequested;
    CollectUnrequested(doc, entryName, ids, unrequested);
    for (pugi::xml_node n : unrequested)
        n.parent().remove_child(n);
    std::ostringstream text;
    doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}
