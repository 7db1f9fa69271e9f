#include "valuation/MarketAggregates.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "valuation/JsonPriceAnswer.h"
#include "valuation/PriceServiceRequest.h"

namespace {

constexpr const char* kGetTrace = "MarketAggregates:GetXML->";
constexpr const char* kServiceName = "Market aggregates";

// The mean of two figures of which 0 means "none": the other one alone then.
Money MeanOfPresent(bool firstPresent, Money first, bool secondPresent, Money second) {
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
    for (size_t i = first; i < first + count; ++i)
        params += (i > first ? "," : "") + std::to_string(types[i]);
    return params;
}

JsonPriceAnswer MarketAggregates::ParseAnswer(const std::string& text) {
    return JsonPriceAnswer(text, JsonPriceAnswer::Layout::ObjectByType);
}

bool MarketAggregates::ReadSide(const char* name, const nlohmann::json& entry, int32_t typeID,
                                Side& side) {
    side = Side();
    const nlohmann::json* block = pricefigure::Member(&entry, name);
    if (!block || !block->is_object()) return true; // no block: no orders of that side
    Money figures[3];
    const char* const names[3] = {"weightedAverage", "median", "orderCount"};
    for (int i = 0; i < 3; ++i) {
        const nlohmann::json* value = pricefigure::Member(block, names[i]);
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
    const bool counted = pricefigure::Member(block, "orderCount") != nullptr;
    side.weightedAverage = figures[0];
    side.median = figures[1];
    side.present = counted ? figures[2] > Money() : figures[0] > Money() || figures[1] > Money();
    return true;
}

bool MarketAggregates::ParseEntry(const JsonPriceAnswer& answer, int32_t typeID) {
    Buy = Sell = Side();
    if (!answer.Parsed()) return false;
    const nlohmann::json* entry = answer.Entry(typeID);
    if (!entry) return false;
    return ReadSide("buy", *entry, typeID, Buy) && ReadSide("sell", *entry, typeID, Sell);
}

Money MarketAggregates::AllAverage() const {
    return MeanOfPresent(Buy.present, Buy.weightedAverage, Sell.present, Sell.weightedAverage);
}

Money MarketAggregates::AllMedian() const {
    return MeanOfPresent(Buy.present, Buy.median, Sell.present, Sell.median);
}
