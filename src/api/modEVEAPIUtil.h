// The never-failing readers every importer uses to take values out of an API
// document: by XPath over a whole document text, or relative to a node it holds.
// Whatever goes wrong, the answer is empty text.
#pragma once

#include "platform/xml/Document.h"

#include <string>

// Text of the first node that XPath selects in the document text XML.
std::string GetXMLNodeValue(const std::string& XPath, const std::string& XML);

// Value of the attribute AttributeName (matched exactly, case-sensitive) on the
// first node that XPath selects in the document text XML.
std::string GetXMLAttributeValue(const std::string& XPath, const std::string& AttributeName,
                                 const std::string& XML);

// Typed value, as text, of the first node that XPath selects relative to Node
// (a null Node gives empty).
std::string GetXMLNodeValueFromNode(const xml::Node& Node, const std::string& XPath);

// Value of the attribute AttributeName on Node (a null Node gives empty).
std::string GetXMLAttributeValue(const xml::Node& Node, const std::string& AttributeName);
