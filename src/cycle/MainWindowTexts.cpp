/*
 * Builds the window's display strings from plain values; only the one-argument FormatIsk depends
 * on outside state, the user's number format.
 */
#include "cycle/MainWindowTexts.h"

#include "platform/NumberFormat.h"

namespace mainwindow {

std::string UpdateAttemptsText(int32_t count) {
    return "Update attempts: " + std::to_string(count);
}

std::string HistoryEntry(const DateTime& when, const std::string& text) {
    return when.FormatGeneral() + ", " + text;
}

std::string FormatIsk(Money amount, const std::string& thousands, const std::string& decimal) {
    std::string group = thousands, mark = decimal;
    if (group.empty()) {
        group = ",";
        mark = ".";
    }
    const std::string fixed = amount.ToFixed2(); // "-1234567.89"
    const size_t sign = fixed[0] == '-' ? 1 : 0;
    const size_t point = fixed.find('.');
    const std::string whole = fixed.substr(sign, point - sign);
    std::string out = fixed.substr(0, sign);
    for (size_t i = 0; i < whole.size(); ++i) {
        // A separator goes in where the digits still to come are a multiple of three: 1234567 has
        // 6 left at index 1 and 3 at index 4, giving 1,234,567. The sign was copied first, so it
        // never counts as a digit.
        if (i > 0 && (whole.size() - i) % 3 == 0) out += group;
        out += whole[i];
    }
    return out + mark + fixed.substr(point + 1) + " ISK";
}

std::string FormatIsk(Money amount) {
    // the user's format, as the window's list and the status line's counts show it
    const platform::NumberFormat& format = platform::UserNumberFormat();
    return FormatIsk(amount, format.thousands, format.decimal);
}

} // namespace mainwindow
