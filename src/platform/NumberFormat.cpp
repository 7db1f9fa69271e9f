/*
 * Reads the separators from a locale object that lives only for the call and copies them out
 * before it is freed.
 */
#include "platform/NumberFormat.h"

#include <langinfo.h>
#include <locale.h>

namespace platform {

NumberFormat NumberFormatOf(const std::string& localeName) {
    NumberFormat format;
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
    if (!loc) return format;
    const char* thousands = ::nl_langinfo_l(THOUSEP, loc);
    const char* decimal = ::nl_langinfo_l(RADIXCHAR, loc);
    // Both are taken or neither, so the two never come from different sources.
    if (thousands && *thousands && decimal && *decimal) {
        format.thousands = thousands;
        format.decimal = decimal;
    }
    ::freelocale(loc);
    return format;
}

const NumberFormat& UserNumberFormat() {
    static const NumberFormat format = NumberFormatOf("");
    return format;
}

} // namespace platform
