// What the two JSON price sources share in reading an answer: the answer
// read once, keeping of each entry only the members its source reads, with
// the entries indexed by item type, and the figure reader for such a member
// (the figures come as texts from one service and as numbers from the other).
#pragma once

#include "platform/Money.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class JsonPriceAnswer {
public:
    enum class Layout {
        ObjectByType,   // {"34": {...}, "35": {...}}: the member's name is the type id
        ArrayOfEntries, // [{"type_id": 34, ...}, ...]: an entry names its type
    };

    // What a kept member of an entry held.
    enum class Kind : uint8_t {
        Missing, // the entry has no such member
        String,
        Number,
        Object, // a block whose members are kept (its own text is not)
        Other,  // null, true, false, an array, or an object where a figure stands
    };
    // A kept member: its kind and its text (a string's text, a number's
    // shortest decimal text, the JSON text of any other value, with what is
    // nested more than 64 deep left out; empty for a missing member or a
    // block).
    struct Member {
        Kind kind = Kind::Missing;
        std::string_view text;
    };

private:
    struct Slot;

public:
    // The kept members of one entry, in the order the answer was given them.
    class Fields {
    public:
        Fields() = default;
        explicit operator bool() const { return slots_ != nullptr; }
        Member operator[](size_t member) const {
            const Slot& slot = slots_[member];
            return {slot.kind, std::string_view(pool_ + slot.offset, slot.size)};
        }

    private:
        friend class JsonPriceAnswer;
        Fields(const Slot* slots, const char* pool) : slots_(slots), pool_(pool) {}
        const Slot* slots_ = nullptr;
        const char* pool_ = nullptr;
    };

    // Which parser reads the text: simdjson, and the JSON library for a text
    // simdjson refuses (numbers beyond 64 bits, deep nesting, a byte order
    // mark), or the JSON library alone (which the other is checked against).
    enum class Parser { Fast, JsonLibrary };

    // Reads text and keeps of each entry the members named in kept: "name"
    // for a member of the entry, "block/name" for a member of the entry's
    // member block (block itself then named before it). Of two entries of
    // one type the first in the document counts; of two members of one name
    // in an entry or block, the last.
    JsonPriceAnswer(const std::string& text, Layout layout, std::initializer_list<const char*> kept,
                    Parser parser = Parser::Fast);
    JsonPriceAnswer(JsonPriceAnswer&&) = default;
    JsonPriceAnswer& operator=(JsonPriceAnswer&&) = default;

    // Whether the text was well-formed JSON of the layout's kind.
    bool Parsed() const { return parsed_; }
    // The kept members of the type's entry; false when there is none. Valid
    // while the answer stays where it is.
    Fields Entry(int32_t typeID) const;
    bool Has(int32_t typeID) const { return byType_.count(typeID) != 0; }
    size_t Size() const { return byType_.size(); }

private:
    class Builder;    // the entries as they are read
    class Reader;     // the handler of the JSON library's parser's events
    class FastReader; // the reader of the fast parser's document
    struct Slot {
        Kind kind = Kind::Missing;
        uint32_t offset = 0, size = 0; // the text in pool_
    };

    bool parsed_ = false;
    size_t width_ = 0;                             // slots an entry has
    std::vector<Slot> slots_;                      // width_ for each entry kept
    std::string pool_;                             // the slots' texts
    std::unordered_map<int64_t, uint32_t> byType_; // the entry's first slot
};

namespace pricefigure {

// A figure of a JSON answer, read as pricefigure::Read reads a text: a string
// by its text, a number by its shortest decimal text. A missing member is an
// empty text and gives 0; isNumber (when given) is false for a text that
// holds no number and for a value of another kind (null, true, an object). A
// value beyond the currency's range raises RuntimeError 6.
Money ReadJson(const JsonPriceAnswer::Member& value, bool* isNumber = nullptr);
// A value as a log entry shows it.
std::string ForLog(const JsonPriceAnswer::Member& value);

} // namespace pricefigure
