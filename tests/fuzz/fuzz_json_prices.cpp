// The JSON price answers over any text: the fast parser and the JSON library
// alone agree on whether the text parsed, on its entries and on every kept
// member, and reading a member as a figure gives a value or the currency's
// overflow, nothing else.
#include "platform/RuntimeError.h"
#include "valuation/JsonPriceAnswer.h"

#include <cstdlib>
#include <string>

namespace {

// Both ways of reading text with the layout and kept members given.
void Compare(const std::string& text, JsonPriceAnswer::Layout layout,
             std::initializer_list<const char*> kept) {
    const JsonPriceAnswer fast(text, layout, kept);
    const JsonPriceAnswer library(text, layout, kept, JsonPriceAnswer::Parser::JsonLibrary);
    if (fast.Parsed() != library.Parsed() || fast.Size() != library.Size()) std::abort();
    for (int32_t type = 1; type <= 2000; ++type) {
        const JsonPriceAnswer::Fields a = fast.Entry(type), b = library.Entry(type);
        if (static_cast<bool>(a) != static_cast<bool>(b)) std::abort();
        if (!a) continue;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (a[i].kind != b[i].kind || a[i].text != b[i].text) std::abort();
            try {
                bool isNumber = true;
                pricefigure::ReadJson(a[i], &isNumber);
                pricefigure::ForLog(a[i]);
            } catch (const RuntimeError&) {
                // a figure beyond the currency's range
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Compare(text, JsonPriceAnswer::Layout::ObjectByType,
            {"buy", "buy/weightedAverage", "buy/orderCount", "sell", "sell/median", "volume"});
    Compare(text, JsonPriceAnswer::Layout::ArrayOfEntries, {"average_price", "adjusted_price"});
    return 0;
}
