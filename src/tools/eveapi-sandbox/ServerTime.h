// The game server's clock as the sandbox shows it: UTC, "yyyy-mm-dd hh:nn:ss".
#pragma once

#include <string>

class ServerTime {
public:
    // Now plus the offset, as the game writes dates.
    static std::string Text(long long offsetSeconds);

    // Replaces every "${now}", "${now-3d}", "${now+90m}" (units s, m, h, d) in a
    // fixture text by that server time, so that stored documents stay recent
    // (market orders older than 90 days are not imported).
    static std::string ExpandTokens(const std::string& text);
};
