/*
 * Asks the service for the market price document and turns one item type's entry into two Money
 * values. Both GetXML and Download build their request through the same helper; Download also
 * sends a stored ETag and returns the new one with an expiry time. The text goes through
 * ParseAnswer once, and ParseEntry then looks up single types in that result, overwriting
 * AveragePrice and AdjustedPrice on each call.
 */
#include "valuation/EsiMarketPrices.h"

#include "api/cXMLCacheFile.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "valuation/JsonPriceAnswer.h"
#include "valuation/PriceServiceRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>

namespace {

constexpr const char* kGetTrace = "EsiMarketPrices:GetXML->";
constexpr const char* kServiceName = "ESI market prices";
// the members of an entry that are read, in the order ParseAnswer keeps them
enum : size_t { kAdjustedPrice, kAveragePrice };

PriceServiceRequest Request(const std::string& url, const std::string& params,
                            const std::string& etag, const ApiSettings& settings) {
    // The query is joined on only when there is one, so empty params leave no trailing question
    // mark; url and params are also passed on separately.
    PriceServiceRequest request{kGetTrace,
                                kServiceName,
                                "ESI market prices returned an empty page.",
                                "GET",
                                params.empty() ? url : url + "?" + params,
                                "",
                                url,
                                params};
    request.format = PriceServiceRequest::Format::JsonArray;
    request.userAgent = AgentWithContact(settings);
    request.extraHeaderName = "X-Compatibility-Date";
    request.extraHeaderValue = settings.esiCompatibilityDate;
    request.etag = etag;
    return request;
}

} // namespace

EsiMarketPrices::EsiMarketPrices(const ApiSettings& settings)
    : BaseURL(settings.esiBaseURL), settings_(settings) {}

bool EsiMarketPrices::GetXML(const std::string& url, const std::string& params, std::string& text) {
    Log().Trace(kGetTrace, url, params);
    // No ETag goes out and no headers are collected here, so this path cannot report an unchanged
    // document.
    return SendPriceServiceRequest(Request(url, params, "", settings_), settings_,
                                   settings_.priceTimeOuts, text);
}

PriceDownload EsiMarketPrices::Download(const std::string& url, const std::string& params,
                                        const std::string& storedETag) {
    Log().Trace(kGetTrace, url, params);
    PriceDownload download;
    PriceServiceHeaders headers;
    if (!SendPriceServiceRequest(Request(url, params, storedETag, settings_), settings_,
                                 settings_.priceTimeOuts, download.text, &headers))
        return download;
    // Either outcome takes its ETag and expiry from this answer's headers, so a 304 also renews
    // the stored copy's validity.
    download.result = headers.notModified ? PriceDownload::Result::NotModified
                                          : PriceDownload::Result::Downloaded;
    download.etag = headers.etag;
    download.validUntil = Validity(headers.expires, headers.date);
    return download;
}

DateTime EsiMarketPrices::Validity(const std::string& expires, const std::string& date) {
    const time_t until = expires.empty() ? -1 : curl_getdate(expires.c_str(), nullptr);
    // Catches both an absent header and the -1 curl_getdate gives for a text it cannot read.
    if (until <= 0) return DateTime();
    time_t from = date.empty() ? -1 : curl_getdate(date.c_str(), nullptr);
    if (from <= 0) from = std::time(nullptr);
    // Counting from the server's Date keeps a wrong local clock out of the limit; an Expires one
    // hour past the limit is cut back by that hour.
    const time_t most = from + static_cast<time_t>(cXMLCacheFile::kMostValidHours * 3600.0);
    return DateTime::FromTimeT(std::min(until, most));
}

JsonPriceAnswer EsiMarketPrices::ParseAnswer(const std::string& text) {
    // ParseEntry indexes by position, so reordering these names without the enum would silently
    // swap the two prices.
    return JsonPriceAnswer(text, JsonPriceAnswer::Layout::ArrayOfEntries,
                           {"adjusted_price", "average_price"});
}

bool EsiMarketPrices::ParseEntry(const JsonPriceAnswer& answer, int32_t typeID) {
    // Cleared first so that a failed lookup cannot leave the previous type's prices behind.
    AveragePrice = AdjustedPrice = Money();
    if (!answer.Parsed()) return false;
    const JsonPriceAnswer::Fields entry = answer.Entry(typeID);
    if (!entry) return false;
    // only the average price is stored; the adjusted one is read for callers that show it
    bool adjustedIsNumber = true;
    AdjustedPrice = pricefigure::ReadJson(entry[kAdjustedPrice], &adjustedIsNumber);
    if (!adjustedIsNumber) AdjustedPrice = Money();
    const JsonPriceAnswer::Member average = entry[kAveragePrice];
    bool isNumber = true;
    AveragePrice = pricefigure::ReadJson(average, &isNumber);
    if (!isNumber) {
        Log().WriteLog(logevent::XMLError, std::string(kServiceName) +
                                               ": the average_price of item type " +
                                               std::to_string(typeID) +
                                               " is no number: " + pricefigure::ForLog(average));
        AveragePrice = Money();
        return false;
    }
    // A missing or zero average ends here as false without a log entry, while AdjustedPrice keeps
    // what was read.
    return AveragePrice > Money();
}
