#include "valuation/cEVEItemValues.h"

#include "api/cXMLCacheFile.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/RunControl.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"
#include "staticdata/cEVEItem.h"
#include "valuation/PriceAnswer.h"
#include "valuation/cEVECentral.h"
#include "valuation/cEVEItemValue.h"
#include "valuation/cEVEMetrics.h"

#include <optional>
#include <sched.h>
#include <vector>

namespace {

const std::string& AssetsTable() {
    static const std::string table = schema::Table("tAssets");
    return table;
}

std::string TypeCondition(int32_t typeID) {
    return " WHERE typeID = " + std::to_string(typeID);
}

// The number of distinct item types in the assets.
int32_t CountAssetTypes(db::Connection& con) {
    auto rs = con.OpenRecordset("SELECT COUNT(typeID) AS RecCount FROM (SELECT DISTINCT typeID "
                                "FROM " +
                                AssetsTable() + ");");
    const int32_t count = rs->IsEOF() ? 0 : rs->Field("RecCount").ToLong();
    rs->Close();
    return count;
}

// The distinct item types of the assets, in the order the database lists them;
// read once, so that both passes of a price calculation walk the same list.
std::vector<int32_t> AssetTypes(db::Connection& con) {
    std::vector<int32_t> types;
    auto rs = con.OpenRecordset("SELECT DISTINCT typeID FROM " + AssetsTable() + ";");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const Variant v = rs->Field("typeID");
        if (!v.IsNull()) types.push_back(v.ToLong());
    }
    rs->Close();
    return types;
}

// The name the status line shows for an item type: its name in the static
// data, or its id when the static data do not know it.
std::string ItemName(cEVEItem& item, int32_t typeID) {
    item.typeID = typeID;
    item.typeName.clear();
    if (item.LoadDetail(1) && !item.typeName.empty()) return item.typeName;
    Log().WriteLog(logevent::InfoMsg,
                   "Item type " + std::to_string(typeID) + " is not in the static data");
    return "Item type " + std::to_string(typeID);
}

// Writes one value of the record prepared by the caller.
void StoreValue(cEVEItemValue& value, int32_t valueType, Money amount) {
    value.ValueType = valueType;
    value.ItemValue = amount;
    value.Save(true);
}

// What tells the two price services apart in the calculation.
template <class Client> struct PriceService {
    const char* trace;   // "cEVEItemValues:CalculateIVFromEVECentral->"
    const char* name;    // "EVE Central"
    const char* path;    // appended to the base URL
    int32_t queryType;   // of the XML cache
    int32_t valueSource; // of the stored values
    std::string (*params)(const std::vector<int32_t>& types, size_t first, size_t count,
                          int32_t days);
    // Parses the type's figures and stores its six values; false when the
    // answer gave none.
    bool (*store)(Client& client, const PriceAnswer& answer, cEVEItemValue& value);
};

template <class Client>
int32_t CalculateFromService(db::Connection& con, const PriceService<Client>& service,
                             ProgressView* progress, int32_t days) {
    Log().Trace(service.trace, TypeTag{progress ? "frmProgress" : "Nothing"}, days);
    int32_t processed = 0;
    // The values of one batch of types are written in one transaction; what
    // was written stays when the calculation ends early.
    std::optional<db::Transaction> writes;
    try {
        const int32_t count = CountAssetTypes(con);
        if (count <= 0) return count;
        const std::vector<int32_t> types = AssetTypes(con);

        cXMLCacheFile cache(con);
        Client client;
        cache.SetPriceServiceDownloader(service.queryType, &client);
        cEVEItemValue value(con);
        cEVEItem item(con);
        const std::string url = client.BaseURL + service.path;
        StatusMsg(std::string("Retrieving data from ") + service.name + " ...");

        // First pass: every batch's document, before any value is stored.
        const size_t batchSize = cEVEItemValues::kBatchSize;
        std::vector<std::string> documents;
        for (size_t first = 0; first < types.size(); first += batchSize) {
            const std::string params =
                service.params(types, first, std::min(batchSize, types.size() - first), days);
            if (!cache.GetXML(url, params, service.queryType)) {
                StatusMsg(std::string("Unable to retrieve ") + service.name + " data.");
                return -1;
            }
            documents.push_back(cache.XMLFile());
        }

        // Second pass: the values of each type from its batch's document.
        size_t batch = 0;
        std::optional<PriceAnswer> answer;
        for (const int32_t typeID : types) {
            if (!answer) {
                answer.emplace(Client::ParseAnswer(documents[batch]));
                writes.emplace(con);
            }
            StatusMsg(ItemName(item, typeID));
            value.typeID = typeID;
            value.ValueSource = service.valueSource;
            value.ValueDateTime = platform::Now();
            value.UserSet = 0;
            if (!service.store(client, *answer, value) && answer->Parsed() &&
                !answer->Entry(typeID))
                Log().WriteLog(logevent::XMLError,
                               std::string(service.name) + ": the answer lacks item type " +
                                   std::to_string(typeID) + "; its stored values stay");
            ++processed;
            if (processed % 10 == 0) platform::Pump();
            sched_yield();
            if (StopRequested()) break;
            if (processed % batchSize == 0) {
                writes->Commit();
                answer.reset();
                if (++batch == documents.size()) break;
            }
        }
        if (writes && writes->Active()) writes->Commit();
        return processed;
    } catch (const std::exception& e) {
        Log().LogError(service.trace, e);
        try {
            if (writes && writes->Active()) writes->Commit();
        } catch (const std::exception& commitError) {
            Log().LogError(service.trace, commitError);
        }
        return processed;
    }
}

std::string CentralParams(const std::vector<int32_t>& types, size_t first, size_t count,
                          int32_t days) {
    std::string params;
    if (days != -1) params = "hours=" + std::to_string(static_cast<int64_t>(days) * 24) + "&";
    for (size_t i = first; i < first + count; ++i)
        params += "typeid=" + std::to_string(types[i]) + "&";
    params.pop_back();
    return params;
}

bool CentralStore(cEVECentral& c, const PriceAnswer& answer, cEVEItemValue& value) {
    if (c.ParseXML(answer, value.typeID) == 0) return false;
    StoreValue(value, ivtAverageAll, c.AllAvg);
    StoreValue(value, ivtAverageBuy, c.BuyAvg);
    StoreValue(value, ivtAverageSell, c.SellAvg);
    StoreValue(value, ivtMedianAll, c.AllMedian);
    StoreValue(value, ivtMedianBuy, c.BuyMedian);
    StoreValue(value, ivtMedianSell, c.SellMedian);
    return true;
}

std::string MetricsParams(const std::vector<int32_t>& types, size_t first, size_t count, int32_t) {
    std::string params = std::string("email=") + appdefaults::DeveloperContact + "&type_ids=";
    for (size_t i = first; i < first + count; ++i)
        params += (i > first ? "," : "") + std::to_string(types[i]);
    return params;
}

bool MetricsStore(cEVEMetrics& m, const PriceAnswer& answer, cEVEItemValue& value) {
    if (!m.ParseXML(answer, value.typeID)) return false;
    StoreValue(value, ivtAverageBuy, m.BuyAvg);
    StoreValue(value, ivtAverageSell, m.SellAvg);
    StoreValue(value, ivtMedianBuy, m.BuyMedian);
    StoreValue(value, ivtMedianSell, m.SellMedian);
    StoreValue(value, ivtAverageAll, m.AllAvg());
    StoreValue(value, ivtMedianAll, m.AllMedian());
    return true;
}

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

int32_t cEVEItemValues::CalculateIVFromEVECentral(ProgressView* progress, int32_t days) {
    static const PriceService<cEVECentral> kService{"cEVEItemValues:CalculateIVFromEVECentral->",
                                                    "EVE Central",
                                                    "/api/marketstat",
                                                    cXMLCacheFile::kEVECentral,
                                                    ivsEVECentral,
                                                    CentralParams,
                                                    CentralStore};
    return CalculateFromService(con_, kService, progress, days);
}

int32_t cEVEItemValues::CalculateIVFromEVEMetrics(ProgressView* progress, int32_t days) {
    static const PriceService<cEVEMetrics> kService{"cEVEItemValues:CalculateIVFromEVEMetrics->",
                                                    "EVE Marketdata",
                                                    "/api/item_prices.xml",
                                                    cXMLCacheFile::kEVEMarketdata,
                                                    ivsEVEMarketdata,
                                                    MetricsParams,
                                                    MetricsStore};
    return CalculateFromService(con_, kService, progress, days);
}
