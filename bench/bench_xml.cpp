// Reading a full wallet page: parse the document, select its 2560 rows and
// read every attribute of every row, as an importer does.
#include "platform/xml/Document.h"

#include "WalletPage.h"

#include "BenchRun.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The text is built once, before the loop, so its cost stays out of the timing. Each iteration
// makes a new document, so parsing, the row selection and tearing both down are all measured.
void BM_ParseAndSelectRows(benchmark::State& state) {
    const std::string text = WalletPage();
    for (auto _ : state) {
        xml::Document doc;
        doc.LoadXML(text);
        xml::NodeList rows = doc.SelectNodes("//eveapi/result/rowset/row");
        benchmark::DoNotOptimize(rows.Length());
    }
    // Iterations times text size lets the library report throughput in bytes per second next to
    // the time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_ParseAndSelectRows)->Unit(benchmark::kMillisecond)->Apply(OnceInTests);

// Here the document is parsed once, outside the loop, so only finding the rowset and reading
// attributes are timed. With 2560 rows and 12 names, one iteration makes 30720 reads.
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
        // Summing the value lengths makes the result depend on each read, so the compiler cannot
        // drop them.
        std::size_t total = 0;
        for (const xml::Node& row : doc.SelectSingleNode("//eveapi/result/rowset").ChildNodes())
            for (const char* name : kNames)
                total += row.Attribute(name).NodeValue().size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadEveryRowAttribute)->Unit(benchmark::kMillisecond)->Apply(OnceInTests);

} // namespace
