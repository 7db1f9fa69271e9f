// The translator of the Access dialect over any statement text: it either
// refuses the text with a reason or gives a shape whose every bind slot
// points at a literal it lifted or at one of the caller's parameters.
#include "FuzzEnvironment.h"

#include "platform/db/StatementShape.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    static db::detail::StatementShape shape; // reused, as the provider reuses its buffers
    if (!shape.Parse(sql)) {
        if (shape.Error().empty()) std::abort();
        return 0;
    }
    size_t user = 0, lifted = 0;
    for (const db::detail::BindSlot& slot : shape.Slots()) {
        if (slot.user) {
            if (slot.index != user++) std::abort();
        } else if (slot.index != lifted++) {
            std::abort(); // literals are bound in the order they were lifted
        }
    }
    if (user != shape.UserParameterCount()) std::abort();
    if (shape.HasLiterals() != (lifted > 0)) std::abort();
    return 0;
}
