// The client of the EVE Central price service: its base URL, the marketstat
// request (POST, the type ids in the body) and the reader of its answer,
// which holds buy, sell and all-orders figures per item type.
#pragma once

#include "api/Transport.h"
#include "platform/Money.h"
#include "shell/ApiSettings.h"

#include <cstdint>
#include <string>

class PriceAnswer;

class cEVECentral : public PriceServiceDownloader {
public:
    // BaseURL and the time-outs, proxy and agent from settings (none: a
    // client that only reads answers).
    explicit cEVECentral(const ApiSettings& settings = {});

    // POSTs params to url; true when a non-empty XML answer arrived, which xml
    // then receives. Failures are logged and shown, never raised.
    bool GetXML(const std::string& url, const std::string& params, std::string& xml) override;

    // Reads the figures of the item type (-1: the first in the answer) into
    // the fields: the number of sections ("all", "buy", "sell") taken, 0 when
    // the answer does not parse, lacks the type, or holds a figure that is no
    // number (which is logged); the figures are then not to be used.
    int32_t ParseXML(const std::string& xml, int32_t typeID);
    // The same over an answer parsed once for all of its types.
    int32_t ParseXML(const PriceAnswer& answer, int32_t typeID);
    // An answer parsed and indexed for ParseXML.
    static PriceAnswer ParseAnswer(const std::string& xml);

    std::string BaseURL;
    Money AllVolume, AllAvg, AllMax, AllMin, AllStdDev, AllMedian;
    Money BuyVolume, BuyAvg, BuyMax, BuyMin, BuyStdDev, BuyMedian;
    Money SellVolume, SellAvg, SellMax, SellMin, SellStdDev, SellMedian;
    // Whether ParseXML read the section: false for a section without
    // children ("<buy/>"), whose figures are then 0 and not to be stored.
    bool AllRead = false, BuyRead = false, SellRead = false;

private:
    ApiSettings settings_;
    int32_t Read(const PriceAnswer& answer, int32_t typeID);
};
