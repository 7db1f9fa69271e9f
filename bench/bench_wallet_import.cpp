// The import of one full wallet page (2560 rows) through the real path, text
// in and rows in a file database with realistic static tables (30,000 item
// types, 5,000 stations), side by side with a raw baseline in the same
// program: pugixml and prepared sqlite3 statements doing the same per-row
// work (four static lookups, the duplicate test, the insert, the identity
// read) in one transaction on the same table definitions. Also: the insert
// alone with the secondary indexes of schema version 1 and of today, and
// reading every attribute of a page through the XML layer against pugixml.
#include "BenchDatabase.h"
#include "api/RowReader.h"
#include "platform/Database.h"
#include "platform/xml/Document.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

#include "PeerImport.h"
#include "RawDb.h"
#include "WalletPages.h"

#include "BenchRun.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <sqlite3.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

using bench::wallet::JournalPage;
using bench::wallet::kRows;
using bench::wallet::kStations;
using bench::wallet::kTypes;
using bench::wallet::TransactionPage;
using bench::wallet::UniqueJournalKey;

// The benchmark database with the static tables of a realistic export.
class Setup : public BenchDatabase {
public:
    // The static tables go in once, when the shared setup is first built. Empty() clears a single
    // named table and leaves them alone, so the lookups find the same rows in every pass.
    Setup() { Con().ExecuteNative(bench::wallet::WalletStaticTables()); }
    // The name is put into the statement as it is, so it has to be a plain table name; the callers
    // pass literals. The table and its indexes stay, only the rows go.
    void Empty(const char* table) {
        Con().ExecuteNative(std::string("DELETE FROM ") + table + ";");
    }
};

// A function-local static: the database is built on the first call, and the benchmarks of this
// program then share it. Rows left by one benchmark are still there for the next, which is why
// those that write empty their table first.
Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// ---- the bare SQLite C API

int64_t IntOf(const char* text) {
    // from_chars takes no leading blanks and stops at the first character that is not a digit, so
    // "12a" gives 12. For an empty text, which is also what pugixml returns for an absent
    // attribute, v keeps its 0.
    int64_t v = 0;
    std::from_chars(text, text + std::strlen(text), v);
    return v;
}

// A decimal text as ten-thousandths, as the money type holds it.
int64_t MoneyOf(const char* text) {
    char* end = nullptr;
    return static_cast<int64_t>(std::strtod(text, &end) * 10000.0 + 0.5);
}

// One statement with one integer parameter that reads one integer.
int64_t ReadOne(sqlite3_stmt* st, int64_t key, int column = 0) {
    // Returns -1 when no row has the key; a NULL in a found row reads as 0. The value has to be
    // fetched before the reset, and the reset has to come before the next bind, which SQLite
    // refuses on a statement that is still being stepped.
    sqlite3_bind_int64(st, 1, key);
    int64_t v = -1;
    if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, column);
    sqlite3_reset(st);
    return v;
}

// SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may change
// or go before the statement is stepped. The length of -1 means up to the closing null.
void BindText(sqlite3_stmt* st, int i, const char* text) {
    sqlite3_bind_text(st, i, text, -1, SQLITE_TRANSIENT);
}

// One journal row into the prepared kJournalInsert, with the owner's columns
// of the demo character.
void BindJournalRow(sqlite3_stmt* insert, const pugi::xml_node& row, const char* when,
                    const char* refID, const char* unique) {
    // The numbers follow the column order of kJournalInsert, so a column added there shifts the
    // ones after it here. The date is bound twice, once for the text column and once for the date
    // column.
    BindText(insert, 1, when);
    BindText(insert, 2, when);
    sqlite3_bind_int64(insert, 3, IntOf(refID));
    BindText(insert, 4, unique);
    sqlite3_bind_int64(insert, 5, IntOf(row.attribute("refTypeID").value()));
    BindText(insert, 6, row.attribute("ownerName1").value());
    sqlite3_bind_int64(insert, 7, IntOf(row.attribute("ownerID1").value()));
    BindText(insert, 8, row.attribute("ownerName2").value());
    sqlite3_bind_int64(insert, 9, IntOf(row.attribute("ownerID2").value()));
    BindText(insert, 10, row.attribute("argName1").value());
    sqlite3_bind_int64(insert, 11, IntOf(row.attribute("argID1").value()));
    // The amount goes through whole ten-thousandths and back to a double, the same detour the
    // transaction baselines take for the price: "4.5" becomes 45000 and is stored as 4.5.
    sqlite3_bind_double(insert, 12, MoneyOf(row.attribute("amount").value()) / 10000.0);
    sqlite3_bind_double(insert, 13, MoneyOf(row.attribute("balance").value()) / 10000.0);
    BindText(insert, 14, row.attribute("reason").value());
    // From here on the values are the same for every row: import time, user, owner kind, character
    // id and name, wallet, corporation id and name, and the HexID column.
    BindText(insert, 15, "2011-03-01 10:00:01");
    sqlite3_bind_int64(insert, 16, 7001);
    sqlite3_bind_int64(insert, 17, 1);
    sqlite3_bind_int64(insert, 18, 91830001);
    BindText(insert, 19, "Ilsa Tarn");
    sqlite3_bind_int64(insert, 20, 1000);
    sqlite3_bind_int64(insert, 21, -1);
    BindText(insert, 22, "");
    BindText(insert, 23, "1B5957D936F1");
}

void PerRow(benchmark::State& state) {
    state.counters["us_per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Bound by position, 1 to 24, in both BM_TransactionPageRaw and BM_TransactionPageMinimal; a
// change to the column list has to be followed in both.
constexpr const char* kTransactionInsert =
    "INSERT INTO qbnav_tWalletTransactions (TransactionDateTimeStr, TransactionDateTime, "
    "TransactionID, Quantity, TypeID, groupID, marketGroupID, Price, ClientID, ClientName, "
    "CharacterID, CharacterName, StationID, solarSystemID, regionID, TransactionType, "
    "TransactionFor, DateImported, EVEUserID, WalletID, CharOrCorp, corpID, corpName, HexID) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
// Its 23 parameters are filled by BindJournalRow, which the raw and the minimal journal benchmarks
// share.
constexpr const char* kJournalInsert =
    "INSERT INTO qbnav_tWalletJournal (journalDateTimeStr, journalDateTime, refID, "
    "refIDUnique, refTypeID, ownerName1, ownerID1, ownerName2, ownerID2, argName1, argID1, "
    "amount, balance, reason, DateImported, EVEUserID, CharOrCorp, characterID, "
    "characterName, WalletID, corpID, corpName, HexID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

// The plain script's import of a page into the benchmark database; the
// script's own time from the text in memory to the commit.
void RunPeerPage(benchmark::State& state, const char* kind, const char* table,
                 const std::string& page) {
    // The page is written to a file once, ahead of the loop. Each pass then empties the table and
    // runs the script on that file and the shared database file.
    Setup& s = TheSetup();
    const std::string document = WriteDocument(s.Dir() + "/" + kind + ".xml", page);
    // Declared outside the loop because the memory counter at the end is taken from the last pass.
    PeerRun run;
    for (auto _ : state) {
        s.Empty(table);
        run = RunPeer(kind, document, s.Path());
        // The row count is checked as well as the success flag, so that a partial import is not
        // reported as a fast one. SkipWithError does not leave the loop by itself, hence the
        // break.
        if (!run.ok || run.rows != kRows) {
            state.SkipWithError("the peer script did not import the page");
            break;
        }
        // With manual time only this figure counts, so emptying the table needs no PauseTiming. It
        // takes effect only because the two benchmarks that call this function are registered with
        // UseManualTime.
        state.SetIterationTime(run.seconds);
    }
    PerRow(state);
    state.counters["peak_rss_MB"] = run.peakMB;
}

// ---- transactions

void BM_TransactionPageRealPath(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string page = TransactionPage();
    for (auto _ : state) {
        // Emptying the table stays out of the measured time. It cannot be left out: the rows of
        // the previous pass would be found as duplicates and the pass would time the lookup
        // instead of the insert.
        state.PauseTiming();
        s.Empty("qbnav_tWalletTransactions");
        state.ResumeTiming();
        // A new object for each pass, built inside the measured time, so that nothing collected
        // from one page carries over to the next.
        cEVEWalletTransactions wts(s.Con(), ApiAt("http://127.0.0.1:1"));
        int32_t rows = 0, wallet = 1000;
        wts.ParseXML(s.Char(), page, 1, wallet, rows);
        if (rows != kRows) state.SkipWithError("rows missing");
    }
    state.counters["us_per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Without UseRealTime the library reports and derives its rates from the CPU time of the
// benchmark's thread, so time spent waiting for the disk does not show in us_per_row.
BENCHMARK(BM_TransactionPageRealPath)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<2>);

void BM_TransactionPageRaw(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string page = TransactionPage();
    // A second connection to the same database file, beside the one that Empty() uses. The
    // statements are prepared once here, so the loop pays for binding and stepping but not for
    // compiling SQL.
    RawDb raw(s.Path());
    // Group and market group come from the same row but are read by two statements on purpose: the
    // baseline is to do as many lookups per row as the real path.
    sqlite3_stmt* group = raw.Prepare("SELECT groupID FROM invTypes WHERE typeID = ?;");
    sqlite3_stmt* market = raw.Prepare("SELECT marketGroupID FROM invTypes WHERE typeID = ?;");
    sqlite3_stmt* station = raw.Prepare("SELECT stationID, stationName, regionID, solarsystemID "
                                        "FROM staStations WHERE stationID = ?;");
    sqlite3_stmt* exists =
        raw.Prepare("SELECT COUNT(ID) AS RecCount FROM qbnav_tWalletTransactions WHERE "
                    "transactionID = ? AND CharOrCorp = ? AND TransactionType = ?;");
    sqlite3_stmt* insert = raw.Prepare(kTransactionInsert);
    sqlite3_stmt* identity = raw.Prepare("SELECT last_insert_rowid();");
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tWalletTransactions");
        state.ResumeTiming();
        pugi::xml_document doc;
        doc.load_buffer(page.data(), page.size());
        // IMMEDIATE takes the write lock at the start instead of at the first insert. The COMMIT
        // after the loop ends it, which also leaves the file free for Empty() on the other
        // connection in the next pass.
        raw.Exec("BEGIN IMMEDIATE;");
        int64_t lowest = -1;
        for (pugi::xml_node row : doc.select_node("//eveapi/result/rowset").node().children()) {
            const char* when = row.attribute("transactionDateTime").value();
            const int64_t id = IntOf(row.attribute("transactionID").value());
            const int64_t quantity = IntOf(row.attribute("quantity").value());
            const int64_t typeID = IntOf(row.attribute("typeID").value());
            const int64_t price = MoneyOf(row.attribute("price").value());
            const int64_t client = IntOf(row.attribute("clientID").value());
            const char* clientName = row.attribute("clientName").value();
            const int64_t stationID = IntOf(row.attribute("stationID").value());
            // strcmp gives 0 on equality, so "buy" becomes 2 and anything else, a missing
            // attribute included, becomes 1. The next value works the same way: "corporation" is
            // 2, the rest 1.
            const int type = std::strcmp(row.attribute("transactionType").value(), "buy") ? 1 : 2;
            const int forWhom =
                std::strcmp(row.attribute("transactionFor").value(), "corporation") ? 1 : 2;
            // -1 stands for "no row yet", so the first id is taken whatever it is. The duplicate
            // test comes later, so known rows count towards the lowest id too.
            if (lowest < 0 || id < lowest) lowest = id;
            sqlite3_bind_int64(exists, 1, id);
            sqlite3_bind_int(exists, 2, 1);
            sqlite3_bind_int(exists, 3, type);
            // COUNT without GROUP BY gives exactly one row even when nothing matches, so one step
            // is enough; the column must be read before the reset.
            sqlite3_step(exists);
            const bool known = sqlite3_column_int64(exists, 0) > 0;
            sqlite3_reset(exists);
            // A known row is left before the static lookups and costs the duplicate test alone.
            if (known) continue;
            // The station statement runs twice, once per column: 3 is solarsystemID, 2 is
            // regionID. With the two type statements this makes the four lookups per row; an
            // unknown station or type gives -1.
            const int64_t system = ReadOne(station, stationID, 3);
            const int64_t region = ReadOne(station, stationID, 2);
            const int64_t groupID = ReadOne(group, typeID);
            const int64_t marketGroupID = ReadOne(market, typeID);
            BindText(insert, 1, when);
            BindText(insert, 2, when);
            sqlite3_bind_int64(insert, 3, id);
            sqlite3_bind_int64(insert, 4, quantity);
            sqlite3_bind_int64(insert, 5, typeID);
            sqlite3_bind_int64(insert, 6, groupID);
            sqlite3_bind_int64(insert, 7, marketGroupID);
            sqlite3_bind_double(insert, 8, static_cast<double>(price) / 10000.0);
            sqlite3_bind_int64(insert, 9, client);
            BindText(insert, 10, clientName);
            sqlite3_bind_int64(insert, 11, 91830001);
            BindText(insert, 12, "Ilsa Tarn");
            sqlite3_bind_int64(insert, 13, stationID);
            sqlite3_bind_int64(insert, 14, system);
            sqlite3_bind_int64(insert, 15, region);
            sqlite3_bind_int(insert, 16, type);
            sqlite3_bind_int(insert, 17, forWhom);
            BindText(insert, 18, "2011-03-01 10:00:01");
            sqlite3_bind_int64(insert, 19, 7001);
            sqlite3_bind_int64(insert, 20, 1000);
            sqlite3_bind_int64(insert, 21, 1);
            sqlite3_bind_int64(insert, 22, -1);
            BindText(insert, 23, "");
            BindText(insert, 24, "1B5957D936F1");
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_step(identity);
            // Nothing uses the new row's id; DoNotOptimize keeps the read in the measured work.
            benchmark::DoNotOptimize(sqlite3_column_int64(identity, 0));
            sqlite3_reset(identity);
        }
        raw.Exec("COMMIT;");
        benchmark::DoNotOptimize(lowest);
    }
    state.counters["us_per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TransactionPageRaw)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<2>);

// The limit: pugixml, one prepared INSERT per row, one transaction; the
// station's and the type's static columns read once per station and type.
void BM_TransactionPageMinimal(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string page = TransactionPage();
    RawDb raw(s.Path());
    sqlite3_stmt* station =
        raw.Prepare("SELECT solarSystemID, regionID FROM staStations WHERE stationID = ?;");
    sqlite3_stmt* type =
        raw.Prepare("SELECT groupID, marketGroupID FROM invTypes WHERE typeID = ?;");
    sqlite3_stmt* insert = raw.Prepare(kTransactionInsert);
    // Reads both columns with one step, where ReadOne would need a run for each. A key without a
    // row gives -1 for both, the same as in the raw baseline.
    auto pair = [](sqlite3_stmt* st, int64_t key) {
        std::pair<int64_t, int64_t> v{-1, -1};
        sqlite3_bind_int64(st, 1, key);
        if (sqlite3_step(st) == SQLITE_ROW)
            v = {sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)};
        sqlite3_reset(st);
        return v;
    };
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tWalletTransactions");
        state.ResumeTiming();
        // Made anew in every pass, so each pass pays for the first lookup of its stations and
        // types; kept across passes, they would make the later ones too cheap.
        std::unordered_map<int64_t, std::pair<int64_t, int64_t>> places, types;
        pugi::xml_document doc;
        doc.load_buffer(page.data(), page.size());
        raw.Exec("BEGIN IMMEDIATE;");
        for (pugi::xml_node row : doc.child("eveapi").child("result").child("rowset").children()) {
            const char* when = row.attribute("transactionDateTime").value();
            const int64_t typeID = IntOf(row.attribute("typeID").value());
            const int64_t stationID = IntOf(row.attribute("stationID").value());
            // try_emplace does the search and the insertion in one go, and second tells whether
            // the key was new. Three rows at one station therefore cost one query. The iterator is
            // used again for the binds below, before anything else is added to the map.
            auto p = places.try_emplace(stationID);
            if (p.second) p.first->second = pair(station, stationID);
            auto t = types.try_emplace(typeID);
            if (t.second) t.first->second = pair(type, typeID);
            BindText(insert, 1, when);
            BindText(insert, 2, when);
            sqlite3_bind_int64(insert, 3, IntOf(row.attribute("transactionID").value()));
            sqlite3_bind_int64(insert, 4, IntOf(row.attribute("quantity").value()));
            sqlite3_bind_int64(insert, 5, typeID);
            sqlite3_bind_int64(insert, 6, t.first->second.first);
            sqlite3_bind_int64(insert, 7, t.first->second.second);
            sqlite3_bind_double(insert, 8, MoneyOf(row.attribute("price").value()) / 10000.0);
            sqlite3_bind_int64(insert, 9, IntOf(row.attribute("clientID").value()));
            BindText(insert, 10, row.attribute("clientName").value());
            sqlite3_bind_int64(insert, 11, 91830001);
            BindText(insert, 12, "Ilsa Tarn");
            sqlite3_bind_int64(insert, 13, stationID);
            sqlite3_bind_int64(insert, 14, p.first->second.first);
            sqlite3_bind_int64(insert, 15, p.first->second.second);
            sqlite3_bind_int(insert, 16,
                             std::strcmp(row.attribute("transactionType").value(), "buy") ? 1 : 2);
            sqlite3_bind_int(
                insert, 17,
                std::strcmp(row.attribute("transactionFor").value(), "corporation") ? 1 : 2);
            BindText(insert, 18, "2011-03-01 10:00:01");
            sqlite3_bind_int64(insert, 19, 7001);
            sqlite3_bind_int64(insert, 20, 1000);
            sqlite3_bind_int64(insert, 21, 1);
            sqlite3_bind_int64(insert, 22, -1);
            BindText(insert, 23, "");
            BindText(insert, 24, "1B5957D936F1");
            // This variant has no duplicate test, so a row that the table does not accept shows up
            // here and fails the benchmark.
            if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("a row was refused");
            sqlite3_reset(insert);
        }
        raw.Exec("COMMIT;");
    }
    PerRow(state);
}
BENCHMARK(BM_TransactionPageMinimal)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<2>);

void BM_TransactionPagePython(benchmark::State& state) {
    // The first text picks the script's kind of import and also names the page's file,
    // transactions.xml.
    RunPeerPage(state, "transactions", "qbnav_tWalletTransactions", TransactionPage());
}
BENCHMARK(BM_TransactionPagePython)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Apply(ForSecondsOrOnce<2>);

// ---- journal

void BM_JournalPageRealPath(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string page = JournalPage();
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tWalletJournal");
        state.ResumeTiming();
        // As with the transactions, the object is new in each pass and the table was emptied
        // outside the measured time.
        cEVEWalletJournals wjs(s.Con(), ApiAt("http://127.0.0.1:1"));
        int32_t rows = 0;
        wjs.ParseXML(s.Char(), page, 1, 1000, rows);
        if (rows != kRows) state.SkipWithError("rows missing");
    }
    state.counters["us_per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_JournalPageRealPath)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<2>);

void BM_JournalPageRaw(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string page = JournalPage();
    RawDb raw(s.Path());
    // The key alone does not make a duplicate: owner kind, wallet and character must match as
    // well, so the same entry in another wallet counts as a new row.
    sqlite3_stmt* exists = raw.Prepare(
        "SELECT COUNT(ID) AS RecCount FROM qbnav_tWalletJournal WHERE refIDUnique = ? AND "
        "CharOrCorp = ? AND WalletID = ? AND characterID = ?;");
    sqlite3_stmt* insert = raw.Prepare(kJournalInsert);
    sqlite3_stmt* identity = raw.Prepare("SELECT last_insert_rowid();");
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tWalletJournal");
        state.ResumeTiming();
        pugi::xml_document doc;
        doc.load_buffer(page.data(), page.size());
        raw.Exec("BEGIN IMMEDIATE;");
        for (pugi::xml_node row : doc.select_node("//eveapi/result/rowset").node().children()) {
            const char* when = row.attribute("date").value();
            const char* refID = row.attribute("refID").value();
            // UniqueJournalKey writes the key into this buffer, and the binds read it up to its
            // closing null, so key and null together have to fit into 64 characters.
            char unique[64];
            UniqueJournalKey(when, refID, unique);
            sqlite3_bind_text(exists, 1, unique, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(exists, 2, 1);
            sqlite3_bind_int(exists, 3, 1000);
            sqlite3_bind_int(exists, 4, 91830001);
            sqlite3_step(exists);
            const bool known = sqlite3_column_int64(exists, 0) > 0;
            sqlite3_reset(exists);
            if (known) continue;
            BindJournalRow(insert, row, when, refID, unique);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_step(identity);
            benchmark::DoNotOptimize(sqlite3_column_int64(identity, 0));
            sqlite3_reset(identity);
        }
        raw.Exec("COMMIT;");
    }
    state.counters["us_per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_JournalPageRaw)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<2>);

// The next walk over a page whose rows are all stored: each one found a duplicate.
void BM_JournalPageStoredRealPath(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string page = JournalPage();
    // Clears what an earlier benchmark left, so that the import below, which is not timed, fills
    // the table with this page and nothing else.
    s.Empty("qbnav_tWalletJournal");
    int32_t rows = 0;
    cEVEWalletJournals(s.Con(), ApiAt("http://127.0.0.1:1"))
        .ParseXML(s.Char(), page, 1, 1000, rows);
    // No emptying between passes: a pass that finds only duplicates stores nothing, so the table
    // is the same for the next one.
    for (auto _ : state) {
        cEVEWalletJournals wjs(s.Con(), ApiAt("http://127.0.0.1:1"));
        wjs.ParseXML(s.Char(), page, 1, 1000, rows);
        // rows must still report the full page while Count() stays 0; together they show that the
        // page was walked to its end and nothing was added.
        if (rows != kRows || wjs.Count() != 0) state.SkipWithError("a row was stored twice");
    }
    PerRow(state);
}
BENCHMARK(BM_JournalPageStoredRealPath)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<2>);

// The limit: pugixml, one prepared INSERT per row, one transaction.
void BM_JournalPageMinimal(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string page = JournalPage();
    RawDb raw(s.Path());
    sqlite3_stmt* insert = raw.Prepare(kJournalInsert);
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tWalletJournal");
        state.ResumeTiming();
        pugi::xml_document doc;
        doc.load_buffer(page.data(), page.size());
        raw.Exec("BEGIN IMMEDIATE;");
        for (pugi::xml_node row : doc.child("eveapi").child("result").child("rowset").children()) {
            const char* when = row.attribute("date").value();
            const char* refID = row.attribute("refID").value();
            char unique[64];
            UniqueJournalKey(when, refID, unique);
            BindJournalRow(insert, row, when, refID, unique);
            // Rows are inserted untested here too, so the result of the step is the one place
            // where a refused row is noticed.
            if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("a row was refused");
            sqlite3_reset(insert);
        }
        raw.Exec("COMMIT;");
    }
    PerRow(state);
}
BENCHMARK(BM_JournalPageMinimal)->Unit(benchmark::kMillisecond)->Apply(ForSecondsOrOnce<2>);

void BM_JournalPagePython(benchmark::State& state) {
    RunPeerPage(state, "journal", "qbnav_tWalletJournal", JournalPage());
}
BENCHMARK(BM_JournalPagePython)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Apply(ForSecondsOrOnce<2>);

// ---- the insert alone, with the secondary indexes of version 1 and of today

void BM_TransactionInsertIndexes(benchmark::State& state) {
    Setup& s = TheSetup();
    // The argument 1 adds three indexes to the two the table already has, which makes the five of
    // version 1; 2 measures the table as it is.
    const bool versionOne = state.range(0) == 1;
    if (versionOne)
        s.Con().ExecuteNative(
            "CREATE INDEX IF NOT EXISTS v1_Group ON qbnav_tWalletTransactions (groupID);"
            "CREATE INDEX IF NOT EXISTS v1_User ON qbnav_tWalletTransactions (EVEUserID);"
            "CREATE INDEX IF NOT EXISTS v1_Date ON qbnav_tWalletTransactions (WTIgnore, "
            "TransactionDateTime);");
    // Opened after the indexes are in place. Only five columns vary by row; the others are
    // literals in the statement, so little but the insert and its index upkeep is timed.
    RawDb raw(s.Path());
    sqlite3_stmt* insert = raw.Prepare(
        "INSERT INTO qbnav_tWalletTransactions (TransactionDateTimeStr, TransactionDateTime, "
        "TransactionID, Quantity, TypeID, groupID, Price, ClientName, EVEUserID, CharOrCorp, "
        "TransactionType) VALUES (?, ?, ?, 10, ?, ?, 4.5, 'Trader', 7001, 1, 1);");
    // Runs on across passes, unlike i, so the transaction ids of one pass differ from those of the
    // pass before.
    int64_t id = 1;
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tWalletTransactions");
        state.ResumeTiming();
        raw.Exec("BEGIN IMMEDIATE;");
        for (int i = 0; i < kRows; ++i, ++id) {
            // The day runs from 10 to 27 and starts over: i = 17 gives 27, i = 18 gives 10 again.
            // It has two digits throughout and exists in February.
            std::string when = "2011-02-" + std::to_string(10 + i % 18) + " 09:12:44";
            BindText(insert, 1, when.c_str());
            BindText(insert, 2, when.c_str());
            // The factor and the prime modulus spread the ids without repeating one within a
            // billion rows. id 1 gives 3000007919, id 2 gives 3000015838, and id 126279 is the
            // first to wrap round, to 3000003394.
            sqlite3_bind_int64(insert, 3, 3000000000LL + (id * 7919) % 1000000007);
            // Adding 1 after the remainder keeps the type between 1 and kTypes; i = 0 gives type
            // 1. The group on the next line runs from 0 to 899, so i = 70 gives 910 % 900 = 10.
            sqlite3_bind_int64(insert, 4, 1 + (i * 7919) % kTypes);
            sqlite3_bind_int64(insert, 5, (i * 13) % 900);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        raw.Exec("COMMIT;");
    }
    // The database is shared, so indexes left behind would slow the inserts of later benchmarks
    // and of the run with argument 2.
    if (versionOne)
        s.Con().ExecuteNative("DROP INDEX v1_Group; DROP INDEX v1_User; DROP INDEX v1_Date;");
    state.counters["us_per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRows / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// 1: the five secondary indexes of version 1; 2: the key and the type of today
BENCHMARK(BM_TransactionInsertIndexes)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Apply(ForSecondsOrOnce<2>);

// ---- reading every attribute the import reads, through the XML layer and through pugixml

const char* const kAttributes[] = {
    "transactionDateTime", "transactionID", "quantity",        "typeID",        "price", "clientID",
    "clientName",          "stationID",     "transactionType", "transactionFor"};

void BM_AttributesRowReader(benchmark::State& state) {
    TheSetup();
    // Parsing and finding the rowset happen before the loop; the time is that of reading the
    // attributes alone.
    xml::Document doc;
    doc.LoadXML(TransactionPage());
    const xml::NodeList rows = doc.SelectSingleNode("//eveapi/result/rowset").ChildNodes();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const xml::Node& node : rows) {
            RowReader row(node);
            for (const char* name : kAttributes)
                total += row.View(name).size();
        }
        // The sum of the lengths depends on every value read, and handing it over here keeps the
        // compiler from dropping the reads.
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_AttributesRowReader)->Unit(benchmark::kMicrosecond)->Apply(OnceInTests);

void BM_AttributesPugixml(benchmark::State& state) {
    // The nodes are only handles into this document, so it has to live as long as the loop that
    // walks them.
    pugi::xml_document doc;
    const std::string page = TransactionPage();
    doc.load_buffer(page.data(), page.size());
    const pugi::xml_node rowset = doc.select_node("//eveapi/result/rowset").node();
    for (auto _ : state) {
        std::size_t total = 0;
        // strlen walks each text to find its length, while the row reader's views are asked for
        // their size; both loops add up the same ten attributes per row.
        for (pugi::xml_node row : rowset.children())
            for (const char* name : kAttributes)
                total += std::strlen(row.attribute(name).value());
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_AttributesPugixml)->Unit(benchmark::kMicrosecond)->Apply(OnceInTests);

} // namespace
