// The fixed texts of the main window and the formatting of its history entries,
// balances and download counter, shared by the Qt window and the headless front.
#pragma once

#include "platform/DateTime.h"
#include "platform/Money.h"

#include <cstdint>
#include <string>

namespace mainwindow {

inline constexpr const char* kCaption = "Tarnlog Auto Data Downloader";
inline constexpr const char* kIdle = "Idle ...";
inline constexpr const char* kPause = "&Pause";
inline constexpr const char* kContinue = "&Continue";
inline constexpr const char* kTrayToolTip = "Tarnfetch";
// The balance list's text for a balance that could not be read completely.
inline constexpr const char* kNoBalance = "n/a";
inline constexpr int kHistoryLimit = 32767;
inline constexpr int kLightCount = 15;
inline constexpr int kTrayIconID = 1;

// "Update attempts: " + count.
std::string UpdateAttemptsText(int32_t count);

// when in the general date format + ", " + text.
std::string HistoryEntry(const DateTime& when, const std::string& text);

// The amount as "#,##0.00 ISK" with the given thousands separator and decimal
// mark. An empty thousands separator (a locale without grouping, such as "C")
// stands for "," and ".".
std::string FormatIsk(Money amount, const std::string& thousands, const std::string& decimal);
// The same with the separators of the user's locale (platform::UserNumberFormat).
std::string FormatIsk(Money amount);

} // namespace mainwindow
