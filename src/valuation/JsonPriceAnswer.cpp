#include "valuation/JsonPriceAnswer.h"

#include "valuation/PriceAnswer.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>

namespace {

using json = nlohmann::json;

// A type id as a member name holds it: plain decimal digits.
bool ParseTypeID(std::string_view text, int64_t& id) {
    if (text.empty() || text.size() > 12) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    return error == std::errc() && end == text.data() + text.size() && id > 0;
}

// A kept member's name: of the entry (parent -1) or of the entry's member block.
struct KeptName {
    int parent = -1;
    std::string_view name;
    bool block = false; // a member whose own members are kept
};

// How deep a value of another kind where a figure stands is rebuilt for its
// text: a log entry shows its first 40 characters, which nothing deeper can
// reach (each level opens with a character of its own), and the text is
// written by recursion.
constexpr int kShownDepth = 64;

bool Hidden(const simdjson::dom::element& value, int parentLevel) {
    const simdjson::dom::element_type type = value.type();
    return parentLevel >= kShownDepth && (type == simdjson::dom::element_type::ARRAY ||
                                          type == simdjson::dom::element_type::OBJECT);
}

std::vector<KeptName> KeptNames(std::initializer_list<const char*> kept) {
    std::vector<KeptName> names;
    for (const char* full : kept) {
        KeptName name;
        const std::string_view text(full);
        const size_t slash = text.find('/');
        name.name = text.substr(slash == std::string_view::npos ? 0 : slash + 1);
        if (slash != std::string_view::npos) {
            const std::string_view block = text.substr(0, slash);
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i].parent < 0 && names[i].name == block) {
                    name.parent = static_cast<int>(i);
                    names[i].block = true;
                }
        }
        names.push_back(name);
    }
    return names;
}

int Find(const std::vector<KeptName>& names, int parent, std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].parent == parent && names[i].name == name) return static_cast<int>(i);
    return -1;
}

std::string_view IntegerText(auto value, std::array<char, 64>& buffer) {
    const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return std::string_view(buffer.data(), static_cast<size_t>(end - buffer.data()));
}

// The library's own shortest text; what it writes for a value no number text gives.
std::string_view FloatText(double value, std::array<char, 64>& buffer) {
    if (!std::isfinite(value)) return "null";
    const char* end =
        nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string_view(buffer.data(), static_cast<size_t>(end - buffer.data()));
}

} // namespace

// The entries as they are read: the slots of the one being read, kept when
// it names a type that has none yet.
class JsonPriceAnswer::Builder {
public:
    Builder(JsonPriceAnswer& answer, std::vector<KeptName> names)
        : answer_(answer), names_(std::move(names)) {
        answer_.width_ = names_.size();
    }

    const std::vector<KeptName>& Names() const { return names_; }
    bool IsBlock(int member) const { return member >= 0 && names_[member].block; }

    void BeginEntry() {
        entry_ = answer_.slots_.size();
        entryText_ = answer_.pool_.size();
        answer_.slots_.resize(entry_ + answer_.width_);
    }
    void EndEntry(int64_t type) {
        if (type > 0 && answer_.byType_.try_emplace(type, static_cast<uint32_t>(entry_)).second)
            return;
        answer_.slots_.resize(entry_);
        answer_.pool_.resize(entryText_);
    }
    // An entry of no object: the type is there, none of the members.
    void EmptyEntry(int64_t type) {
        if (type == 0) return;
        BeginEntry();
        EndEntry(type);
    }

    void Set(int member, Kind kind, std::string_view text) {
        Slot& slot = At(member);
        slot.kind = kind;
        slot.offset = static_cast<uint32_t>(answer_.pool_.size());
        slot.size = static_cast<uint32_t>(text.size());
        answer_.pool_.append(text);
    }
    // A block member's value arrives: its members as the block holds them.
    void ResetBlock(int member, Kind kind) {
        At(member) = Slot{kind};
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i].parent == member) At(static_cast<int>(i)) = Slot();
    }

private:
    JsonPriceAnswer& answer_;
    const std::vector<KeptName> names_;
    size_t entry_ = 0, entryText_ = 0;

    Slot& At(int member) { return answer_.slots_[entry_ + static_cast<size_t>(member)]; }
};

// Reads the parser's events into the answer's entries. Only the few levels
// that hold kept members are followed: anything else is skipped as a whole,
// and a value of another kind where a figure stands is rebuilt for its text.
class JsonPriceAnswer::Reader {
public:
    Reader(Builder& builder, Layout layout) : builder_(builder), layout_(layout) {}

    bool null() { return dom_ ? hidden_ > 0 || dom_->null() : Scalar(Kind::Other, "null"); }
    bool boolean(bool value) {
        if (dom_) return hidden_ > 0 || dom_->boolean(value);
        return Scalar(Kind::Other, value ? "true" : "false");
    }
    bool number_integer(json::number_integer_t value) {
        if (dom_) return hidden_ > 0 || dom_->number_integer(value);
        if (AtTypeID()) return TypeID(value);
        std::array<char, 64> buffer;
        return Scalar(Kind::Number, IntegerText(value, buffer));
    }
    bool number_unsigned(json::number_unsigned_t value) {
        if (dom_) return hidden_ > 0 || dom_->number_unsigned(value);
        // as the signed 64-bit number the value converts to
        if (AtTypeID()) return TypeID(static_cast<int64_t>(value));
        std::array<char, 64> buffer;
        return Scalar(Kind::Number, IntegerText(value, buffer));
    }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        if (dom_) return hidden_ > 0 || dom_->number_float(value, text);
        std::array<char, 64> buffer;
        return Scalar(Kind::Number, FloatText(value, buffer));
    }
    bool string(json::string_t& value) {
        if (dom_) return hidden_ > 0 || dom_->string(value);
        return Scalar(Kind::String, value);
    }
    bool binary(json::binary_t& value) {
        if (dom_) return hidden_ > 0 || dom_->binary(value);
        return Scalar(Kind::Other, "");
    }

    bool key(json::string_t& name) {
        if (dom_) return hidden_ > 0 || dom_->key(name);
        if (skipped_ > 0) return true;
        if (depth_ == 1) {
            if (!ParseTypeID(name, type_)) type_ = 0;
        } else if (depth_ == 2 && layout_ == Layout::ArrayOfEntries && name == "type_id") {
            member_ = kTypeID;
            type_ = 0;
        } else {
            member_ = Find(builder_.Names(), depth_ == 2 ? -1 : block_, name);
        }
        return true;
    }

    bool start_object(std::size_t size) {
        if (dom_) {
            if (hidden_ > 0 || captured_ >= kShownDepth) return ++hidden_ > 0;
            ++captured_;
            return dom_->start_object(size);
        }
        if (skipped_ > 0) return Skip();
        switch (depth_) {
        case 0:
            if (layout_ != Layout::ObjectByType) return false;
            break;
        case 1:
            if (layout_ == Layout::ObjectByType && type_ == 0) return Skip();
            builder_.BeginEntry();
            member_ = block_ = -1;
            if (layout_ == Layout::ArrayOfEntries) type_ = 0;
            break;
        case 2:
            if (builder_.IsBlock(member_)) {
                builder_.ResetBlock(member_, Kind::Object);
                block_ = member_;
                break;
            }
            if (member_ == kTypeID) type_ = 0;
            [[fallthrough]];
        default:
            return Capture() ? dom_->start_object(size) : Skip();
        }
        ++depth_;
        return true;
    }
    bool start_array(std::size_t size) {
        if (dom_) {
            if (hidden_ > 0 || captured_ >= kShownDepth) return ++hidden_ > 0;
            ++captured_;
            return dom_->start_array(size);
        }
        if (skipped_ > 0) return Skip();
        switch (depth_) {
        case 0:
            if (layout_ != Layout::ArrayOfEntries) return false;
            ++depth_;
            return true;
        case 1:
            if (layout_ == Layout::ObjectByType) builder_.EmptyEntry(type_);
            return Skip();
        default:
            if (depth_ == 2 && builder_.IsBlock(member_)) {
                builder_.ResetBlock(member_, Kind::Other);
                return Skip();
            }
            if (depth_ == 2 && member_ == kTypeID) type_ = 0;
            return Capture() ? dom_->start_array(size) : Skip();
        }
    }
    bool end_object() {
        if (dom_) return hidden_ > 0 ? --hidden_ >= 0 : dom_->end_object() && EndCapture();
        return End();
    }
    bool end_array() {
        if (dom_) return hidden_ > 0 ? --hidden_ >= 0 : dom_->end_array() && EndCapture();
        return End();
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    static constexpr int kTypeID = -2; // the member_ of an entry's "type_id"

    Builder& builder_;
    const Layout layout_;
    int depth_ = 0;   // containers open that are followed: the answer, an entry, a block
    int skipped_ = 0; // containers open that are skipped
    int64_t type_ = 0;
    int member_ = -1; // the kept member whose value comes next, -1 for none
    int block_ = -1;  // the block open
    // a value of another kind where a figure stands, rebuilt for its text
    json value_;
    std::unique_ptr<nlohmann::detail::json_sax_dom_parser<json>> dom_;
    int captured_ = 0; // its containers open
    int hidden_ = 0;   // containers open deeper than kShownDepth

    bool Skip() {
        ++skipped_;
        return true;
    }

    bool AtTypeID() const { return skipped_ == 0 && depth_ == 2 && member_ == kTypeID; }
    bool TypeID(int64_t value) {
        type_ = value > 0 ? value : 0;
        return true;
    }

    bool Scalar(Kind kind, std::string_view text) {
        if (skipped_ > 0) return true;
        switch (depth_) {
        case 0:
            return false; // no container at all
        case 1:
            if (layout_ == Layout::ObjectByType) builder_.EmptyEntry(type_);
            return true;
        case 2:
            if (member_ == kTypeID) return TypeID(0);
            if (builder_.IsBlock(member_)) {
                builder_.ResetBlock(member_, Kind::Other);
                return true;
            }
            [[fallthrough]];
        default:
            if (member_ >= 0) builder_.Set(member_, kind, text);
            return true;
        }
    }

    bool Capture() {
        if (member_ < 0) return false;
        value_ = json();
        dom_ = std::make_unique<nlohmann::detail::json_sax_dom_parser<json>>(value_, false);
        captured_ = 1;
        return true;
    }
    bool EndCapture() {
        if (--captured_ > 0) return true;
        dom_.reset();
        builder_.Set(member_, Kind::Other, value_.dump());
        value_ = json();
        return true;
    }

    bool End() {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        if (depth_ == 2) builder_.EndEntry(type_);
        --depth_;
        return true;
    }
};

namespace {

// A value of the fast parser as the JSON library holds it (for its text),
// level the nesting of value (1 for a figure's own array or object).
json ToJson(const simdjson::dom::element& value, int level = 1) {
    switch (value.type()) {
    case simdjson::dom::element_type::ARRAY: {
        json array = json::array();
        const simdjson::dom::array items = value.get_array().value_unsafe();
        for (const simdjson::dom::element item : items)
            if (!Hidden(item, level)) array.push_back(ToJson(item, level + 1));
        return array;
    }
    case simdjson::dom::element_type::OBJECT: {
        json object = json::object();
        const simdjson::dom::object fields = value.get_object().value_unsafe();
        for (const simdjson::dom::key_value_pair field : fields)
            object[std::string(field.key)] =
                Hidden(field.value, level) ? json() : ToJson(field.value, level + 1);
        return object;
    }
    case simdjson::dom::element_type::INT64:
        return value.get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64:
        return value.get_uint64().value_unsafe();
    case simdjson::dom::element_type::DOUBLE:
        return value.get_double().value_unsafe();
    case simdjson::dom::element_type::STRING:
        return std::string(value.get_string().value_unsafe());
    case simdjson::dom::element_type::BOOL:
        return value.get_bool().value_unsafe();
    default:
        return nullptr;
    }
}

} // namespace

// Reads the whole document with the fast parser. It takes less than the JSON
// library does (numbers beyond 64 bits, nesting beyond its depth, a byte
// order mark): a text it refuses is left to the library's reader, which
// decides.
class JsonPriceAnswer::FastReader {
public:
    FastReader(Builder& builder, Layout layout) : builder_(builder), layout_(layout) {}

    // Whether the text was of the layout's kind; none when the fast parser refused it.
    std::optional<bool> Read(const std::string& text) {
        // a parser of its own: its buffers (some fifteen times the text) go with it
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS)
            return std::nullopt;
        if (layout_ == Layout::ObjectByType) {
            simdjson::dom::object top;
            if (root.get_object().get(top) != simdjson::SUCCESS) return false;
            for (const simdjson::dom::key_value_pair field : top) {
                int64_t type = 0;
                if (!ParseTypeID(field.key, type)) continue;
                simdjson::dom::object entry;
                if (field.value.get_object().get(entry) != simdjson::SUCCESS) {
                    builder_.EmptyEntry(type);
                    continue;
                }
                builder_.BeginEntry();
                for (const simdjson::dom::key_value_pair member : entry)
                    Member(Find(builder_.Names(), -1, member.key), member.value);
                builder_.EndEntry(type);
            }
            return true;
        }
        simdjson::dom::array top;
        if (root.get_array().get(top) != simdjson::SUCCESS) return false;
        for (const simdjson::dom::element item : top) {
            simdjson::dom::object entry;
            if (item.get_object().get(entry) != simdjson::SUCCESS) continue;
            builder_.BeginEntry();
            int64_t type = 0;
            for (const simdjson::dom::key_value_pair member : entry) {
                if (member.key == "type_id") {
                    type = TypeID(member.value);
                    continue;
                }
                Member(Find(builder_.Names(), -1, member.key), member.value);
            }
            builder_.EndEntry(type);
        }
        return true;
    }

private:
    Builder& builder_;
    const Layout layout_;

    // A whole number above 0, as the signed 64-bit number it converts to.
    static int64_t TypeID(const simdjson::dom::element& value) {
        int64_t id = 0;
        if (value.type() == simdjson::dom::element_type::INT64)
            id = value.get_int64().value_unsafe();
        else if (value.type() == simdjson::dom::element_type::UINT64)
            id = static_cast<int64_t>(value.get_uint64().value_unsafe());
        return id > 0 ? id : 0;
    }

    void Member(int member, const simdjson::dom::element& value) {
        if (member < 0) return;
        if (!builder_.IsBlock(member)) return Figure(member, value);
        simdjson::dom::object block;
        if (value.get_object().get(block) != simdjson::SUCCESS)
            return builder_.ResetBlock(member, Kind::Other);
        builder_.ResetBlock(member, Kind::Object);
        for (const simdjson::dom::key_value_pair field : block) {
            const int child = Find(builder_.Names(), member, field.key);
            if (child >= 0) Figure(child, field.value);
        }
    }

    void Figure(int member, const simdjson::dom::element& value) {
        std::array<char, 64> buffer;
        switch (value.type()) {
        case simdjson::dom::element_type::STRING:
            return builder_.Set(member, Kind::String, value.get_string().value_unsafe());
        case simdjson::dom::element_type::INT64:
            return builder_.Set(member, Kind::Number,
                                IntegerText(value.get_int64().value_unsafe(), buffer));
        case simdjson::dom::element_type::UINT64:
            return builder_.Set(member, Kind::Number,
                                IntegerText(value.get_uint64().value_unsafe(), buffer));
        case simdjson::dom::element_type::DOUBLE:
            return builder_.Set(member, Kind::Number,
                                FloatText(value.get_double().value_unsafe(), buffer));
        default:
            return builder_.Set(member, Kind::Other, ToJson(value).dump());
        }
    }
};

JsonPriceAnswer::JsonPriceAnswer(const std::string& text, Layout layout,
                                 std::initializer_list<const char*> kept, Parser parser) {
    Builder builder(*this, KeptNames(kept));
    const std::optional<bool> fast =
        parser == Parser::Fast ? FastReader(builder, layout).Read(text) : std::nullopt;
    if (fast) {
        parsed_ = *fast;
    } else {
        Reader reader(builder, layout);
        parsed_ = json::sax_parse(text, &reader);
    }
    if (!parsed_) {
        slots_ = {};
        pool_ = {};
        byType_ = {};
    }
}

JsonPriceAnswer::Fields JsonPriceAnswer::Entry(int32_t typeID) const {
    const auto it = byType_.find(typeID);
    return it == byType_.end() ? Fields() : Fields(slots_.data() + it->second, pool_.data());
}

namespace pricefigure {

Money ReadJson(const JsonPriceAnswer::Member& value, bool* isNumber) {
    if (isNumber) *isNumber = true;
    switch (value.kind) {
    case JsonPriceAnswer::Kind::Missing:
        return Money();
    case JsonPriceAnswer::Kind::String:
    case JsonPriceAnswer::Kind::Number:
        return Read(value.text, isNumber);
    default:
        if (isNumber) *isNumber = false;
        return Money();
    }
}

std::string ForLog(const JsonPriceAnswer::Member& value) {
    return value.kind == JsonPriceAnswer::Kind::Missing ? "" : pricefigure::ForLog(value.text);
}

} // namespace pricefigure
