// The history as one self-contained HTML page: the wealth line and the
// daily profit bars as inline SVG, the totals, the top items and the days,
// with no outside resource and no script (a pointer's values are the SVG
// titles a browser shows on hover).
#pragma once

#include "history/HistoryCharts.h"

#include <string>

namespace history {

std::string RenderHtmlReport(const HistoryCharts& charts, const DateTime& generated);

// Text made safe for HTML element content and attribute values.
std::string HtmlEscaped(const std::string& text);

} // namespace history
