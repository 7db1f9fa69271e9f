#include "valuation/JsonPriceAnswer.h"

#include "valuation/PriceAnswer.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>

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

} // namespace

// Reads the parser's events into the answer's entries. Only the few levels
// that hold kept members are followed: anything else is skipped as a whole,
// and a value of another kind where a figure stands is rebuilt for its text.
class JsonPriceAnswer::Reader {
public:
    Reader(JsonPriceAnswer& answer, Layout layout, std::initializer_list<const char*> kept)
        : answer_(answer), layout_(layout) {
        for (const char* full : kept) {
            KeptName name;
            const std::string_view text(full);
            const size_t slash = text.find('/');
            name.name = text.substr(slash == std::string_view::npos ? 0 : slash + 1);
            if (slash != std::string_view::npos) {
                const std::string_view block = text.substr(0, slash);
                for (size_t i = 0; i < names_.size(); ++i)
                    if (names_[i].parent < 0 && names_[i].name == block) {
                        name.parent = static_cast<int>(i);
                        names_[i].block = true;
                    }
            }
            names_.push_back(name);
        }
        answer_.width_ = names_.size();
    }

    bool null() { return dom_ ? dom_->null() : Scalar(Kind::Other, "null"); }
    bool boolean(bool value) {
        return dom_ ? dom_->boolean(value) : Scalar(Kind::Other, value ? "true" : "false");
    }
    bool number_integer(json::number_integer_t value) {
        if (dom_) return dom_->number_integer(value);
        if (skipped_ == 0 && member_ == kTypeID && depth_ == 2) {
            type_ = value > 0 ? value : 0;
            return true;
        }
        std::array<char, 32> buffer;
        const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
        return Scalar(Kind::Number, std::string_view(buffer.data(), end - buffer.data()));
    }
    bool number_unsigned(json::number_unsigned_t value) {
        if (dom_) return dom_->number_unsigned(value);
        if (skipped_ == 0 && member_ == kTypeID && depth_ == 2) {
            // as the signed 64-bit number the value converts to
            const auto id = static_cast<int64_t>(value);
            type_ = id > 0 ? id : 0;
            return true;
        }
        std::array<char, 32> buffer;
        const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
        return Scalar(Kind::Number, std::string_view(buffer.data(), end - buffer.data()));
    }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        if (dom_) return dom_->number_float(value, text);
        // the library's own shortest text; what it writes for a value no number text gives
        if (!std::isfinite(value)) return Scalar(Kind::Number, "null");
        std::array<char, 64> buffer;
        const char* end =
            nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        return Scalar(Kind::Number, std::string_view(buffer.data(), end - buffer.data()));
    }
    bool string(json::string_t& value) {
        if (dom_) return dom_->string(value);
        return Scalar(Kind::String, value);
    }
    bool binary(json::binary_t& value) {
        if (dom_) return dom_->binary(value);
        return Scalar(Kind::Other, "");
    }

    bool key(json::string_t& name) {
        if (dom_) return dom_->key(name);
        if (skipped_ > 0) return true;
        if (depth_ == 1) {
            if (!ParseTypeID(name, type_)) type_ = 0;
        } else if (depth_ == 2 && layout_ == Layout::ArrayOfEntries && name == "type_id") {
            member_ = kTypeID;
            type_ = 0;
        } else {
            member_ = Find(depth_ == 2 ? -1 : block_, name);
        }
        return true;
    }

    bool start_object(std::size_t size) {
        if (dom_) {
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
            BeginEntry();
            if (layout_ == Layout::ArrayOfEntries) type_ = 0;
            break;
        case 2:
            if (member_ >= 0 && names_[member_].block) {
                ResetBlock(Kind::Object);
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
            // an entry of no object: it has the type but none of the members
            if (layout_ == Layout::ObjectByType) EmptyEntry();
            return Skip();
        default:
            if (depth_ == 2 && member_ >= 0 && names_[member_].block) {
                ResetBlock(Kind::Other);
                return Skip();
            }
            if (depth_ == 2 && member_ == kTypeID) type_ = 0;
            return Capture() ? dom_->start_array(size) : Skip();
        }
    }
    bool end_object() {
        if (dom_) return dom_->end_object() && EndCapture();
        return End();
    }
    bool end_array() {
        if (dom_) return dom_->end_array() && EndCapture();
        return End();
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    static constexpr int kTypeID = -2; // the member_ of an entry's "type_id"

    JsonPriceAnswer& answer_;
    const Layout layout_;
    std::vector<KeptName> names_;
    int depth_ = 0;   // containers open that are followed: the answer, an entry, a block
    int skipped_ = 0; // containers open that are skipped
    int64_t type_ = 0;
    int member_ = -1; // the kept member whose value comes next, -1 for none
    int block_ = -1;  // the block open
    size_t entry_ = 0, entryText_ = 0;
    // a value of another kind where a figure stands, rebuilt for its text
    json value_;
    std::unique_ptr<nlohmann::detail::json_sax_dom_parser<json>> dom_;
    int captured_ = 0;

    int Find(int parent, std::string_view name) const {
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i].parent == parent && names_[i].name == name) return static_cast<int>(i);
        return -1;
    }

    bool Skip() {
        ++skipped_;
        return true;
    }

    Slot& At(int member) { return answer_.slots_[entry_ + static_cast<size_t>(member)]; }

    void Set(int member, Kind kind, std::string_view text) {
        Slot& slot = At(member);
        slot.kind = kind;
        slot.offset = static_cast<uint32_t>(answer_.pool_.size());
        slot.size = static_cast<uint32_t>(text.size());
        answer_.pool_.append(text);
    }

    // A block member's value arrives: its members as the block holds them.
    void ResetBlock(Kind kind) {
        At(member_) = Slot{kind};
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i].parent == member_) At(static_cast<int>(i)) = Slot();
    }

    bool Scalar(Kind kind, std::string_view text) {
        if (skipped_ > 0) return true;
        switch (depth_) {
        case 0:
            return false; // no container at all
        case 1:
            if (layout_ == Layout::ObjectByType) EmptyEntry();
            return true;
        case 2:
            if (member_ == kTypeID) {
                type_ = 0;
                return true;
            }
            if (member_ >= 0 && names_[member_].block) {
                ResetBlock(Kind::Other);
                return true;
            }
            [[fallthrough]];
        default:
            if (member_ >= 0) Set(member_, kind, text);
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
        Set(member_, Kind::Other, value_.dump());
        value_ = json();
        return true;
    }

    bool End() {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        if (depth_ == 2) EndEntry();
        --depth_;
        return true;
    }

    void BeginEntry() {
        entry_ = answer_.slots_.size();
        entryText_ = answer_.pool_.size();
        answer_.slots_.resize(entry_ + answer_.width_);
        member_ = block_ = -1;
    }
    // Keeps the entry when it names a type that has none yet.
    void EndEntry() {
        if (type_ > 0 && answer_.byType_.try_emplace(type_, static_cast<uint32_t>(entry_)).second)
            return;
        answer_.slots_.resize(entry_);
        answer_.pool_.resize(entryText_);
    }
    void EmptyEntry() {
        if (type_ == 0) return;
        BeginEntry();
        EndEntry();
    }
};

JsonPriceAnswer::JsonPriceAnswer(const std::string& text, Layout layout,
                                 std::initializer_list<const char*> kept) {
    Reader reader(*this, layout, kept);
    parsed_ = json::sax_parse(text, &reader);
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
