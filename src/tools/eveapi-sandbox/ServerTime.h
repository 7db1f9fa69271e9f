// The game server's clock as the sandbox shows it: UTC, "yyyy-mm-dd hh:nn:ss".
#pragma once

#include <ctime>
#include <string>

class ServerTime {
public:
    // Now plus the offset, as the game writes dates.
    static std::string Text(long long offsetSeconds);
    static std::string Format(std::time_t t);

    // Replaces every "${now}", "${now-3d}", "${now+90m}" (units s, m, h, d) in a
    // fixture text by that time counted from anchor (the sandbox's start), so
    // that stored documents stay recent (market orders older than 90 days are
    // not imported) and yet say the same on every request of one run.
    static std::string ExpandTokens(const std::string& text, std::time_t anchor);
};
