/*
 * Reads single values out of XML, either by parsing a whole text on each call or by starting from
 * a node the caller already holds. Each reader first writes a trace and then runs its lookup
 * inside Guarded, which turns an exception into a log entry and an empty result. An empty answer
 * can therefore mean a missing value, an empty value or a logged failure.
 */
#include "api/modEVEAPIUtil.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"

namespace {

// These names label both the trace and the error line: number 5, source S and description D give
// "modEVEAPIUtil:GetXMLNodeValue->5, S, D".
constexpr const char* kNodeValue = "modEVEAPIUtil:GetXMLNodeValue->";
constexpr const char* kAttributeValue = "modEVEAPIUtil:GetXMLAttributeValue->";
constexpr const char* kNodeValueFromNode = "modEVEAPIUtil:GetXMLNodeValueFromNode->";

// How a node argument appears in a trace: as an object, by its type name.
TypeTag TraceTag(const xml::Node& node) {
    if (node.IsNull()) return TypeTag{"Nothing"};
    if (node.IsAttribute()) return TypeTag{"IXMLDOMAttribute"};
    if (node.IsElement()) return TypeTag{"IXMLDOMElement"};
    return TypeTag{"IXMLDOMNode"};
}

// Failures of the document object are logged as XML errors; the reader answers empty.
template <class Body> std::string Guarded(const char* traceName, Body body) {
    // RuntimeError is caught first so that its own number and source reach the log; other standard
    // exceptions are converted to one before logging.
    try {
        return body();
    } catch (const RuntimeError& e) {
        Log().WriteLog(logevent::XMLError, traceName + std::to_string(e.Number()) + ", " +
                                               e.Source() + ", " + e.Description());
    } catch (const std::exception& e) {
        RuntimeError r = RuntimeError::From(e, "modEVEAPIUtil");
        Log().WriteLog(logevent::XMLError, traceName + std::to_string(r.Number()) + ", " +
                                               r.Source() + ", " + r.Description());
    }
    return std::string();
}

// The first attribute whose name is exactly name (case-sensitive).
std::string AttributeOf(const xml::Node& node, const std::string& name) {
    return node.Attribute(name).NodeValue();
}

} // namespace

std::string GetXMLNodeValue(const std::string& XPath, const std::string& XML) {
    Log().Trace(kNodeValue, XPath, XML);
    return Guarded(kNodeValue, [&] {
        // The document lives only for this call, so the value leaves as a string. Reading many
        // values from one text parses it each time; the node overloads avoid that.
        xml::Document doc;
        // a text that is not well-formed simply has no value
        if (!doc.LoadXML(XML) || doc.ParseErrorCode() != 0) return std::string();
        xml::Node node = doc.SelectSingleNode(XPath);
        return node ? node.Text() : std::string();
    });
}

std::string GetXMLAttributeValue(const std::string& XPath, const std::string& AttributeName,
                                 const std::string& XML) {
    Log().Trace(kAttributeValue, XPath, XML);
    return Guarded(kAttributeValue, [&] {
        xml::Document doc;
        if (!doc.LoadXML(XML) || doc.ParseErrorCode() != 0) return std::string();
        xml::Node node = doc.SelectSingleNode(XPath);
        // Only the first selected node counts: when it lacks the attribute, later matches are not
        // tried.
        return node ? AttributeOf(node, AttributeName) : std::string();
    });
}

std::string GetXMLNodeValueFromNode(const xml::Node& Node, const std::string& XPath) {
    Log().Trace(kNodeValueFromNode, TraceTag(Node), XPath);
    return Guarded(kNodeValueFromNode, [&] {
        // A null node is an ordinary empty answer and leaves no error in the log.
        if (Node.IsNull()) return std::string();
        xml::Node found = Node.SelectSingleNode(XPath);
        return found ? found.TypedValue() : std::string();
    });
}

std::string GetXMLAttributeValue(const xml::Node& Node, const std::string& AttributeName) {
    Log().Trace(kAttributeValue, TraceTag(Node), AttributeName);
    return Guarded(kAttributeValue, [&] {
        if (Node.IsNull()) return std::string();
        return AttributeOf(Node, AttributeName);
    });
}
