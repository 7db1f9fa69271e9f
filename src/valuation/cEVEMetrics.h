// The client of the EVE Marketdata price service: its base URL, the
// item_prices request (GET, the type ids and the contact address in the query)
// and the reader of its answer, one price per item type.
#pragma once

#include "api/Transport.h"
#include "platform/Money.h"
#include "shell/ApiSettings.h"

#include <cstdint>
#include <string>

class PriceAnswer;

class cEVEMetrics : public PriceServiceDownloader {
public:
    // BaseURL and the time-outs, proxy and agent from settings (none: a
    // client that only reads answers).
    explicit cEVEMetrics(const ApiSettings& settings = {});

    // GETs url + "?" + params; true when a non-empty XML answer arrived, which
    // xml then receives. Failures are logged and shown, never raised.
    bool GetXML(const std::string& url, const std::string& params, std::string& xml) override;

    // Reads the price of the item type (-1: the first in the answer) into the
    // four figures; false when the answer does not parse, lacks the type (the
    // figures then become 0), has an empty price (figures unchanged) or a
    // price that is no number (logged).
    bool ParseXML(const std::string& xml, int32_t typeID);
    bool ParseXML(const PriceAnswer& answer, int32_t typeID);
    static PriceAnswer ParseAnswer(const std::string& xml);

    // (BuyAvg + SellAvg) / 2 and (BuyMedian + SellMedian) / 2, rounded to four
    // decimals half to even.
    Money AllAvg() const;
    Money AllMedian() const;

    std::string BaseURL;
    Money BuyAvg, BuyMedian, SellAvg, SellMedian;

private:
    ApiSettings settings_;
    bool Read(const PriceAnswer& answer, int32_t typeID);
};
