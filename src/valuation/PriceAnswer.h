// What the two price-service clients share in reading an answer: the figure
// reader (a decimal number with "." whatever the locale, rounded to the
// currency's four decimals half to even) and a parsed answer whose entries
// (one per item type) can be found by type id without a search per type.
#pragma once

#include "platform/Money.h"
#include "platform/xml/Document.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pricefigure {

// Reads a price figure the lenient way: blanks, tabs and line breaks are
// skipped wherever they stand, reading stops at the first character that
// cannot belong to the number (sign, digits, one ".", an exponent), and an
// empty text or one that starts with no number gives 0. isNumber (when given)
// tells a text that held no number at all from an empty one or a real 0.
// A value beyond the currency's range raises RuntimeError 6 (overflow).
Money Read(std::string_view text, bool* isNumber = nullptr);

// A figure's text as a log entry shows it: control characters as "?", at most
// 40 characters.
std::string ForLog(std::string_view text);

// The text of an element as the figure reader takes it: its descendants'
// text, read in place for the usual element that holds one text.
std::string_view ElementText(const pugi::xml_node& element, std::string& buffer);

} // namespace pricefigure

// One price answer, parsed once, with its entries indexed by item type.
class PriceAnswer {
public:
    // How an entry's "id" attribute is matched against a type id.
    enum class IdMatch {
        Number, // as the number the attribute reads as ("34", " 34", "34.0")
        Text,   // as the exact text of the type id's decimal digits
    };

    // Parses xml and indexes every node that entriesXPath selects by its "id"
    // attribute; of two entries with one id the first in the document counts.
    PriceAnswer(const std::string& xml, const std::string& entriesXPath, IdMatch match);
    PriceAnswer(PriceAnswer&&) = default;
    PriceAnswer& operator=(PriceAnswer&&) = default;

    // Whether the text was well-formed XML.
    bool Parsed() const { return parsed_; }
    // The entry of the type; typeID -1 gives the first entry of the document.
    // The null node when there is none.
    xml::Node Entry(int32_t typeID) const;
    bool Has(int32_t typeID) const { return static_cast<bool>(Entry(typeID)); }

private:
    xml::Document document_;
    bool parsed_ = false;
    xml::Node first_;
    std::unordered_map<int64_t, xml::Node> byType_;
};
