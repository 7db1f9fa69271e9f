// The settings of the remote peers as plain values: read once from the INI
// file by the application object and handed to the transports, the cache,
// the importers and the price-service clients, which read no settings of
// their own.
#pragma once

#include <cstdint>
#include <string>

// The four time-outs of one HTTP peer, in seconds as read from the INI file.
struct TimeOuts {
    int32_t resolve = 0, connect = 60, send = 300, receive = 3600;
    long ResolveMs() const { return resolve * 1000L; }
    long ConnectMs() const { return connect * 1000L; }
    long SendMs() const { return send * 1000L; }
    long ReceiveMs() const { return receive * 1000L; }
};

// A time-out as the INI file holds it: text is the key's value, value the
// number the INI reader made of it (which reads a negative number as 0, no
// limit). A negative number is no time-out the user can mean, so it reads as
// the default; note then says so, for the log.
inline int32_t TimeOutSetting(const char* key, const std::string& text, int32_t value,
                              int32_t fallback, std::string& note) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] != '-') return value;
    note = std::string(key) + "=" + text.substr(first) + " is negative: the default of " +
           std::to_string(fallback) + " seconds is used.";
    return fallback;
}

// The proxy every peer is reached through (section "Proxy"); use and authUse
// are the stored flags (non-zero: on).
struct ProxySettings {
    uint8_t use = 0;
    std::string server;
    uint8_t authUse = 0;
    std::string user, password;
};

struct ApiSettings {
    // The game's XML API ("EVEApi" "EVEApiBaseURL") and its time-outs.
    std::string eveApiBaseURL;
    TimeOuts apiTimeOuts;
    // The price services: base URLs ("EVEApi" "ECBaseURL", "EMBaseURL", read
    // when the settings are taken, so a changed INI file counts at the next
    // valuation) and time-outs.
    std::string ecBaseURL, emBaseURL;
    TimeOuts ecTimeOuts{0, 60, 300, 1200}, emTimeOuts{0, 60, 300, 1200};
    // The live price sources, read as the two above: the market aggregates
    // ("EVEApi" "MarketAggregatesURL", the market "MarketRegionID", or a
    // station "MarketStationID" when that is not 0) and ESI's market prices
    // ("ESI" "ESIBaseURL" without a trailing "/", "CompatibilityDate"); their
    // time-outs.
    std::string marketAggregatesURL;
    int32_t marketRegionID = 10000002;
    int64_t marketStationID = 0;
    std::string esiBaseURL, esiCompatibilityDate;
    TimeOuts priceTimeOuts{0, 60, 300, 1200};
    ProxySettings proxy;
    // What every request says about us: the program's name and version, and
    // the address the operators of the peers can reach its developers at.
    std::string userAgent;
    std::string contact;
    // "EVEApi" "MaxAnswerMB": the largest answer any peer may send, in
    // megabytes (default 256); a larger one fails as a download.
    int32_t maxAnswerMB = 256;
    long long MaxAnswerBytes() const { return static_cast<long long>(maxAnswerMB) << 20; }
    // "Database" "Version": a database of version 13 or older keeps the
    // cache's request texts cut short.
    int32_t databaseVersion = 0;
    // The ESI and SSO settings (section "ESI") are a value of their own,
    // esi::EsiSettings, read once in the same way by the layer that uses them.
};
