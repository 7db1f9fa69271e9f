/*
 * Formats UTC times for the answers and fills the time tokens of stored texts. ExpandTokens finds
 * each "${...}", lets TokenOffset turn its inside into seconds and prints anchor plus that offset
 * through Format. What is not a valid token is copied unchanged.
 */
#include "ServerTime.h"

#include <cstdio>
#include <ctime>

std::string ServerTime::Text(long long offsetSeconds) {
    return Format(std::time(nullptr) + static_cast<std::time_t>(offsetSeconds));
}

std::string ServerTime::Format(std::time_t t) {
    std::tm tm{};
    // The reentrant form of gmtime: requests run on several threads and must not share a static
    // tm.
    gmtime_r(&t, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

namespace {

// Reads "now", "now-12h", "now+5d" from inner; false when it is not such a token.
bool TokenOffset(const std::string& inner, long long& offset) {
    if (inner.rfind("now", 0) != 0) return false;
    if (inner.size() == 3) {
        offset = 0;
        return true;
    }
    char sign = inner[3];
    // The shortest token with an offset has six characters, such as "now-3d"; "now-d" has no
    // digit.
    if ((sign != '+' && sign != '-') || inner.size() < 6) return false;
    long long amount = 0;
    for (size_t i = 4; i + 1 < inner.size(); ++i) {
        // The amount is tested before it grows, so it ends at 1000000009 at most, and even times
        // 86400 that fits a long long.
        if (inner[i] < '0' || inner[i] > '9' || amount > 100000000) return false;
        amount = amount * 10 + (inner[i] - '0');
    }
    long long unit = 0;
    switch (inner.back()) {
    case 's':
        unit = 1;
        break;
    case 'm':
        unit = 60;
        break;
    case 'h':
        unit = 3600;
        break;
    case 'd':
        unit = 86400;
        break;
    default:
        return false;
    }
    // "now-3d" gives -3 * 86400 = -259200.
    offset = (sign == '-' ? -amount : amount) * unit;
    return true;
}

} // namespace

std::string ServerTime::ExpandTokens(const std::string& text, std::time_t anchor) {
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t open = text.find("${", pos);
        if (open == std::string::npos) break;
        size_t close = text.find('}', open);
        // An opening without a closing brace ends the search, and the rest is copied after the
        // loop.
        if (close == std::string::npos) break;
        long long offset = 0;
        out.append(text, pos, open - pos);
        if (TokenOffset(text.substr(open + 2, close - open - 2), offset))
            out += Format(anchor + static_cast<std::time_t>(offset));
        else
            out.append(text, open, close + 1 - open);
        // Continues behind the brace, so inserted text is not scanned again.
        pos = close + 1;
    }
    out.append(text, pos, std::string::npos);
    return out;
}
