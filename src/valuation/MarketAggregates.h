// The client of the market aggregates service: its address and market (a
// region, or one station), the request (GET, the type ids in the query) and
// the reader of its answer, which holds a buy and a sell block of figures
// per item type, each figure a text, 0 where the side has no orders.
#pragma once

#include "api/Transport.h"
#include "platform/Money.h"
#include "shell/ApiSettings.h"

#include "valuation/JsonPriceAnswer.h"

#include <cstdint>
#include <string>
#include <vector>

class MarketAggregates : public PriceServiceDownloader {
public:
    // The address, the market, the time-outs, the proxy and agent from settings.
    explicit MarketAggregates(const ApiSettings& settings = {});

    // GETs url + "?" + params; true when a JSON object arrived, which text
    // then receives. Failures are logged and shown, never raised.
    bool GetXML(const std::string& url, const std::string& params, std::string& text) override;

    // The query of one batch: "region=" + the region (or "station=" + the
    // station when that is not 0) + "&types=" + the type ids joined by ",".
    static std::string Params(const ApiSettings& settings, const std::vector<int32_t>& types,
                              size_t first, size_t count);

    static JsonPriceAnswer ParseAnswer(const std::string& text);
    // Reads the type's two sides into Buy and Sell; false when the answer
    // did not parse, lacks the type, or holds a figure that is no number
    // (logged); the sides are then not to be used.
    bool ParseEntry(const JsonPriceAnswer& answer, int32_t typeID);

    // One side of a type's orders. A side without a block, or whose orders
    // are none (orderCount 0, or weightedAverage and median both 0), is not
    // present.
    struct Side {
        bool present = false;
        Money weightedAverage, median;
    };
    Side Buy, Sell;
    // The mean of the two sides' figure, or the one present side's alone; 0
    // when neither side has the figure.
    Money AllAverage() const;
    Money AllMedian() const;

    std::string BaseURL;

private:
    ApiSettings settings_;
    // Reads the side whose block is the entry's member block.
    bool ReadSide(const char* name, const JsonPriceAnswer::Fields& entry, size_t block,
                  int32_t typeID, Side& side);
};
