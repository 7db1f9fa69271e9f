// The client of ESI's market prices: one public document with the average
// and the adjusted price of every item type the game trades. The document
// says how long it holds (Expires) and carries an ETag: an expired copy is
// asked for again with it, and an unchanged document is not sent again.
#pragma once

#include "api/Transport.h"
#include "platform/Money.h"
#include "shell/ApiSettings.h"

#include <cstdint>
#include <string>

class JsonPriceAnswer;

class EsiMarketPrices : public PriceServiceDownloader {
public:
    // The base address, the API version asked for, the time-outs, the proxy
    // and agent from settings.
    explicit EsiMarketPrices(const ApiSettings& settings = {});

    // GETs url; true when a JSON array arrived, which text then receives.
    // Failures are logged and shown, never raised.
    bool GetXML(const std::string& url, const std::string& params, std::string& text) override;
    // The same with the stored copy's ETag as If-None-Match: a 304 tells the
    // cache that the copy is current. The copy's validity comes from the
    // answer's Expires (at most kMostValidHours after its Date).
    PriceDownload Download(const std::string& url, const std::string& params,
                           const std::string& storedETag) override;

    static JsonPriceAnswer ParseAnswer(const std::string& text);
    // Reads the type's prices; false when the answer did not parse, lacks the
    // type, has no average price (missing or 0: nothing traded), or a price
    // that is no number (logged).
    bool ParseEntry(const JsonPriceAnswer& answer, int32_t typeID);

    // Expires, capped as the game documents are, as local time; the zero date
    // when expires is no HTTP date.
    static DateTime Validity(const std::string& expires, const std::string& date);

    std::string BaseURL;
    Money AveragePrice, AdjustedPrice;

private:
    ApiSettings settings_;
};
