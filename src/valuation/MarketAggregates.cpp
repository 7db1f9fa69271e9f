/*
 * Builds the query for a batch of item types, fetches the JSON answer and reads one type's buy and
 * sell figures out of it at a time. The text that GetXML delivers goes through ParseAnswer once,
 * and the result serves a ParseEntry call for each type. ParseEntry overwrites Buy and Sell, and
 * AllAverage and AllMedian compute from whatever these hold, so a type's means must be taken
 * before the next type is read.
 */
#include "valuation/MarketAggregates.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "valuation/JsonPriceAnswer.h"
#include "valuation/PriceServiceRequest.h"

namespace {

constexpr const char* kGetTrace = "MarketAggregates:GetXML->";
constexpr const char* kServiceName = "Market aggregates";
// The members of an entry that are read, in the order ParseAnswer keeps
// them: each side's block, then its figures.
constexpr size_t kBuy = 0, kSell = 4;
constexpr size_t kWeightedAverage = 1, kMedian = 2, kOrderCount = 3;

// The mean of two figures of which 0 means "none": the other one alone then.
Money MeanOfPresent(bool firstPresent, Money first, bool secondPresent, Money second) {
    // A present side can still have 0 for one figure, so the figure is tested as well as the side.
    // Buy 10 and sell 20 give 15, while buy 10 and a sell figure of 0 give 10, not 5.
    const bool a = firstPresent && first > Money(), b = secondPresent && second > Money();
    if (a && b) return Money::FromDouble((first + second).ToDouble() / 2.0);
    return a ? first : b ? second : Money();
}

} // namespace

MarketAggregates::MarketAggregates(const ApiSettings& settings)
    : BaseURL(settings.marketAggregatesURL), settings_(settings) {}

bool MarketAggregates::GetXML(const std::string& url, const std::string& params,
                              std::string& text) {
    Log().Trace(kGetTrace, url, params);
    // The initializers follow the struct's field order. The query travels in the request's url and
    // the body stays empty, while url and params are passed again separately for the error log.
    PriceServiceRequest request{kGetTrace,
                                kServiceName,
                                "Market aggregates returned an empty page.",
                                "GET",
                                url + "?" + params,
                                "",
                                url,
                                params};
    request.format = PriceServiceRequest::Format::JsonObject;
    request.userAgent = AgentWithContact(settings_);
    return SendPriceServiceRequest(request, settings_, settings_.priceTimeOuts, text);
}

std::string MarketAggregates::Params(const ApiSettings& settings, const std::vector<int32_t>& types,
                                     size_t first, size_t count) {
    std::string params = settings.marketStationID != 0
                             ? "station=" + std::to_string(settings.marketStationID)
                             : "region=" + std::to_string(settings.marketRegionID);
    params += "&types=";
    // The range first to first + count must lie within types, as the index is not checked. With
    // types 34, 35, 36, first 1 and count 2 the list is "35,36".
    for (size_t i = first; i < first + count; ++i)
        params += (i > first ? "," : "") + std::to_string(types[i]);
    return params;
}

JsonPriceAnswer MarketAggregates::ParseAnswer(const std::string& text) {
    // The order must match kBuy, kSell and the offsets above: the median of the sell block is
    // member 4 + 2, "sell/median".
    return JsonPriceAnswer(text, JsonPriceAnswer::Layout::ObjectByType,
                           {"buy", "buy/weightedAverage", "buy/median", "buy/orderCount", "sell",
                            "sell/weightedAverage", "sell/median", "sell/orderCount"});
}

bool MarketAggregates::ReadSide(const char* name, const JsonPriceAnswer::Fields& entry,
                                size_t block, int32_t typeID, Side& side) {
    side = Side();
    // no block: no orders of that side
    if (entry[block].kind != JsonPriceAnswer::Kind::Object) return true;
    Money figures[3];
    const char* const names[3] = {"weightedAverage", "median", "orderCount"};
    const size_t members[3] = {kWeightedAverage, kMedian, kOrderCount};
    for (int i = 0; i < 3; ++i) {
        const JsonPriceAnswer::Member value = entry[block + members[i]];
        bool isNumber = true;
        figures[i] = pricefigure::ReadJson(value, &isNumber);
        if (!isNumber) {
            Log().WriteLog(logevent::XMLError, std::string(kServiceName) + ": the figure " + name +
                                                   "/" + names[i] + " of item type " +
                                                   std::to_string(typeID) +
                                                   " is no number: " + pricefigure::ForLog(value));
            return false;
        }
    }
    // A given order count decides alone: 0 makes the side absent even beside an average of 5.
    // Without a count, one figure above 0 is enough.
    const bool counted = entry[block + kOrderCount].kind != JsonPriceAnswer::Kind::Missing;
    side.weightedAverage = figures[0];
    side.median = figures[1];
    side.present = counted ? figures[2] > Money() : figures[0] > Money() || figures[1] > Money();
    return true;
}

bool MarketAggregates::ParseEntry(const JsonPriceAnswer& answer, int32_t typeID) {
    // Cleared before the checks, so a failed read cannot leave the previous type's figures behind.
    Buy = Sell = Side();
    if (!answer.Parsed()) return false;
    const JsonPriceAnswer::Fields entry = answer.Entry(typeID);
    if (!entry) return false;
    // A bad buy figure leaves Sell unread and empty, but a bad sell figure leaves Buy filled, so
    // the result must be checked before either is used.
    return ReadSide("buy", entry, kBuy, typeID, Buy) &&
           ReadSide("sell", entry, kSell, typeID, Sell);
}

Money MarketAggregates::AllAverage() const {
    return MeanOfPresent(Buy.present, Buy.weightedAverage, Sell.present, Sell.weightedAverage);
}

Money MarketAggregates::AllMedian() const {
    return MeanOfPresent(Buy.present, Buy.median, Sell.present, Sell.median);
}
