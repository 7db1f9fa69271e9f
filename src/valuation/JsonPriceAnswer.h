// What the two JSON price sources share in reading an answer: the answer
// parsed once with its entries indexed by item type, and the figure reader
// for a JSON value (the figures come as texts from one service and as
// numbers from the other).
#pragma once

#include "platform/Money.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>

class JsonPriceAnswer {
public:
    enum class Layout {
        ObjectByType,   // {"34": {...}, "35": {...}}: the member's name is the type id
        ArrayOfEntries, // [{"type_id": 34, ...}, ...]: an entry names its type
    };

    // Parses text and indexes its entries; of two entries of one type the
    // first in the document counts.
    JsonPriceAnswer(const std::string& text, Layout layout);
    JsonPriceAnswer(JsonPriceAnswer&&) = default;
    JsonPriceAnswer& operator=(JsonPriceAnswer&&) = default;

    // Whether the text was well-formed JSON of the layout's kind.
    bool Parsed() const { return parsed_; }
    // The entry of the type, null when there is none.
    const nlohmann::json* Entry(int32_t typeID) const;
    bool Has(int32_t typeID) const { return Entry(typeID) != nullptr; }
    size_t Size() const { return byType_.size(); }

private:
    nlohmann::json document_;
    bool parsed_ = false;
    std::unordered_map<int64_t, const nlohmann::json*> byType_;
};

namespace pricefigure {

// A figure of a JSON answer, read as pricefigure::Read reads a text: a string
// by its text, a number by its shortest decimal text. A missing value (null
// pointer) is an empty text and gives 0; isNumber (when given) is false for
// a text that holds no number and for a value of another kind (null, true,
// an object). A value beyond the currency's range raises RuntimeError 6.
Money ReadJson(const nlohmann::json* value, bool* isNumber = nullptr);
// The value of a member of object, null when object is no object or lacks it.
const nlohmann::json* Member(const nlohmann::json* object, const char* name);
// A value as a log entry shows it.
std::string ForLog(const nlohmann::json* value);

} // namespace pricefigure
