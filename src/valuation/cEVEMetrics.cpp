/*
 * Asks the EVE Marketdata service for prices and turns the price of one item type into four
 * figures. GetXML fetches the answer as text, and both ParseXML overloads end in Read, which alone
 * sets the figures. Read takes a single price and gives it to buy and sell, average and median
 * alike, so after a successful read AllAvg and AllMedian both come back to that price.
 */
#include "valuation/cEVEMetrics.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "valuation/PriceAnswer.h"
#include "valuation/PriceServiceRequest.h"

namespace {

constexpr const char* kGetXMLTrace = "cEVEMetrics:GetXML->";
constexpr const char* kParseTrace = "cEVEMetrics:ParseXML->";

Money Half(Money sum) {
    return Money::FromDouble(sum.ToDouble() / 2.0);
}

} // namespace

// GetXML works from the url it is given, so a change to BaseURL counts only where a caller passes
// it on.
cEVEMetrics::cEVEMetrics(const ApiSettings& settings)
    : BaseURL(settings.emBaseURL), settings_(settings) {}

bool cEVEMetrics::GetXML(const std::string& url, const std::string& params, std::string& xml) {
    Log().Trace(kGetXMLTrace, url, params);
    PriceServiceRequest request{kGetXMLTrace,
                                "EVE Marketdata",
                                "EVE Marketdata API returned an empty page.",
                                "GET",
                                url + "?" + params,
                                "",
                                url,
                                params,
                                "eve"};
    return SendPriceServiceRequest(request, settings_, settings_.emTimeOuts, xml);
}

PriceAnswer cEVEMetrics::ParseAnswer(const std::string& xml) {
    return PriceAnswer(xml, "//eve/price", PriceAnswer::IdMatch::Text);
}

bool cEVEMetrics::ParseXML(const std::string& xml, int32_t typeID) {
    // The text is parsed anew on each call; to read several types from one answer, call
    // ParseAnswer once and use the other overload.
    Log().Trace(kParseTrace, xml, typeID);
    return Read(ParseAnswer(xml), typeID);
}

bool cEVEMetrics::ParseXML(const PriceAnswer& answer, int32_t typeID) {
    Log().Trace(kParseTrace, TypeTag{"PriceAnswer"}, typeID);
    return Read(answer, typeID);
}

bool cEVEMetrics::Read(const PriceAnswer& answer, int32_t typeID) {
    if (!answer.Parsed()) return false;
    const xml::Node price = answer.Entry(typeID);
    // Only a missing entry clears the figures. The other early returns leave those of an earlier
    // read in place, so the result must be checked before they are used.
    if (!price) {
        BuyAvg = BuyMedian = SellAvg = SellMedian = Money();
        return false;
    }
    if (!price.HasChildNodes()) return false;
    const std::string text = price.Text();
    bool isNumber = true;
    const Money value = pricefigure::Read(text, &isNumber);
    if (!isNumber) {
        Log().WriteLog(logevent::XMLError, "EVE Marketdata: the price of item type " +
                                               std::to_string(typeID) +
                                               " is no number: " + pricefigure::ForLog(text));
        return false;
    }
    BuyAvg = BuyMedian = value;
    SellAvg = SellMedian = value;
    return true;
}

Money cEVEMetrics::AllAvg() const {
    return Half(BuyAvg + SellAvg);
}

Money cEVEMetrics::AllMedian() const {
    return Half(BuyMedian + SellMedian);
}
