#include "valuation/cEVEItemValues.h"

#include "api/cXMLCacheFile.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/RunControl.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"
#include "valuation/EsiMarketPrices.h"
#include "valuation/JsonPriceAnswer.h"
#include "valuation/MarketAggregates.h"
#include "valuation/PriceAnswer.h"
#include "valuation/ProgressView.h"
#include "valuation/cEVECentral.h"
#include "valuation/cEVEItemValue.h"
#include "valuation/cEVEMetrics.h"
#include "wallet/cEVEWalletTransactions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace {

const std::string& AssetsTable() {
    static const std::string table = schema::Table("tAssets");
    return table;
}

std::string TypeCondition(int32_t typeID) {
    return " WHERE typeID = " + std::to_string(typeID);
}

// The distinct item types of the assets, by number (alike on every engine),
// beside their names in the static data: what the status line and the
// progress window show for each type. Read once, in one statement, so that
// both passes of a price calculation walk the same list. The types the
// static data do not know are shown by their id and logged once, together.
class AssetTypeList {
public:
    explicit AssetTypeList(db::Connection& con) {
        // in the engine's order, put in order here: no sort on the server
        std::vector<std::pair<int32_t, std::string>> rows;
        auto rs = con.OpenRecordset("SELECT a.typeID, t.typeName FROM (SELECT DISTINCT typeID "
                                    "FROM " +
                                    AssetsTable() +
                                    " WHERE typeID IS NOT NULL) a LEFT JOIN invTypes t ON "
                                    "t.typeID = a.typeID;");
        for (; !rs->IsEOF(); rs->MoveNext())
            rows.emplace_back(rs->Field(0).ToLong(), TrimBlanks(rs->Field(1).ToStringOrEmpty()));
        rs->Close();
        const auto byType = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(rows.begin(), rows.end(), byType))
            std::stable_sort(rows.begin(), rows.end(), byType);
        types_.reserve(rows.size());
        names_.reserve(rows.size());
        for (auto& [type, name] : rows) {
            // typeID is the key of the static data: one row per type
            if (!types_.empty() && types_.back() == type) continue;
            if (name.empty()) {
                name = "Item type " + std::to_string(type);
                unknown_.push_back(type);
            }
            types_.push_back(type);
            names_.push_back(std::move(name));
        }
    }
    // Logs the types the static data do not know, once, when the values
    // are about to be written.
    void LogUnknownTypes() const {
        if (unknown_.empty()) return;
        std::string listed;
        for (size_t i = 0; i < unknown_.size() && i < kListed; ++i)
            listed += (i ? ", " : "") + std::to_string(unknown_[i]);
        if (unknown_.size() > kListed) listed += ", ...";
        Log().WriteLog(logevent::InfoMsg, std::to_string(unknown_.size()) +
                                              " item types of the assets are not in the "
                                              "static data: " +
                                              listed);
    }
    const std::vector<int32_t>& Types() const { return types_; }
    // The number of types, as a count of the assets' distinct types gives it.
    int32_t Count() const { return static_cast<int32_t>(types_.size()); }
    // The name of the type at position i of Types().
    const std::string& NameAt(size_t i) const { return names_[i]; }

private:
    static constexpr size_t kListed = 20;
    std::vector<int32_t> types_; // in order, beside their names
    std::vector<std::string> names_;
    std::vector<int32_t> unknown_; // shown by their id
};

// The writes of a calculation, one transaction for each batch of types; what
// was written stays when the calculation ends early.
class BatchedWrites {
public:
    explicit BatchedWrites(db::Connection& con) : con_(con) {}
    void Begin() {
        if (!transaction_) transaction_.emplace(con_);
    }
    void Commit() {
        if (transaction_ && transaction_->Active()) transaction_->Commit();
        transaction_.reset();
    }
    // After a run-time error: commits what there is, logging a failure to do so.
    void CommitAfterError(const char* trace) {
        try {
            Commit();
        } catch (const std::exception& e) {
            Log().LogError(trace, e);
        }
    }

private:
    db::Connection& con_;
    std::optional<db::Transaction> transaction_;
};

// Writes one value of the record prepared by the caller.
void StoreValue(cEVEItemValue& value, int32_t valueType, Money amount) {
    value.ValueType = valueType;
    value.ItemValue = amount;
    value.Save(true);
}

// What an answer gives a type, by value type: a figure left empty keeps the
// stored value of its type.
using Figures = std::array<std::optional<Money>, kItemValueTypeCount>;
// The order in which a source writes its value types.
using WriteOrder = std::array<int32_t, kItemValueTypeCount>;
constexpr WriteOrder kTypeOrder = {ivtAverageAll, ivtAverageBuy, ivtAverageSell,
                                   ivtMedianAll,  ivtMedianBuy,  ivtMedianSell};

// What tells the price services apart in the calculation.
template <class Client> struct PriceService {
    using Answer = decltype(Client::ParseAnswer(std::declval<const std::string&>()));
    const char* trace;   // "cEVEItemValues:CalculateIVFromEVECentral->"
    const char* name;    // "EVE Central"
    const char* path;    // appended to the base URL
    int32_t queryType;   // of the XML cache
    int32_t valueSource; // of the stored values
    // The types of one request; 0: one document holds every type.
    size_t batchSize;
    std::string (*params)(const std::vector<int32_t>& types, size_t first, size_t count,
                          int32_t days, const ApiSettings& settings);
    // Parses the type's figures; false when the answer gave none.
    bool (*figures)(Client& client, const Answer& answer, int32_t typeID, Figures& figures);
    WriteOrder order;
};

template <class Client>
int32_t CalculateFromService(db::Connection& con, const ApiSettings& settings,
                             const PriceService<Client>& service, ProgressView* progress,
                             int32_t days) {
    Log().Trace(service.trace, TypeTag{progress ? "frmProgress" : "Nothing"}, days);
    int32_t processed = 0;
    BatchedWrites writes(con);
    try {
        const AssetTypeList list(con);
        if (list.Count() <= 0) return list.Count();
        const std::vector<int32_t>& types = list.Types();

        cXMLCacheFile cache(con, settings);
        Client client(settings);
        cache.SetPriceServiceDownloader(service.queryType, &client);
        cEVEItemValue value(con);
        const std::string url = client.BaseURL + service.path;
        StatusMsg(std::string("Retrieving data from ") + service.name + " ...");

        // First pass: every batch's document, before any value is stored.
        const size_t perDocument = service.batchSize ? service.batchSize : types.size();
        std::vector<std::string> documents;
        for (size_t first = 0; first < types.size(); first += perDocument) {
            const std::string params = service.params(
                types, first, std::min(perDocument, types.size() - first), days, settings);
            if (!cache.GetXML(url, params, service.queryType)) {
                StatusMsg(std::string("Unable to retrieve ") + service.name + " data.");
                return -1;
            }
            documents.push_back(cache.TakeXMLFile());
        }

        // Second pass: the values of each type from its batch's document,
        // written in transactions of kBatchSize types.
        list.LogUnknownTypes();
        size_t batch = 0;
        std::optional<typename PriceService<Client>::Answer> answer;
        Figures figures;
        for (size_t at = 0; at < types.size(); ++at) {
            const int32_t typeID = types[at];
            if (!answer) answer.emplace(Client::ParseAnswer(documents[batch]));
            writes.Begin();
            StatusMsg(list.NameAt(at));
            value.typeID = typeID;
            value.ValueSource = service.valueSource;
            value.ValueDateTime = platform::Now();
            value.UserSet = 0;
            figures.fill(std::nullopt);
            if (service.figures(client, *answer, typeID, figures)) {
                for (const int32_t valueType : service.order)
                    if (figures[valueType]) StoreValue(value, valueType, *figures[valueType]);
            } else if (answer->Parsed() && !answer->Has(typeID)) {
                Log().WriteLog(logevent::XMLError,
                               std::string(service.name) + ": the answer lacks item type " +
                                   std::to_string(typeID) + "; its stored values stay");
            }
            ++processed;
            if (processed % 10 == 0) platform::Pump();
            // the rest of the time slice goes to others after every type (at
            // most once a scheduler tick)
            platform::YieldTimeSlice();
            if (StopRequested()) break;
            if (processed % cEVEItemValues::kBatchSize == 0) writes.Commit();
            if (processed % perDocument == 0) {
                answer.reset();
                if (++batch == documents.size()) break;
            }
        }
        writes.Commit();
        return processed;
    } catch (const std::exception& e) {
        Log().LogError(service.trace, e);
        // an answer with a figure out of range is a failed download too
        CountDownloadFailure();
        writes.CommitAfterError(service.trace);
        return processed;
    }
}

std::string CentralParams(const std::vector<int32_t>& types, size_t first, size_t count,
                          int32_t days, const ApiSettings&) {
    std::string params;
    if (days != -1) params = "hours=" + std::to_string(static_cast<int64_t>(days) * 24) + "&";
    for (size_t i = first; i < first + count; ++i)
        params += "typeid=" + std::to_string(types[i]) + "&";
    params.pop_back();
    return params;
}

// Every figure of a section, 0 included; a section the answer left empty
// keeps the values stored for it.
bool CentralFigures(cEVECentral& c, const PriceAnswer& answer, int32_t typeID, Figures& f) {
    if (c.ParseXML(answer, typeID) == 0) return false;
    if (c.AllRead) f[ivtAverageAll] = c.AllAvg, f[ivtMedianAll] = c.AllMedian;
    if (c.BuyRead) f[ivtAverageBuy] = c.BuyAvg, f[ivtMedianBuy] = c.BuyMedian;
    if (c.SellRead) f[ivtAverageSell] = c.SellAvg, f[ivtMedianSell] = c.SellMedian;
    return true;
}

std::string MetricsParams(const std::vector<int32_t>& types, size_t first, size_t count, int32_t,
                          const ApiSettings& settings) {
    std::string params = "email=" + settings.contact + "&type_ids=";
    for (size_t i = first; i < first + count; ++i)
        params += (i > first ? "," : "") + std::to_string(types[i]);
    return params;
}

bool MetricsFigures(cEVEMetrics& m, const PriceAnswer& answer, int32_t typeID, Figures& f) {
    if (!m.ParseXML(answer, typeID)) return false;
    f = {m.AllAvg(), m.BuyAvg, m.SellAvg, m.AllMedian(), m.BuyMedian, m.SellMedian};
    return true;
}

std::string AggregatesParams(const std::vector<int32_t>& types, size_t first, size_t count, int32_t,
                             const ApiSettings& settings) {
    return MarketAggregates::Params(settings, types, first, count);
}

// A figure that is there: 0 means the side had no orders.
std::optional<Money> Present(bool present, Money amount) {
    if (present && amount > Money()) return amount;
    return std::nullopt;
}

bool AggregatesFigures(MarketAggregates& a, const JsonPriceAnswer& answer, int32_t typeID,
                       Figures& f) {
    if (!a.ParseEntry(answer, typeID)) return false;
    f = {Present(true, a.AllAverage()),
         Present(a.Buy.present, a.Buy.weightedAverage),
         Present(a.Sell.present, a.Sell.weightedAverage),
         Present(true, a.AllMedian()),
         Present(a.Buy.present, a.Buy.median),
         Present(a.Sell.present, a.Sell.median)};
    return true;
}

std::string NoParams(const std::vector<int32_t>&, size_t, size_t, int32_t, const ApiSettings&) {
    return std::string();
}

// ESI's average price stands for both "all" statistics; it tells no buy from sell.
bool EsiPricesFigures(EsiMarketPrices& e, const JsonPriceAnswer& answer, int32_t typeID,
                      Figures& f) {
    if (!e.ParseEntry(answer, typeID)) return false;
    f[ivtAverageAll] = f[ivtMedianAll] = e.AveragePrice;
    return true;
}

const PriceService<cEVECentral> kEVECentral{"cEVEItemValues:CalculateIVFromEVECentral->",
                                            "EVE Central",
                                            "/api/marketstat",
                                            cXMLCacheFile::kEVECentral,
                                            ivsEVECentral,
                                            cEVEItemValues::kBatchSize,
                                            CentralParams,
                                            CentralFigures,
                                            kTypeOrder};
const PriceService<cEVEMetrics> kEVEMetrics{
    "cEVEItemValues:CalculateIVFromEVEMetrics->",
    "EVE Marketdata",
    "/api/item_prices.xml",
    cXMLCacheFile::kEVEMarketdata,
    ivsEVEMarketdata,
    cEVEItemValues::kBatchSize,
    MetricsParams,
    MetricsFigures,
    {ivtAverageBuy, ivtAverageSell, ivtMedianBuy, ivtMedianSell, ivtAverageAll, ivtMedianAll}};
const PriceService<MarketAggregates> kMarketAggregates{
    "cEVEItemValues:CalculateIVFromMarketAggregates->",
    "Market aggregates",
    "",
    cXMLCacheFile::kMarketAggregates,
    ivsMarketAggregates,
    cEVEItemValues::kBatchSize,
    AggregatesParams,
    AggregatesFigures,
    kTypeOrder};
const PriceService<EsiMarketPrices> kESIPrices{"cEVEItemValues:CalculateIVFromESIPrices->",
                                               "ESI market prices",
                                               "/markets/prices",
                                               cXMLCacheFile::kESIMarketPrices,
                                               ivsESIMarketPrices,
                                               0,
                                               NoParams,
                                               EsiPricesFigures,
                                               kTypeOrder};

} // namespace

void cEVEItemValues::DeleteIVForTypeID(int32_t typeID) {
    static const char* const kTrace = "cEVEItemValues:DeleteIVForTypeID->";
    Log().Trace(kTrace, typeID);
    try {
        con_.Execute("DELETE * FROM " + cEVEItemValue::TableName() + TypeCondition(typeID));
    } catch (const std::exception& e) {
        record::LogFailure(con_, kTrace, e, 0);
    }
}

bool cEVEItemValues::IVExistsForTypeID(int32_t typeID) {
    static const char* const kTrace = "cEVEItemValues:IVExistsForTypeID->";
    Log().Trace(kTrace, typeID);
    try {
        auto rs = con_.OpenRecordset("SELECT COUNT(typeID) AS RecCount FROM " +
                                     cEVEItemValue::TableName() + TypeCondition(typeID));
        const bool exists = !(rs->IsBOF() && rs->IsEOF()) && rs->Field("RecCount").ToLong() != 0;
        rs->Close();
        return exists;
    } catch (const std::exception& e) {
        record::LogFailure(con_, kTrace, e, 0);
        return false;
    }
}

void cEVEItemValues::SetIVForTypeID(int32_t typeID, Money value) {
    static const char* const kTrace = "cEVEItemValues:SetIVForTypeID->";
    Log().Trace(kTrace, typeID, value);
    if (typeID == 0) return;
    try {
        for (int32_t source : {ivsTNL, ivsEVECentral}) {
            for (int32_t type = 0; type < kItemValueTypeCount; ++type) {
                cEVEItemValue row(con_);
                row.ItemValue = value;
                row.typeID = typeID;
                row.UserSet = 1;
                row.ValueDateTime = platform::Now();
                row.ValueSource = source;
                row.ValueType = type;
                row.Save(true);
            }
        }
    } catch (const std::exception& e) {
        Log().LogError(kTrace, e);
    }
}

int32_t cEVEItemValues::CalculateIVFromTNL(ProgressView& progress, int32_t days, int32_t* valued) {
    static const char* const kTrace = "cEVEItemValues:CalculateIVFromTNL->";
    Log().Trace(kTrace, TypeTag{"frmProgress"}, days);
    // the transaction type filter of each value type: none, buy (2), sell (1)
    constexpr int32_t kTransactionType[kItemValueTypeCount] = {-1, 2, 1, -1, 2, 1};
    int32_t processed = 0;
    if (valued) *valued = 0;
    BatchedWrites writes(con_);
    try {
        const AssetTypeList list(con_);
        const int32_t count = list.Count();
        if (count < 1) return count;
        const std::vector<int32_t>& types = list.Types();
        progress.SetCaption("Updating item values for assets, source: TNL");
        progress.SetMax(100);
        progress.SetValue(0);
        progress.SetLabel("");

        cEVEWalletTransactions trades(con_, settings_);
        list.LogUnknownTypes();
        cEVEItemValue value(con_);
        for (size_t at = 0; at < types.size(); ++at) {
            const int32_t typeID = types[at];
            writes.Begin();
            progress.SetLabel(list.NameAt(at));
            progress.SetValue(static_cast<int32_t>(
                std::nearbyint(static_cast<double>(processed + 1) / count * 100.0)));
            value.typeID = typeID;
            value.ValueSource = ivsTNL;
            value.ValueDateTime = platform::Now();
            value.UserSet = 0;
            bool anyValue = false;
            for (int32_t valueType = 0; valueType < kItemValueTypeCount; ++valueType) {
                const int32_t type = kTransactionType[valueType];
                const Money amount =
                    valueType < ivtMedianAll
                        ? trades.GetWTItemPriceAverageItem(typeID, type, "", days, 0)
                        : trades.GetWTItemPriceMedian(typeID, type, "", days, 0);
                if (amount <= Money()) continue;
                StoreValue(value, valueType, amount);
                anyValue = true;
            }
            ++processed;
            if (anyValue && valued) ++*valued;
            if (processed % kBatchSize == 0) {
                writes.Commit();
                platform::Pump();
            }
        }
        writes.Commit();
        return processed;
    } catch (const std::exception& e) {
        Log().LogError(kTrace, e);
        writes.CommitAfterError(kTrace);
        return processed;
    }
}

std::string cEVEItemValues::TradeValuesOutcome(int32_t processed, int32_t valued) {
    return std::to_string(valued) + " of " + std::to_string(std::max(processed, 0)) +
           " item types in the assets got values from own trades.";
}

int32_t cEVEItemValues::CalculateIVFromEVECentral(ProgressView* progress, int32_t days) {
    return CalculateFromService(con_, settings_, kEVECentral, progress, days);
}

int32_t cEVEItemValues::CalculateIVFromEVEMetrics(ProgressView* progress, int32_t days) {
    return CalculateFromService(con_, settings_, kEVEMetrics, progress, days);
}

int32_t cEVEItemValues::CalculateIVFromMarketAggregates(ProgressView* progress, int32_t days) {
    return CalculateFromService(con_, settings_, kMarketAggregates, progress, days);
}

int32_t cEVEItemValues::CalculateIVFromESIPrices(ProgressView* progress, int32_t days) {
    return CalculateFromService(con_, settings_, kESIPrices, progress, days);
}
