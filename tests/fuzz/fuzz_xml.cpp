// The XML document layer and every importer's ParseXML over any answer text:
// nothing may crash, hang or read out of bounds, whatever the server sends.
// The rows the importers store go into a real database, emptied every few
// hundred inputs so that it stays small.
#include "FuzzEnvironment.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "accounts/cEVEOutposts.h"
#include "accounts/cEVERefTypes.h"
#include "assets/cEVEAssets.h"
#include "platform/Database.h"
#include "platform/xml/Document.h"
#include "shell/cApplication.h"
#include "valuation/cEVECentral.h"
#include "valuation/cEVEMetrics.h"
#include "wallet/cEVEMarketOrders.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

#include <exception>
#include <string>
#include <vector>

namespace {

// The tables the importers write into (the saved queries stay).
std::vector<std::string> DataTables(db::Connection& con) {
    std::vector<std::string> tables;
    auto rs = con.OpenRecordset("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                "LIKE 'sqlite%' AND name NOT LIKE 'sys%';");
    for (; !rs->IsEOF(); rs->MoveNext())
        tables.push_back(rs->Field("name").ToString());
    return tables;
}

// Every step on its own: a failure of one (raised, as some importers do) is
// no reason to skip the next.
template <class Step> void Try(Step&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzEnvironment& env = FuzzEnvironment::Get(true);
    db::Connection& con = env.App().DBCon;
    static const std::vector<std::string> tables = DataTables(con);
    static long inputs = 0;
    if (++inputs % 256 == 0)
        for (const std::string& table : tables)
            Try([&] { con.Execute("DELETE FROM " + table + ";"); });

    const std::string text(reinterpret_cast<const char*>(data), size);
    Try([&] {
        xml::Document bytes;
        if (bytes.LoadBytes(text)) {
            bytes.SelectNodes("//eveapi/result/rowset/row");
            bytes.Xml();
        }
    });

    cEVEChar chr(con);
    chr.SetID(1);
    chr.SetEVEuserID(7001);
    chr.SetEVEcharID(91830001);
    chr.SetEVECharName("Ilsa Tarn");
    chr.SetEVECorpID(98123456);
    chr.SetEVECorpName("Tarn Mercantile Exchange");
    cEVEAPIKey key(con);
    key.SetEVEuserID(7001);
    key.SetkeyIDChar(1234567);
    key.SetkeyIDCorp(2345678);

    Try([&] { cEVEChars(con, "").ParseXML(text, 1000); });
    Try([&] { cEVEChars(con, "").ImportCharacterList(key, text); });
    Try([&] { cEVERefTypes(con, "").ParseXML(text); });
    Try([&] { cEVEOutposts(con, "").ParseXML(text); });
    for (int32_t charOrCorp : {1, 2}) {
        Try([&] {
            int32_t wallet = 1000, rows = 0;
            cEVEWalletTransactions(con, ApiSettings{})
                .ParseXML(chr, text, charOrCorp, wallet, rows);
        });
        Try([&] {
            int32_t rows = 0;
            cEVEWalletJournals(con, ApiSettings{}).ParseXML(chr, text, charOrCorp, 1000, rows);
        });
        Try([&] { cEVEMarketOrders(con, ApiSettings{}, false).ParseXML(text, charOrCorp, chr); });
        Try([&] { cEVEAssets(con, ApiSettings{}).ParseXML(text, charOrCorp, key, chr); });
    }
    Try([&] { cEVECentral().ParseXML(text, -1); });
    Try([&] { cEVEMetrics().ParseXML(text, -1); });
    return 0;
}
