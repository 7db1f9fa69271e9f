// An XML document with XPath 1.0 selection, standing in for the DOM document
// object the system reads every answer and cached copy with (pugixml underneath).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace xml {

class NodeList;

// A cheap handle to an element, a text node, an attribute or the document node
// of a Document. It stays valid as long as the Document lives (also when the
// Document is moved); a default-constructed Node is the null node.
class Node {
public:
    Node() = default;
    explicit Node(pugi::xml_node n) : node_(n) {}
    Node(pugi::xml_attribute a, pugi::xml_node parent) : node_(parent), attr_(a) {}
    explicit Node(const pugi::xpath_node& x)
        : node_(x.attribute() ? x.parent() : x.node()), attr_(x.attribute()) {}

    bool IsNull() const { return !attr_ && !node_; }
    explicit operator bool() const { return !IsNull(); }
    bool IsAttribute() const { return static_cast<bool>(attr_); }
    bool IsElement() const { return !attr_ && node_.type() == pugi::node_element; }

    // The element or attribute name; "#text", "#cdata-section", "#document" for the others.
    std::string NodeName() const;
    // An attribute's value or a text node's text; empty for elements and the document.
    std::string NodeValue() const;
    // The concatenated text of the node and all its descendants.
    std::string Text() const;
    // For the untyped documents of this system the same as Text().
    std::string TypedValue() const { return Text(); }

    bool HasChildNodes() const;
    // Child elements and the node's own text, in document order (whitespace-only
    // text between elements never becomes a node).
    NodeList ChildNodes() const;
    Node FirstChild() const;

    // The attributes in document order; each is an attribute Node with its name and value.
    NodeList Attributes() const;
    // The attribute of exactly this name (case-sensitive), or the null node.
    Node Attribute(std::string_view name) const;
    // The value of the attribute of exactly this name, as a view into the
    // document (empty when there is none). The search starts after `hint`, the
    // attribute a previous lookup on this element found, and wraps around, so
    // that reading a row's attributes in their document order scans each once.
    std::string_view AttributeValue(const char* name, pugi::xml_attribute& hint) const;

    // XPath 1.0 relative to this node; an invalid expression raises RuntimeError.
    Node SelectSingleNode(const std::string& xpath) const;
    NodeList SelectNodes(const std::string& xpath) const;

    // The node written as XML text (an attribute as name="value").
    std::string Xml() const;

    bool operator==(const Node& o) const { return node_ == o.node_ && attr_ == o.attr_; }

    pugi::xml_node Raw() const { return node_; }

private:
    pugi::xml_node node_;
    pugi::xml_attribute attr_;
};

// The result of a selection or a child walk: nodes in document order.
class NodeList {
public:
    NodeList() = default;
    explicit NodeList(std::vector<Node> nodes) : nodes_(std::move(nodes)) {}

    std::size_t Length() const { return nodes_.size(); }
    std::size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    // The node at index, or the null node past the end (as the DOM's item()).
    Node Item(std::size_t index) const { return index < nodes_.size() ? nodes_[index] : Node(); }
    const Node& operator[](std::size_t index) const { return nodes_[index]; }
    auto begin() const { return nodes_.begin(); }
    auto end() const { return nodes_.end(); }

private:
    std::vector<Node> nodes_;
};

// A parsed document. Loading is synchronous; a failed load leaves the document
// empty and records the parse error. DOCTYPE declarations are skipped: no DTD
// and no external or internal entity is ever read or expanded.
class Document {
public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Parses a text that is already decoded (the system's UTF-8 strings); an
    // encoding named in its declaration is ignored. Returns whether it was well-formed.
    bool LoadXML(std::string_view text);
    // Parses raw bytes (an HTTP body, a file's content): the encoding comes from
    // the byte-order mark or the declaration.
    bool LoadBytes(std::string_view bytes);
    bool Load(const std::string& path);

    // 0 after a successful load (or none), non-zero after a failed one.
    long ParseErrorCode() const { return errorCode_; }
    const std::string& ParseErrorReason() const { return errorReason_; }
    // Byte offset of the error in the input, -1 when there was none.
    long ParseErrorOffset() const { return errorOffset_; }

    bool Empty() const;
    Node DocumentNode() const;
    Node DocumentElement() const;

    Node SelectSingleNode(const std::string& xpath) const {
        return DocumentNode().SelectSingleNode(xpath);
    }
    NodeList SelectNodes(const std::string& xpath) const {
        return DocumentNode().SelectNodes(xpath);
    }

    // The document written back as XML text, as UTF-8; empty for an empty document.
    std::string Xml() const;

private:
    bool Finish(const pugi::xml_parse_result& result);

    std::unique_ptr<pugi::xml_document> doc_;
    long errorCode_ = 0;
    std::string errorReason_;
    long errorOffset_ = -1;
};

} // namespace xml
