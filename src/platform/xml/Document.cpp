/*
 * Parses XML text, bytes or files into a pugixml tree and reads it back through Node handles, as
 * text, attributes, XPath results or serialized XML. The three loaders differ in source and
 * encoding and end in the same finishing step, which applies a stricter top-level check, then
 * either records success or empties the tree and keeps the error. A Node points into the tree
 * without owning it, so it must not be used after its Document is destroyed or loaded again. It
 * stands for a tree node or for an attribute together with its owner element.
 */
#include "platform/xml/Document.h"

#include "platform/RuntimeError.h"

#include <sstream>

namespace xml {

namespace {

// Parsing keeps the declaration and drops everything the readers must never
// see: whitespace-only text, comments, processing instructions and the DOCTYPE
// (pugixml reads no DTD and expands only the predefined and numeric references).
// Fragment mode keeps text outside the root element, so that such a document
// can be refused as not well-formed instead of silently losing that text.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_fragment;
// Without indentation, text written back gains no whitespace. The second flag only stops pugixml
// from adding a default declaration; a declaration node kept by the parse is still written with
// the document.
constexpr unsigned kWriteOptions = pugi::format_raw | pugi::format_no_declaration;

// Parse errors are reported as negative numbers in the range the DOM uses for them.
constexpr long kParseErrorBase = -1072896768; // 0xC00CE500

pugi::xpath_query Compile(const std::string& xpath) {
    try {
        return pugi::xpath_query(xpath.c_str());
    } catch (const pugi::xpath_exception& e) {
        throw RuntimeError(errnum::XmlXPathError, "xml::Node",
                           std::string("Invalid XPath expression \"") + xpath + "\": " + e.what() +
                               " (at offset " + std::to_string(e.result().offset) + ")");
    }
}

void AppendText(pugi::xml_node root, std::string& out) {
    // An iterative walk, so deep documents cannot exhaust the stack.
    pugi::xml_node n = root.first_child();
    // Depth-first in document order: down to the first child, else on to the next sibling, else up
    // until an ancestor has one. For an element holding x, a child b with y, then z, the result is
    // xyz.
    while (n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        // The test against root comes before the sibling test, so the climb never leaves the
        // subtree even when root has siblings of its own.
        while (n && n != root && !n.next_sibling())
            n = n.parent();
        if (!n || n == root) break;
        n = n.next_sibling();
    }
}

} // namespace

std::string Node::NodeName() const {
    if (attr_) return attr_.name();
    switch (node_.type()) {
    case pugi::node_element:
    case pugi::node_declaration:
    case pugi::node_pi:
        return node_.name();
    case pugi::node_pcdata:
        return "#text";
    case pugi::node_cdata:
        return "#cdata-section";
    case pugi::node_comment:
        return "#comment";
    case pugi::node_document:
        return "#document";
    default:
        return std::string();
    }
}

std::string Node::NodeValue() const {
    if (attr_) return attr_.value();
    switch (node_.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi:
        return node_.value();
    default:
        return std::string();
    }
}

std::string Node::Text() const {
    if (attr_) return attr_.value();
    if (!node_) return std::string();
    if (node_.type() == pugi::node_pcdata || node_.type() == pugi::node_cdata) return node_.value();
    std::string out;
    AppendText(node_, out);
    return out;
}

bool Node::HasChildNodes() const {
    return !attr_ && node_.first_child();
}

NodeList Node::ChildNodes() const {
    std::vector<Node> out;
    if (!attr_)
        for (pugi::xml_node c = node_.first_child(); c; c = c.next_sibling())
            out.emplace_back(c);
    return NodeList(std::move(out));
}

Node Node::FirstChild() const {
    return attr_ ? Node() : Node(node_.first_child());
}

// The search starts at hint and pugixml moves hint past the attribute found, so reading attributes
// in document order finds each at the first comparison. A non-empty hint must belong to this same
// element. The view points into the tree, and a missing attribute looks the same as an empty one.
std::string_view Node::AttributeValue(const char* name, pugi::xml_attribute& hint) const {
    if (attr_) return {};
    pugi::xml_attribute a = node_.attribute(name, hint);
    return a ? std::string_view(a.value()) : std::string_view();
}

NodeList Node::Attributes() const {
    std::vector<Node> out;
    if (!attr_)
        for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute())
            out.emplace_back(a, node_);
    return NodeList(std::move(out));
}

// Compares by length, so name needs no terminating zero; case matters. No match gives an empty
// Node.
Node Node::Attribute(std::string_view name) const {
    if (attr_) return Node();
    for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute())
        if (name == a.name()) return Node(a, node_);
    return Node();
}

Node Node::SelectSingleNode(const std::string& xpath) const {
    // Compiled before the null check, so a malformed expression raises even on an empty Node.
    pugi::xpath_query q = Compile(xpath);
    if (!node_) return Node();
    // XPath needs the owner element beside the attribute to step from it to its parent, which is
    // why attribute Nodes carry both.
    pugi::xpath_node context = attr_ ? pugi::xpath_node(attr_, node_) : pugi::xpath_node(node_);
    return Node(q.evaluate_node(context));
}

NodeList Node::SelectNodes(const std::string& xpath) const {
    pugi::xpath_query q = Compile(xpath);
    if (!node_) return NodeList();
    pugi::xpath_node context = attr_ ? pugi::xpath_node(attr_, node_) : pugi::xpath_node(node_);
    pugi::xpath_node_set set = q.evaluate_node_set(context);
    set.sort(); // document order, whatever the expression's axes
    std::vector<Node> out;
    out.reserve(set.size());
    for (const pugi::xpath_node& x : set)
        out.emplace_back(x);
    return NodeList(std::move(out));
}

std::string Node::Xml() const {
    if (attr_) {
        // written the way it appears inside a start tag
        std::string out = attr_.name();
        out += "=\"";
        for (const char* p = attr_.value(); *p; ++p) {
            switch (*p) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += *p;
            }
        }
        return out + "\"";
    }
    if (!node_) return std::string();
    std::ostringstream s;
    node_.print(s, "", kWriteOptions);
    return s.str();
}

// The tree sits behind a pointer, so moving a Document leaves it in place and existing Nodes stay
// usable. The moved-from object has a null doc_, hence the checks below and the fresh tree made by
// the loaders.
Document::Document() : doc_(std::make_unique<pugi::xml_document>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

// A well-formed document has exactly one top-level element and no text beside it.
static pugi::xml_parse_result CheckTopLevel(const pugi::xml_document& doc,
                                            pugi::xml_parse_result result) {
    if (!result) return result;
    int elements = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        // The first element is counted and skipped; a second one fails the count test and falls
        // through to the refusal below.
        if (n.type() == pugi::node_element && ++elements == 1) continue;
        if (n.type() == pugi::node_element || n.type() == pugi::node_pcdata ||
            n.type() == pugi::node_cdata) {
            result.status = pugi::status_end_element_mismatch;
            result.offset = n.offset_debug();
            return result;
        }
    }
    // Fragment mode accepts input without any element, even empty input, so this case has to be
    // caught here.
    if (elements == 0) {
        result.status = pugi::status_no_document_element;
        result.offset = 0;
    }
    return result;
}

bool Document::Finish(const pugi::xml_parse_result& parsed) {
    pugi::xml_parse_result result = CheckTopLevel(*doc_, parsed);
    if (result) {
        errorCode_ = 0;
        errorReason_.clear();
        errorOffset_ = -1;
        // The tree now holds UTF-8 whatever the input was, so a declared
        // encoding would misdescribe the text written back from it.
        for (pugi::xml_node n = doc_->first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_declaration) n.remove_attribute("encoding");
        return true;
    }
    // a failed load leaves nothing half-parsed behind
    doc_->reset();
    errorCode_ = kParseErrorBase - static_cast<long>(result.status);
    // A mismatch status after a successful parse can only come from the top-level check. When the
    // parse itself failed, the same status means a wrong end tag and keeps pugixml's own
    // description.
    errorReason_ = result.status == pugi::status_end_element_mismatch && parsed
                       ? "Only one top level element is allowed in an XML document"
                       : result.description();
    errorOffset_ = static_cast<long>(result.offset);
    return false;
}

// Takes the text as UTF-8 whatever encoding its declaration names. pugixml parses a copy, so the
// caller's buffer need not outlive the call.
bool Document::LoadXML(std::string_view text) {
    if (!doc_) doc_ = std::make_unique<pugi::xml_document>();
    return Finish(doc_->load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8));
}

// For raw input: pugixml works out the encoding from the bytes themselves, such as a byte order
// mark, and converts to UTF-8.
bool Document::LoadBytes(std::string_view bytes) {
    if (!doc_) doc_ = std::make_unique<pugi::xml_document>();
    return Finish(
        doc_->load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto));
}

// A file that cannot be opened returns false with the error fields set, like a parse error.
bool Document::Load(const std::string& path) {
    if (!doc_) doc_ = std::make_unique<pugi::xml_document>();
    return Finish(doc_->load_file(path.c_str(), kParseOptions, pugi::encoding_auto));
}

bool Document::Empty() const {
    return !doc_ || !doc_->first_child();
}

Node Document::DocumentNode() const {
    return doc_ ? Node(static_cast<pugi::xml_node>(*doc_)) : Node();
}

// Skips a leading declaration, which FirstChild of the document node would return instead.
Node Document::DocumentElement() const {
    return doc_ ? Node(doc_->document_element()) : Node();
}

std::string Document::Xml() const {
    if (Empty()) return std::string();
    std::ostringstream s;
    doc_->save(s, "", kWriteOptions, pugi::encoding_utf8);
    return s.str();
}

} // namespace xml
