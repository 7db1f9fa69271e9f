#include "valuation/JsonPriceAnswer.h"

#include "valuation/PriceAnswer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

// The text of a number as the library writes it (shortest round trip for a
// floating one), into buffer without building a string; the text's end.
char* NumberText(const nlohmann::json& value, std::array<char, 64>& buffer) {
    char* const first = buffer.data();
    char* const last = first + buffer.size();
    if (value.is_number_float()) {
        const double x = value.get<double>();
        // what dump() writes for a value no parse gives
        if (!std::isfinite(x)) return std::copy_n("null", 4, first);
        return nlohmann::detail::to_chars(first, last, x);
    }
    if (value.is_number_unsigned()) return std::to_chars(first, last, value.get<uint64_t>()).ptr;
    return std::to_chars(first, last, value.get<int64_t>()).ptr;
}

// A type id as a member name or a number holds it: plain decimal digits.
bool ParseTypeID(std::string_view text, int64_t& id) {
    if (text.empty() || text.size() > 12) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    return error == std::errc() && end == text.data() + text.size() && id > 0;
}

} // namespace

JsonPriceAnswer::JsonPriceAnswer(const std::string& text, Layout layout) {
    document_ = nlohmann::json::parse(text, nullptr, false);
    if (document_.is_discarded()) return;
    if (layout == Layout::ObjectByType) {
        if (!document_.is_object()) return;
        byType_.reserve(document_.size());
        for (auto it = document_.begin(); it != document_.end(); ++it) {
            int64_t id = 0;
            if (ParseTypeID(it.key(), id)) byType_.try_emplace(id, &it.value());
        }
    } else {
        if (!document_.is_array()) return;
        byType_.reserve(document_.size());
        for (const nlohmann::json& entry : document_) {
            const nlohmann::json* type = pricefigure::Member(&entry, "type_id");
            if (type && type->is_number_integer() && type->get<int64_t>() > 0)
                byType_.try_emplace(type->get<int64_t>(), &entry);
        }
    }
    parsed_ = true;
}

const nlohmann::json* JsonPriceAnswer::Entry(int32_t typeID) const {
    const auto it = byType_.find(typeID);
    return it == byType_.end() ? nullptr : it->second;
}

namespace pricefigure {

const nlohmann::json* Member(const nlohmann::json* object, const char* name) {
    if (!object || !object->is_object()) return nullptr;
    const auto it = object->find(name);
    return it == object->end() ? nullptr : &*it;
}

Money ReadJson(const nlohmann::json* value, bool* isNumber) {
    if (isNumber) *isNumber = true;
    if (!value) return Money();
    if (value->is_string()) return Read(value->get_ref<const std::string&>(), isNumber);
    if (value->is_number()) {
        std::array<char, 64> buffer;
        const char* end = NumberText(*value, buffer);
        return Read(std::string_view(buffer.data(), static_cast<size_t>(end - buffer.data())),
                    isNumber);
    }
    if (isNumber) *isNumber = false;
    return Money();
}

std::string ForLog(const nlohmann::json* value) {
    if (!value) return "";
    return pricefigure::ForLog(value->is_string() ? value->get_ref<const std::string&>()
                                                  : value->dump());
}

} // namespace pricefigure
