// ESI answers to rows: a 2,500-row journal page and an asset list of 100,000
// items (10,000 containers of nine items each) from their JSON text through
// the mapping onto the XML rows and the real import, side by side with a raw
// baseline in the same program: the JSON library and one prepared INSERT a
// row in one transaction. The JSON library was chosen here too: the same page
// parsed and mapped by nlohmann-json and by simdjson.
#include "BenchDatabase.h"
#include "BenchRun.h"
#include "RawDb.h"
#include "assets/cEVEAssets.h"
#include "esi/Mapping.h"
#include "wallet/cEVEWalletJournals.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <sqlite3.h>

#include <string>

namespace {

constexpr int kJournalRows = 2500;
constexpr int kContainers = 10000, kPerContainer = 9;
// Each container is an item as well: 10,000 * (9 + 1) = 100,000, the count the asset benchmarks
// check against.
constexpr int kItems = kContainers * (kPerContainer + 1);

// Row 0 has amount -100.5, balance 900000.25, ID 21000000000 and date 2026-12-10T09:10:44Z. Days
// run from 10 to 24 and minutes from 10 to 59, so both keep two digits without padding. The IDs
// fall by one per row and stay distinct. No row has a "reason" or "tax" field, so a mapping has to
// cope with their absence.
std::string JournalJson() {
    std::string text = "[";
    for (int i = 0; i < kJournalRows; ++i) {
        if (i) text += ",";
        text +=
            R"({"amount":-)" + std::to_string(100 + i) + R"(.5,"balance":)" +
            std::to_string(900000 + i) + R"(.25,"context_id":)" + std::to_string(5000000000LL + i) +
            R"(,"context_id_type":"market_transaction_id","date":"2026-12-)" +
            std::to_string(10 + i % 15) + R"(T09:)" + std::to_string(10 + i % 50) +
            R"(:44Z","description":"Market: Trader bought stuff","first_party_id":)" +
            std::to_string(91000000 + i % 300) + R"(,"id":)" + std::to_string(21000000000LL - i) +
            R"(,"ref_type":"market_transaction","second_party_id":91830001})";
    }
    return text + "]";
}

// One counter numbers containers and contents alike: container 0 is 1003000000000, its contents
// end in 001 to 009, and container 1 ends in 010. The contents name their container's item_id as
// location_id, which is how the nesting is expressed in a flat list. Content types run from 34 to
// 42.
std::string AssetJson() {
    std::string text = "[";
    long long id = 1003000000000LL;
    for (int c = 0; c < kContainers; ++c) {
        const long long container = id++;
        if (c) text += ",";
        text +=
            R"({"is_singleton":true,"item_id":)" + std::to_string(container) +
            R"(,"location_flag":"Hangar","location_id":60003760,"location_type":"station","quantity":1,"type_id":3467})";
        // The comma can lead every content entry, because the container has always been written
        // before it.
        for (int i = 0; i < kPerContainer; ++i)
            text += R"(,{"is_singleton":false,"item_id":)" + std::to_string(id++) +
                    R"(,"location_flag":"Unlocked","location_id":)" + std::to_string(container) +
                    R"(,"location_type":"item","quantity":)" + std::to_string(c + i + 1) +
                    R"(,"type_id":)" + std::to_string(34 + i) + "}";
    }
    return text + "]";
}

// Adds the reference rows that the generated assets point to: the station where the containers
// lie, with the system and region that the raw asset insert writes as constants, and the content
// types 34 to 42.
class Setup : public BenchDatabase {
public:
    Setup() {
        Con().ExecuteNative("INSERT INTO staStations (stationID, stationName, solarSystemID, "
                            "regionID) VALUES (60003760, 'Jita IV - Moon 4', 30000142, 10000002);");
        for (int t = 34; t < 34 + kPerContainer; ++t)
            Con().ExecuteNative("INSERT INTO invTypes (typeID, groupID, typeName) VALUES (" +
                                std::to_string(t) + ", 18, 'Ore');");
    }
    // The name is pasted into the SQL, as a table name cannot be a bound parameter; the callers
    // pass literals.
    void Empty(const char* table) {
        Con().ExecuteNative(std::string("DELETE FROM ") + table + ";");
    }
};

// One database serves all the benchmarks that store rows, which is why each empties its table
// before every iteration.
Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// The counter is a rate turned upside down: measured time divided by millions of rows, which is
// microseconds per row. With 100 iterations of 2500 rows the value is 0.25, and 0.5 seconds of run
// time give 0.5 / 0.25 = 2 us. Call it after the loop, when the iteration count is complete.
void PerRow(benchmark::State& state, int rows) {
    state.counters["us_per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * rows / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The choice of the JSON library: the page parsed and every field of every
// row read into the mapped rows.
void BM_JournalJsonSimdjson(benchmark::State& state) {
    // The page is built once, outside the loop, so making the text is not timed.
    const std::string page = JournalJson();
    for (auto _ : state) {
        esi::MappedRows rows = esi::Journal(page);
        if (rows.rows.size() != kJournalRows) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(rows);
    }
    PerRow(state, kJournalRows);
}
BENCHMARK(BM_JournalJsonSimdjson)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<1>);

void BM_JournalJsonNlohmann(benchmark::State& state) {
    const std::string page = JournalJson();
    for (auto _ : state) {
        const nlohmann::json list = nlohmann::json::parse(page);
        // Reserving for the known row count and moving each finished row in avoids regrowth and
        // copies, which would count against the library.
        std::vector<FieldRow> rows;
        rows.reserve(list.size());
        for (const nlohmann::json& o : list) {
            FieldRow row;
            row.Set("date", esi::DateText(o.value("date", "")));
            // at() throws when the key is missing, so a row without an ID stops the run, while
            // value() in the other fields falls back to its default.
            row.Set("refID", std::to_string(o.at("id").get<int64_t>()));
            row.Set("refTypeID", "2");
            // The default's type decides the type read: a plain 0 would read an int, too small for
            // a context_id such as 5000000000. Hence int64_t{0} here and below.
            row.Set("ownerID1", esi::Int32Text(o.value("first_party_id", int64_t{0})));
            row.Set("ownerID2", esi::Int32Text(o.value("second_party_id", int64_t{0})));
            const int64_t context = o.value("context_id", int64_t{0});
            row.Set("argID1", esi::Int32Text(context));
            row.Set("argName1", std::to_string(context));
            row.Set("amount", esi::MoneyText(o.value("amount", 0.0)));
            row.Set("balance", esi::MoneyText(o.value("balance", 0.0)));
            row.Set("reason", o.value("reason", ""));
            row.Set("taxReceiverID", "");
            row.Set("taxAmount", esi::MoneyText(o.value("tax", 0.0)));
            rows.push_back(std::move(row));
        }
        if (rows.size() != kJournalRows) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(rows);
    }
    PerRow(state, kJournalRows);
}
BENCHMARK(BM_JournalJsonNlohmann)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<1>);

void BM_EsiJournalPageRealPath(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string page = JournalJson();
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration imports the same page, so the rows of the last one have to go first. The
        // delete runs with the timer stopped.
        s.Empty("qbnav_tWalletJournal");
        state.ResumeTiming();
        cEVEWalletJournals wjs(s.Con(), ApiAt("http://127.0.0.1:1"));
        esi::MappedRows mapped = esi::Journal(page);
        int32_t rows = 0;
        // The rows are moved out of mapped, which is why the page is mapped anew in each
        // iteration; that mapping is part of the timed path. The import reports its count through
        // rows, and the check below compares it with the page.
        wjs.ImportRows(s.Char(), docimport::MappedRows(std::move(mapped.rows)), 1, 1000, rows);
        if (rows != kJournalRows) state.SkipWithError("rows missing");
    }
    PerRow(state, kJournalRows);
}
BENCHMARK(BM_EsiJournalPageRealPath)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<2>);

void BM_EsiJournalPageRaw(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string page = JournalJson();
    // A second connection to the file that Setup already has open. SQLite allows one writer at a
    // time, so the delete through Setup's connection must be finished before BEGIN IMMEDIATE asks
    // for the write lock here.
    RawDb raw(s.Path());
    // Ten values are bound; the others, such as refTypeID 2 and WalletID 1000, are fixed in the
    // text. Bind numbers count only the question marks, so argName1 is 7 and amount is 8.
    sqlite3_stmt* insert = raw.Prepare(
        "INSERT INTO qbnav_tWalletJournal (journalDateTimeStr, journalDateTime, refID, "
        "refIDUnique, refTypeID, ownerID1, ownerID2, argName1, argID1, amount, balance, reason, "
        "CharOrCorp, characterID, WalletID) VALUES (?, ?, ?, ?, 2, ?, ?, ?, 0, ?, ?, ?, 1, "
        "91830001, 1000);");
    // Kept outside the loop so that its buffers are reused. The parsed array and the string views
    // taken from it point into the parser and are valid only until its next parse.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tWalletJournal");
        state.ResumeTiming();
        simdjson::dom::array list = parser.parse(page).get_array();
        raw.Exec("BEGIN IMMEDIATE;");
        long rows = 0;
        for (simdjson::dom::object o : list) {
            std::string_view date = o["date"].get_string();
            // Takes the first 10 characters and then 8 from position 11, skipping the T and the Z:
            // 2026-12-10T09:10:44Z becomes "2026-12-10 09:10:44". The unique key below is this
            // text with the ID appended directly.
            const std::string when(date.substr(0, 10).data(), 10);
            const std::string text = when + " " + std::string(date.substr(11, 8));
            const int64_t id = o["id"].get_int64();
            const std::string unique = text + std::to_string(id);
            sqlite3_bind_text(insert, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 3, id);
            sqlite3_bind_text(insert, 4, unique.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 5, o["first_party_id"].get_int64());
            sqlite3_bind_int64(insert, 6, o["second_party_id"].get_int64());
            const std::string context = std::to_string(int64_t(o["context_id"].get_int64()));
            sqlite3_bind_text(insert, 7, context.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 8, o["amount"].get_double());
            sqlite3_bind_double(insert, 9, o["balance"].get_double());
            // A literal lives as long as the program, so SQLITE_STATIC can skip the copy. The
            // strings above are locals of this pass and are bound as SQLITE_TRANSIENT.
            sqlite3_bind_text(insert, 10, "", -1, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("a row was refused");
            sqlite3_reset(insert);
            ++rows;
        }
        raw.Exec("COMMIT;");
        if (rows != kJournalRows) state.SkipWithError("rows missing");
    }
    PerRow(state, kJournalRows);
}
BENCHMARK(BM_EsiJournalPageRaw)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<2>);

// The ESI side alone of the asset list: its JSON read into items and made into
// the tree of rows the import walks.
void BM_EsiAssetListToTree(benchmark::State& state) {
    const std::string list = AssetJson();
    for (auto _ : state) {
        std::string error;
        const auto items = esi::Assets(list, error);
        std::set<std::string> unknown;
        const docimport::FieldTree tree = esi::AssetTree(*items, unknown);
        // The tree has to hold a node for each container and each content item, 100,000 together.
        if (tree.nodes.size() != kItems) state.SkipWithError("items missing");
        benchmark::DoNotOptimize(tree);
    }
    PerRow(state, kItems);
}
BENCHMARK(BM_EsiAssetListToTree)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<2>);

void BM_EsiAssetListRealPath(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string list = AssetJson();
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tAssets");
        // From here the time covers parsing, building the tree and storing it. Subtracting
        // BM_EsiAssetListToTree, which does the first two alone, gives a rough cost of the import
        // itself.
        state.ResumeTiming();
        std::string error;
        const auto items = esi::Assets(list, error);
        std::set<std::string> unknown;
        const docimport::FieldTree tree = esi::AssetTree(*items, unknown);
        cEVEAssets assets(s.Con(), ApiAt("http://127.0.0.1:1"));
        const docimport::Outcome outcome = assets.ImportAssetTree(tree, 1, s.Char());
        // The row count alone is not enough: the outcome must also report that the import
        // completed.
        if (outcome.rows != kItems || !outcome.Completed()) state.SkipWithError("items missing");
    }
    PerRow(state, kItems);
}
BENCHMARK(BM_EsiAssetListRealPath)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<3>);

void BM_EsiAssetListRaw(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string list = AssetJson();
    RawDb raw(s.Path());
    sqlite3_stmt* insert = raw.Prepare(
        "INSERT INTO qbnav_tAssets (itemID, itemIDParent, locationID, stationID, solarSystemID, "
        "regionID, typeID, quantity, flag, singleton, characterID, CharOrCorp) VALUES (?, ?, ?, "
        "60003760, 30000142, 10000002, ?, ?, ?, ?, 91830001, 1);");
    simdjson::dom::parser parser;
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tAssets");
        state.ResumeTiming();
        simdjson::dom::array items = parser.parse(list).get_array();
        raw.Exec("BEGIN IMMEDIATE;");
        long rows = 0;
        for (simdjson::dom::object o : items) {
            const int64_t location = o["location_id"].get_int64();
            // Tells the two kinds of location apart by size, which works for this generated list:
            // the station 60003760 lies below the limit and the container IDs from 1003000000000
            // lie above it.
            const bool content = location > 100000000LL;
            sqlite3_bind_int64(insert, 1, o["item_id"].get_int64());
            // A container gets parent -1 and location 60003760; its contents get the container's
            // item_id as parent and location 0. The station, system and region are constants in
            // the SQL, so contents carry them too without a lookup of their container.
            sqlite3_bind_int64(insert, 2, content ? location : -1);
            sqlite3_bind_int64(insert, 3, content ? 0 : location);
            sqlite3_bind_int64(insert, 4, o["type_id"].get_int64());
            sqlite3_bind_int64(insert, 5, o["quantity"].get_int64());
            sqlite3_bind_int64(insert, 6, std::string_view(o["location_flag"]) == "Hangar" ? 4 : 0);
            sqlite3_bind_int64(insert, 7, bool(o["is_singleton"]) ? 1 : 0);
            if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("a row was refused");
            sqlite3_reset(insert);
            ++rows;
        }
        // One commit covers all 100,000 rows, so the baseline pays for a single transaction per
        // iteration.
        raw.Exec("COMMIT;");
        if (rows != kItems) state.SkipWithError("items missing");
    }
    PerRow(state, kItems);
}
BENCHMARK(BM_EsiAssetListRaw)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<3>);

} // namespace
