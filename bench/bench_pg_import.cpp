// The imports of a full wallet page (2,560 transactions, 2,560 journal
// entries) and of a 100,000-item asset list into a PostgreSQL database
// through the real path, side by side in the same program with a raw libpq
// baseline: pugixml and prepared statements doing the same per-row work (the
// duplicate test, the static lookups, the insert and its identity) in one
// transaction, on the same tables and indexes, values sent as text; for the
// wallet pages also the limit (...Minimal): one prepared INSERT a row, each
// station and type read once. The server is a throw-away cluster on
// 127.0.0.1 that the program starts.
#include "AssetList.h"
#include "BenchDatabase.h"
#include "BenchRun.h"
#include "PgServer.h"
#include "WalletPages.h"

#include "assets/cEVEAssets.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <pugixml.hpp>

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

using bench::wallet::kRows;

// A server database of the full schema with the static tables of `statics`.
class PgSetup : public BenchDatabase {
public:
    // The default argument is evaluated on each construction, so each PgSetup gets a database of
    // its own. The base is built before database_, which is why the connection string comes from
    // the parameter and not from the member.
    explicit PgSetup(const std::string& statics,
                     const std::string& database = PgServer::Shared().CreateDatabase())
        : BenchDatabase(PgServer::Shared().ConnectionString(database)), database_(database) {
        Con().ExecuteNative(statics);
    }
    // The text goes straight into TRUNCATE, so a comma-separated list empties several tables at
    // once. TRUNCATE needs an exclusive lock: a raw connection must have ended its transaction on
    // these tables before this is called, or the call waits.
    void Empty(const char* tables) { Con().ExecuteNative(std::string("TRUNCATE ") + tables); }
    // Lets the libpq baseline open a second connection to the same database.
    std::string ConnInfo() const { return PgServer::Shared().ConnInfo(database_); }
    // Counts over this object's own connection, so rows written by a raw connection show up only
    // after its COMMIT.
    long Count(const char* table) {
        auto rs = Con().OpenRecordset(std::string("SELECT COUNT(*) FROM ") + table);
        return rs->Field(0).ToLong();
    }

private:
    std::string database_;
};

// Transaction and journal benchmarks share this one database, real path and baseline alike. Each
// empties only the table it fills, and the static tables stay loaded between them.
PgSetup& Wallet() {
    static PgSetup setup(bench::wallet::WalletStaticTables());
    return setup;
}

PgSetup& Assets() {
    static PgSetup setup(bench::assets::AssetStaticTables());
    return setup;
}

// The rate divides the millions of rows by the elapsed seconds, and the inversion turns that into
// microseconds a row: 10 passes of 2,560 rows in 0.512 s give 0.0256 / 0.512 = 0.05, inverted 20.
// Call it after the loop, when iterations() has the full count.
void PerRow(benchmark::State& state, long rows) {
    state.counters["us_per_row"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * rows / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- wallet transactions

void BM_PgTransactionPageRealPath(benchmark::State& state) {
    PgSetup& s = Wallet();
    const std::string page = bench::wallet::TransactionPage();
    for (auto _ : state) {
        // Each pass must start from an empty table, otherwise the duplicate test would find the
        // rows of the pass before. The emptying itself is kept out of the time.
        state.PauseTiming();
        s.Empty("qbnav_tWalletTransactions");
        state.ResumeTiming();
        // The page is passed in as text already in memory, so the measured work begins with
        // parsing. Building the importer is measured too.
        cEVEWalletTransactions wts(s.Con(), ApiAt("http://127.0.0.1:1"));
        int32_t rows = 0, wallet = 1000;
        wts.ParseXML(s.Char(), page, 1, wallet, rows);
        if (rows != kRows) state.SkipWithError("rows missing");
    }
    // The count reported by ParseXML is checked in the loop; this asks the database itself whether
    // the rows of the last pass are there.
    if (s.Count("qbnav_tWalletTransactions") != kRows) state.SkipWithError("rows not stored");
    PerRow(state, kRows);
}
// Wall-clock time is used because the server works in other processes, whose work the CPU time of
// this one does not include.
BENCHMARK(BM_PgTransactionPageRealPath)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(ForSecondsOrOnce<2>);

// minimal: the limit, as the SQLite benchmark's minimal importer has it: no
// duplicate test, the static columns of each station and type read once.
void PgTransactionPage(benchmark::State& state, bool minimal) {
    PgSetup& s = Wallet();
    const std::string page = bench::wallet::TransactionPage();
    // The connection is opened and the statements are prepared before the loop, so a pass pays
    // only for running them. Prepare returns the handle that Run takes, and its number is the
    // count of $ parameters.
    PgRaw raw(s.ConnInfo());
    const std::string group = raw.Prepare("SELECT groupID FROM invTypes WHERE typeID = $1", 1);
    const std::string market =
        raw.Prepare("SELECT marketGroupID FROM invTypes WHERE typeID = $1", 1);
    // The callers pick results by position: column 3 is the system and column 2 the region.
    const std::string station = raw.Prepare("SELECT stationID, stationName, regionID, "
                                            "solarsystemID FROM staStations WHERE stationID = $1",
                                            1);
    const std::string exists =
        raw.Prepare("SELECT COUNT(ID) AS RecCount FROM qbnav_tWalletTransactions WHERE "
                    "transactionID = $1 AND CharOrCorp = $2 AND TransactionType = $3",
                    3);
    // RETURNING ID brings the new identity back with the INSERT itself, without a second round
    // trip. The order of the 24 columns must match the values array in the loop.
    const std::string insert = raw.Prepare(
        "INSERT INTO qbnav_tWalletTransactions (TransactionDateTimeStr, TransactionDateTime, "
        "TransactionID, Quantity, TypeID, groupID, marketGroupID, Price, ClientID, ClientName, "
        "CharacterID, CharacterName, StationID, solarSystemID, regionID, TransactionType, "
        "TransactionFor, DateImported, EVEUserID, WalletID, CharOrCorp, corpID, corpName, HexID) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, "
        "$18, $19, $20, $21, $22, $23, $24) RETURNING ID",
        24);
    // the static columns: system and region of a station, group and market group of a type
    std::unordered_map<std::string, std::pair<std::string, std::string>> places, types;
    // Returns two static columns as text, ready to be sent as parameters. The raw run asks the
    // server twice for every row; the minimal run does so only for a key not yet in seen. For a
    // station the pair is system and region, for a type group and market group.
    auto statics = [&](std::unordered_map<std::string, std::pair<std::string, std::string>>& seen,
                       const char* key, const std::string& first, int firstColumn,
                       const std::string& second, int secondColumn) {
        if (minimal)
            if (auto it = seen.find(key); it != seen.end()) return it->second;
        std::pair<std::string, std::string> v{
            std::to_string(raw.Run(first, 1, &key, firstColumn)),
            std::to_string(raw.Run(second, 1, &key, secondColumn))};
        if (minimal) seen.emplace(key, v);
        return v;
    };
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tWalletTransactions");
        // Without clearing, only the first minimal pass would read the stations and types, and the
        // later ones would look faster than an import is.
        places.clear();
        types.clear();
        state.ResumeTiming();
        pugi::xml_document doc;
        doc.load_buffer(page.data(), page.size());
        // The whole page is one transaction, so the server makes the rows durable once at the
        // COMMIT instead of after every INSERT. The COMMIT is inside the measured time.
        raw.Exec("BEGIN");
        for (pugi::xml_node row : doc.select_node("//eveapi/result/rowset").node().children()) {
            const char* when = row.attribute("transactionDateTime").value();
            const char* id = row.attribute("transactionID").value();
            const char* typeID = row.attribute("typeID").value();
            const char* stationID = row.attribute("stationID").value();
            // strcmp returns 0 on a match, so the branches read the other way round: "buy" gives
            // "2" and anything else, such as "sell", gives "1".
            const char* type =
                std::strcmp(row.attribute("transactionType").value(), "buy") ? "1" : "2";
            // The same inversion: "corporation" gives "2", everything else "1".
            const char* forWhom =
                std::strcmp(row.attribute("transactionFor").value(), "corporation") ? "1" : "2";
            const char* key[] = {id, "1", type};
            // The test of minimal comes first, so that run sends no duplicate query at all.
            if (!minimal && raw.Run(exists, 3, key) > 0) continue;
            // The system is fetched first and the region second, which fixes the meaning of
            // place.first and place.second below.
            const auto place = statics(places, stationID, station, 3, station, 2);
            const auto kind = statics(types, typeID, group, 0, market, 0);
            // The array holds bare pointers into doc, place and kind, so these must live until Run
            // returns. The time is sent twice, once for the text column and once for the date
            // column. pugixml gives an empty string, not a null pointer, for an absent attribute.
            const char* values[] = {when,
                                    when,
                                    id,
                                    row.attribute("quantity").value(),
                                    typeID,
                                    kind.first.c_str(),
                                    kind.second.c_str(),
                                    row.attribute("price").value(),
                                    row.attribute("clientID").value(),
                                    row.attribute("clientName").value(),
                                    "91830001",
                                    "Ilsa Tarn",
                                    stationID,
                                    place.first.c_str(),
                                    place.second.c_str(),
                                    type,
                                    forWhom,
                                    "2011-03-01 10:00:01",
                                    "7001",
                                    "1000",
                                    "1",
                                    "-1",
                                    "",
                                    "1B5957D936F1"};
            benchmark::DoNotOptimize(raw.Run(insert, 24, values));
        }
        raw.Exec("COMMIT");
    }
    PerRow(state, kRows);
}

void BM_PgTransactionPageRaw(benchmark::State& state) {
    PgTransactionPage(state, false);
}
BENCHMARK(BM_PgTransactionPageRaw)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(ForSecondsOrOnce<2>);

void BM_PgTransactionPageMinimal(benchmark::State& state) {
    PgTransactionPage(state, true);
}
BENCHMARK(BM_PgTransactionPageMinimal)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(ForSecondsOrOnce<2>);

// ---- wallet journal

void BM_PgJournalPageRealPath(benchmark::State& state) {
    PgSetup& s = Wallet();
    const std::string page = bench::wallet::JournalPage();
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tWalletJournal");
        state.ResumeTiming();
        cEVEWalletJournals wjs(s.Con(), ApiAt("http://127.0.0.1:1"));
        int32_t rows = 0;
        // Wallet 1000 is also what the baseline stores as WalletID, so both write the entries for
        // the same wallet.
        wjs.ParseXML(s.Char(), page, 1, 1000, rows);
        if (rows != kRows) state.SkipWithError("rows missing");
    }
    if (s.Count("qbnav_tWalletJournal") != kRows) state.SkipWithError("rows not stored");
    PerRow(state, kRows);
}
BENCHMARK(BM_PgJournalPageRealPath)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(ForSecondsOrOnce<2>);

// minimal: the limit, one prepared INSERT a row and no duplicate test.
void PgJournalPage(benchmark::State& state, bool minimal) {
    PgSetup& s = Wallet();
    const std::string page = bench::wallet::JournalPage();
    PgRaw raw(s.ConnInfo());
    // An entry counts as a duplicate by its refIDUnique within one wallet and character, not by
    // the bare refID.
    const std::string exists = raw.Prepare(
        "SELECT COUNT(ID) AS RecCount FROM qbnav_tWalletJournal WHERE refIDUnique = $1 AND "
        "CharOrCorp = $2 AND WalletID = $3 AND characterID = $4",
        4);
    const std::string insert = raw.Prepare(
        "INSERT INTO qbnav_tWalletJournal (journalDateTimeStr, journalDateTime, refID, "
        "refIDUnique, refTypeID, ownerName1, ownerID1, ownerName2, ownerID2, argName1, argID1, "
        "amount, balance, reason, DateImported, EVEUserID, CharOrCorp, characterID, "
        "characterName, WalletID, corpID, corpName, HexID) VALUES ($1, $2, $3, $4, $5, $6, $7, "
        "$8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23) "
        "RETURNING ID",
        23);
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tWalletJournal");
        state.ResumeTiming();
        pugi::xml_document doc;
        doc.load_buffer(page.data(), page.size());
        raw.Exec("BEGIN");
        for (pugi::xml_node row : doc.select_node("//eveapi/result/rowset").node().children()) {
            const char* when = row.attribute("date").value();
            const char* refID = row.attribute("refID").value();
            // The key is made from the entry's date and refID. It is stored as refIDUnique, so the
            // minimal run has to build it too, although it skips the duplicate test. The buffer is
            // used again by the INSERT and must outlive it.
            char unique[64];
            bench::wallet::UniqueJournalKey(when, refID, unique);
            const char* key[] = {unique, "1", "1000", "91830001"};
            if (!minimal && raw.Run(exists, 4, key) > 0) continue;
            // The first 14 values come from the entry or its key, the other 9 are constants of the
            // import. The order follows the column list of the INSERT.
            const char* values[] = {when,
                                    when,
                                    refID,
                                    unique,
                                    row.attribute("refTypeID").value(),
                                    row.attribute("ownerName1").value(),
                                    row.attribute("ownerID1").value(),
                                    row.attribute("ownerName2").value(),
                                    row.attribute("ownerID2").value(),
                                    row.attribute("argName1").value(),
                                    row.attribute("argID1").value(),
                                    row.attribute("amount").value(),
                                    row.attribute("balance").value(),
                                    row.attribute("reason").value(),
                                    "2011-03-01 10:00:01",
                                    "7001",
                                    "1",
                                    "91830001",
                                    "Ilsa Tarn",
                                    "1000",
                                    "-1",
                                    "",
                                    "1B5957D936F1"};
            benchmark::DoNotOptimize(raw.Run(insert, 23, values));
        }
        raw.Exec("COMMIT");
    }
    PerRow(state, kRows);
}
void BM_PgJournalPageRaw(benchmark::State& state) {
    PgJournalPage(state, false);
}
BENCHMARK(BM_PgJournalPageRaw)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(ForSecondsOrOnce<2>);

void BM_PgJournalPageMinimal(benchmark::State& state) {
    PgJournalPage(state, true);
}
BENCHMARK(BM_PgJournalPageMinimal)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(ForSecondsOrOnce<2>);

// ---- the asset list

void BM_PgAssetListRealPath(benchmark::State& state) {
    PgSetup& s = Assets();
    const std::string& text = bench::assets::AssetList();
    for (auto _ : state) {
        state.PauseTiming();
        // The value table has to be emptied as well: rows left in it would make every type look
        // known, and the placeholder inserts would drop out of the measured work.
        s.Empty("qbnav_tAssets, qbnav_tItemValue");
        state.ResumeTiming();
        cEVEAssets assets(s.Con(), ApiAt("http://127.0.0.1:1"));
        // ParseXML counts nodes, which are kContainers more than the rows stored. The check after
        // the loop therefore expects only kItems.
        if (assets.ParseXML(text, 1, s.Key(), s.Char()) !=
            bench::assets::kItems + bench::assets::kContainers)
            state.SkipWithError("nodes missing");
    }
    if (s.Count("qbnav_tAssets") != bench::assets::kItems) state.SkipWithError("rows not stored");
    PerRow(state, bench::assets::kItems);
}
BENCHMARK(BM_PgAssetListRealPath)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Apply(OnceInTests);

// Where an item is. Station 0 with a system and a region means a place outside any station; all
// zeros mean that nothing is known yet.
struct Place {
    int64_t station = 0, system = 0, region = 0;
};

// The per-item statements of the asset import, as the SQLite baseline has them;
// minimal: the limit, one INSERT an item, every static lookup read once and the
// placeholder values only for a type seen for the first time.
class RawAssets {
public:
    // Prepares every statement, also those the minimal run never sends. That costs nothing in the
    // results, because the object is built before the loop.
    RawAssets(PgRaw& raw, bool minimal)
        : raw_(raw), minimal_(minimal),
          station_(raw.Prepare("SELECT stationID, stationName, regionID, solarsystemID FROM "
                               "staStations WHERE stationID = $1",
                               1)),
          denormalize_(raw.Prepare(
              "SELECT solarSystemID, regionID FROM mapDenormalize WHERE itemID = $1", 1)),
          exists_(
              raw.Prepare("SELECT COUNT(ID) AS RecCount FROM qbnav_tAssets WHERE itemID = $1", 1)),
          group_(raw.Prepare("SELECT groupID FROM invTypes WHERE typeID = $1", 1)),
          insert_(raw.Prepare(
              "INSERT INTO qbnav_tAssets (itemID, itemIDParent, locationID, stationID, "
              "solarSystemID, regionID, typeID, groupID, quantity, rawQuantity, flag, singleton, "
              "characterID, characterName, EVEUserID, corpID, corpName, CharOrCorp, HexID) "
              "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, "
              "$17, $18, $19) RETURNING ID",
              19)),
          valueExists_(raw.Prepare(
              "SELECT COUNT(typeID) AS RecCount FROM qbnav_tItemValue WHERE typeID = $1", 1)),
          valueRowExists_(
              raw.Prepare("SELECT COUNT(typeID) AS RecCount FROM qbnav_tItemValue WHERE typeID = "
                          "$1 AND ValueType = $2 AND ValueSource = $3",
                          3)),
          valueInsert_(raw.Prepare("INSERT INTO qbnav_tItemValue (typeID, ItemValue, "
                                   "ValueSource, ValueType, ValueDateTime, UserSet) VALUES ($1, "
                                   "$2, $3, $4, $5, $6)",
                                   6)) {}

    // Depth first, contents stored before their container, as the real path does.
    void Node(const pugi::xml_node& node, int64_t owner, const Place& at) {
        const int64_t itemID = node.attribute("itemID").as_llong();
        // An absent itemID reads as 0. Such a node, for example a rowset around a container's
        // contents, is not stored, and its children keep the owner and place passed in: item 6 in
        // a rowset inside item 5 gets owner 5.
        if (itemID == 0) {
            for (pugi::xml_node child : node.children())
                Node(child, owner, at);
            return;
        }
        // Works on a copy, so a node's location reaches its contents but not its siblings.
        // Contents without a locationID inherit the container's place.
        Place place = at;
        Locate(node.attribute("locationID").as_llong(), place);
        // The contents take this node's itemID as their parent. It comes from the XML, so they can
        // be stored before the container's own row exists.
        for (pugi::xml_node child : node.children())
            Node(child, itemID, place);
        Store(node, owner, place);
    }

private:
    // Runs a one-parameter lookup and returns one column as a number. The raw run sends the
    // statement every time, even for a key just asked for; the minimal run remembers the answer.
    int64_t One(const std::string& st, int64_t key, int column = 0) {
        const std::string text = std::to_string(key);
        if (!minimal_) {
            const char* v = text.c_str();
            return raw_.Run(st, 1, &v, column);
        }
        // The column is part of the memo key, so system and region of one station are two entries
        // and cost one query each.
        const std::string memo = st + " " + text + " " + std::to_string(column);
        if (auto it = seen_.find(memo); it != seen_.end()) return it->second;
        const char* v = text.c_str();
        return seen_[memo] = raw_.Run(st, 1, &v, column);
    }

    // Updates place only when the lookup succeeds; otherwise the inherited place stays. A location
    // that maps to a station is looked up there. Any other nonzero location is looked up in
    // mapDenormalize and must yield both a system and a region above 0.
    void Locate(int64_t location, Place& place) {
        const int64_t candidate = bench::assets::StationOfLocation(location);
        if (candidate == 0) {
            if (location == 0) return;
            const int64_t system = One(denormalize_, location, 0);
            const int64_t region = One(denormalize_, location, 1);
            if (system > 0 && region > 0) place = Place{0, system, region};
            return;
        }
        const int64_t system = One(station_, candidate, 3);
        // The region is asked for only once the station has given a system that is not negative.
        if (system >= 0) place = Place{candidate, system, One(station_, candidate, 2)};
    }

    void Store(const pugi::xml_node& row, int64_t parent, const Place& at) {
        const int64_t itemID = row.attribute("itemID").as_llong();
        const std::string typeID = row.attribute("typeID").value();
        Place place = at;
        // The answer is not used. The query is sent for its cost alone, and the item is inserted
        // in any case, which relies on the table being emptied before each pass.
        if (!minimal_) benchmark::DoNotOptimize(One(exists_, itemID));
        // A place outside a station is already complete. In all other cases system and region are
        // read again by station, even right after Locate read them; in the minimal run the
        // repeated reads come from seen_.
        if (!(place.station == 0 && place.system > 0 && place.region > 0)) {
            place.system = One(station_, place.station, 3);
            place.region = One(station_, place.station, 2);
        }
        const char* type = typeID.c_str();
        // std::stoll throws on an empty or non-numeric typeID, so every stored item needs a valid
        // one.
        const std::string groupID = std::to_string(One(group_, std::stoll(typeID)));
        // Named strings, because values keeps only their c_str() pointers and these must stay
        // valid until Run returns.
        const std::string item = std::to_string(itemID), owner = std::to_string(parent),
                          station = std::to_string(place.station),
                          system = std::to_string(place.system),
                          region = std::to_string(place.region);
        const char* raw = row.attribute("rawQuantity").value();
        // Items inside a container may lack locationID, and rawQuantity may be absent too. Both
        // are then sent as "0", since PostgreSQL does not accept an empty text as a number.
        const char* values[] = {
            item.c_str(),
            owner.c_str(),
            *row.attribute("locationID").value() ? row.attribute("locationID").value() : "0",
            station.c_str(),
            system.c_str(),
            region.c_str(),
            type,
            groupID.c_str(),
            row.attribute("quantity").value(),
            *raw ? raw : "0",
            row.attribute("flag").value(),
            row.attribute("singleton").value(),
            "91830001",
            "Ilsa Tarn",
            "7001",
            "-1",
            "",
            "1",
            "1B5957D936F1"};
        benchmark::DoNotOptimize(raw_.Run(insert_, 19, values));
        // Only the first item of a type goes on to the placeholder values. In the minimal run the
        // insert into valued_ tests and records the type in one step. In the raw run the query
        // sees the rows written earlier in the same open transaction.
        if (minimal_ ? !valued_.insert(typeID).second : raw_.Run(valueExists_, 1, &type) > 0)
            return;
        // Two sources times six kinds make 12 rows for a new type. The raw run sends 25 value
        // statements for it: the test above, 12 row tests and 12 inserts. The minimal run sends
        // just the 12 inserts.
        for (const char* source : {"0", "1"})
            for (const char* kind : {"0", "1", "2", "3", "4", "5"}) {
                // Mind the order: the test takes kind before source, while the insert below takes
                // source before kind, each following its own column list.
                const char* key[] = {type, kind, source};
                if (!minimal_) raw_.Run(valueRowExists_, 3, key);
                const char* value[] = {type, "0", source, kind, "2011-03-01 10:00:01", "1"};
                raw_.Run(valueInsert_, 6, value);
            }
    }

public:
    // Must be called whenever the tables are emptied. With an old valued_ the minimal run would
    // write no placeholder values into the empty table, and with an old seen_ it would skip its
    // lookups.
    void Begin() {
        seen_.clear();
        valued_.clear();
    }

private:
    // Only a reference, so the connection must outlive this object; PgAssetList declares it first
    // for that reason.
    PgRaw& raw_;
    const bool minimal_;
    std::string station_, denormalize_, exists_, group_, insert_, valueExists_, valueRowExists_,
        valueInsert_;
    std::unordered_map<std::string, int64_t> seen_; // minimal: the lookups read so far
    std::unordered_set<std::string> valued_;        // minimal: the types given values
};

void PgAssetList(benchmark::State& state, bool minimal) {
    PgSetup& s = Assets();
    const std::string& text = bench::assets::AssetList();
    PgRaw raw(s.ConnInfo());
    RawAssets import(raw, minimal);
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("qbnav_tAssets, qbnav_tItemValue");
        import.Begin();
        state.ResumeTiming();
        // The document is built and freed within the pass, so parsing and releasing it are both
        // measured.
        pugi::xml_document doc;
        doc.load_buffer(text.data(), text.size());
        raw.Exec("BEGIN");
        // Top-level items are stored with -1 as their parent and start from an unknown place,
        // which their own locationID then fills in.
        for (pugi::xml_node row : doc.select_node("//eveapi/result/rowset").node().children())
            import.Node(row, -1, Place{});
        raw.Exec("COMMIT");
    }
    if (s.Count("qbnav_tAssets") != bench::assets::kItems) state.SkipWithError("rows not stored");
    PerRow(state, bench::assets::kItems);
}

void BM_PgAssetListRaw(benchmark::State& state) {
    PgAssetList(state, false);
}
BENCHMARK(BM_PgAssetListRaw)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Apply(OnceInTests);

void BM_PgAssetListMinimal(benchmark::State& state) {
    PgAssetList(state, true);
}
BENCHMARK(BM_PgAssetListMinimal)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Apply(OnceInTests);

} // namespace
