// Reading a full wallet page: parse the document, select its 2560 rows and
// read every attribute of every row, as an importer does.
#include "platform/xml/Document.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string WalletPage() {
    std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<eveapi version=\"2\">"
                       "<currentTime>2011-03-01 10:00:00</currentTime><result>"
                       "<rowset name=\"transactions\" key=\"transactionID\">\n";
    for (int i = 0; i < 2560; ++i)
        text += "  <row transactionDateTime=\"2011-02-28 09:12:44\" transactionID=\"" +
                std::to_string(1400000000 + i) +
                "\" quantity=\"1000\" typeName=\"Tritanium\" typeID=\"34\" price=\"4.50\" "
                "clientID=\"1234567\" clientName=\"Some Trader\" stationID=\"60003760\" "
                "stationName=\"Jita IV - Moon 4 - Caldari Navy Assembly Plant\" "
                "transactionType=\"buy\" transactionFor=\"personal\"/>\n";
    text += "</rowset></result><cachedUntil>2011-03-01 11:00:00</cachedUntil></eveapi>";
    return text;
}

void BM_ParseAndSelectRows(benchmark::State& state) {
    const std::string text = WalletPage();
    for (auto _ : state) {
        xml::Document doc;
        doc.LoadXML(text);
        xml::NodeList rows = doc.SelectNodes("//eveapi/result/rowset/row");
        benchmark::DoNotOptimize(rows.Length());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_ParseAndSelectRows)->Unit(benchmark::kMillisecond);

void BM_ReadEveryRowAttribute(benchmark::State& state) {
    xml::Document doc;
    doc.LoadXML(WalletPage());
    static const char* const kNames[] = {"transactionDateTime",
                                         "transactionID",
                                         "quantity",
                                         "typeName",
                                         "typeID",
                                         "price",
                                         "clientID",
                                         "clientName",
                                         "stationID",
                                         "stationName",
                                         "transactionType",
                                         "transactionFor"};
    for (auto _ : state) {
        std::size_t total = 0;
        for (const xml::Node& row : doc.SelectSingleNode("//eveapi/result/rowset").ChildNodes())
            for (const char* name : kNames)
                total += row.Attribute(name).NodeValue().size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadEveryRowAttribute)->Unit(benchmark::kMillisecond);

} // namespace
