// The import of one asset list of 100,000 items (44,000 top-level rows, 4,500
// containers, four levels) through the real path, text in and rows in a file
// database, side by side with a raw baseline in the same program: pugixml and
// prepared sqlite3 statements doing the same per-item work in one transaction
// (the location lookup of a top-level row, the existence test, the two station
// lookups, the group lookup, the insert and its identity, the item value
// existence test and, for a type seen for the first time, its twelve
// placeholder values). Both report the peak resident memory of the process
// (run one at a time with --benchmark_filter to read it) beside the size of
// the document.
#include "BenchDatabase.h"
#include "assets/cEVEAssets.h"
#include "platform/Database.h"

#include "AssetList.h"
#include "PeerImport.h"
#include "RawDb.h"

#include "BenchRun.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>
#include <sqlite3.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using bench::assets::AssetList;
using bench::assets::kContainers;
using bench::assets::kItems;
using bench::assets::kStations;
using bench::assets::kSystems;
using bench::assets::kTypes;
using bench::assets::ListWriter;

// A figure of /proc/self/status in MB: VmHWM the peak resident memory so
// far, VmRSS the resident memory now.
double StatusMB(const char* field) {
    // field must include the colon, since std::stod skips the blanks before the number but not a
    // colon. The kernel gives kB, so "VmHWM:  204800 kB" yields 200. A field that is not found
    // yields 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0;
}

// rssBefore: resident memory with the document text and the database set up,
// before the first import.
void Report(benchmark::State& state, double rssBefore, const std::string& list = AssetList(),
            long items = kItems) {
    // The rate is millions of items per second and its inverse microseconds per item: three
    // iterations of 100,000 items count as 0.3, and 0.6 seconds for them give 2.
    state.counters["us_per_item"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * items / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["doc_MB"] = static_cast<double>(list.size()) / (1024.0 * 1024.0);
    state.counters["rss_before_MB"] = rssBefore;
    // This mark covers the whole life of the process, including the building of the document and
    // any benchmark run before.
    state.counters["peak_rss_MB"] = StatusMB("VmHWM:");
}

// The benchmark database with the static tables of a realistic export.
class Setup : public BenchDatabase {
public:
    // The base class has created the schema by now, so the inserts find their tables.
    Setup() { Con().ExecuteNative(bench::assets::AssetStaticTables()); }
    // What an import leaves: its rows and the placeholder values.
    void Empty() {
        // The placeholder values have to go as well: if they stayed, later iterations would find
        // every type valued and skip that part of the work. The static tables are kept.
        Con().ExecuteNative("DELETE FROM qbnav_tAssets; DELETE FROM qbnav_tItemValue;");
    }
    long StoredItems() {
        auto rs = Con().OpenRecordset("SELECT COUNT(*) FROM qbnav_tAssets;");
        return rs->Field(0).ToLong();
    }
};

// One database for all benchmarks of the program, built on first use and removed at exit. Each
// benchmark therefore starts its iterations with Empty, as it may find the rows of the one before.
Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void BM_AssetListRealPath(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string& text = AssetList();
    // Read after the database and the text exist, so that the difference to the peak is what the
    // import itself adds.
    const double before = StatusMB("VmRSS:");
    for (auto _ : state) {
        // Deleting 100,000 rows is no part of an import and is kept out of the time.
        state.PauseTiming();
        s.Empty();
        state.ResumeTiming();
        // A fresh object per iteration, so nothing an earlier import may have kept in it can
        // shorten the next one. Its construction is timed.
        cEVEAssets assets(s.Con(), ApiAt("http://127.0.0.1:1"));
        // The expected count is 104,500, the items plus one for each container, while the table
        // must end up with the 100,000 items alone.
        if (assets.ParseXML(text, 1, s.Key(), s.Char()) != kItems + kContainers)
            state.SkipWithError("nodes missing");
    }
    // Sees only what the last iteration left, since each one empties the table first.
    if (s.StoredItems() != kItems) state.SkipWithError("rows missing");
    Report(state, before);
}
// Apply comes after Iterations because the later setting wins: OnceInTests has to be able to
// replace the 3 by 1.
BENCHMARK(BM_AssetListRealPath)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceInTests);

// Ten times the list, 1,000,000 items: memory grows with the rows, not the text
// (run it alone for its peak).
void BM_AssetListTenfoldRealPath(benchmark::State& state) {
    Setup& s = TheSetup();
    // Item ids run on from copy to copy, so the million items are all distinct. The text is local
    // and is freed when this benchmark ends, unlike the shared one of AssetList.
    const std::string text = ListWriter(10).Text();
    const double before = StatusMB("VmRSS:");
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty();
        state.ResumeTiming();
        cEVEAssets assets(s.Con(), ApiAt("http://127.0.0.1:1"));
        if (assets.ParseXML(text, 1, s.Key(), s.Char()) != 10 * (kItems + kContainers))
            state.SkipWithError("nodes missing");
    }
    if (s.StoredItems() != 10 * kItems) state.SkipWithError("rows missing");
    Report(state, before, text, 10 * kItems);
}
BENCHMARK(BM_AssetListTenfoldRealPath)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- the bare SQLite C API

int64_t IntOf(const pugi::xml_node& row, const char* name) {
    // A missing attribute reads as an empty text in pugixml, from which from_chars takes nothing,
    // so the result is 0. Node relies on this to tell items from other elements, and Store to fill
    // in an absent rawQuantity.
    const char* text = row.attribute(name).value();
    int64_t v = 0;
    std::from_chars(text, text + std::strlen(text), v);
    return v;
}

// Binds one integer key and reads the columns' first row; false without one.
bool ReadRow(sqlite3_stmt* st, int64_t key, int64_t* a, int64_t* b = nullptr) {
    // a and b stay untouched when there is no row, so callers set them to their fallback first. b
    // may be given only for statements with a second column.
    sqlite3_bind_int64(st, 1, key);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    if (found) {
        *a = sqlite3_column_int64(st, 0);
        if (b) *b = sqlite3_column_int64(st, 1);
    }
    // Ends the read and frees the statement for its next key; a value fetched above has been
    // copied out already.
    sqlite3_reset(st);
    return found;
}

// Where an item is. Station 0 with a system and a region means in space; all zeros mean that no
// place is known yet.
struct Place {
    int64_t station = 0, system = 0, region = 0;
};

// The baseline that repeats every lookup for every item and remembers nothing between rows. It
// borrows its statements from the RawDb, which finalizes them, so the RawDb has to outlive it.
struct RawImport {
    explicit RawImport(RawDb& raw)
        : station(raw.Prepare("SELECT stationID, stationName, regionID, solarsystemID FROM "
                              "staStations WHERE stationID = ?;")),
          denormalize(
              raw.Prepare("SELECT solarSystemID, regionID FROM mapDenormalize WHERE itemID = ?;")),
          exists(raw.Prepare("SELECT COUNT(ID) AS RecCount FROM qbnav_tAssets WHERE itemID = ?;")),
          group(raw.Prepare("SELECT groupID FROM invTypes WHERE typeID = ?;")),
          insert(raw.Prepare(
              "INSERT INTO qbnav_tAssets (itemID, itemIDParent, locationID, stationID, "
              "solarSystemID, regionID, typeID, groupID, quantity, rawQuantity, flag, singleton, "
              "characterID, characterName, EVEUserID, corpID, corpName, CharOrCorp, HexID) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);")),
          identity(raw.Prepare("SELECT last_insert_rowid();")),
          valueExists(raw.Prepare(
              "SELECT COUNT(typeID) AS RecCount FROM qbnav_tItemValue WHERE typeID = ?")),
          valueRowExists(raw.Prepare("SELECT COUNT(typeID) AS RecCount FROM qbnav_tItemValue "
                                     "WHERE typeID = ? AND ValueType = ? AND ValueSource = ?;")),
          valueInsert(
              raw.Prepare("INSERT INTO qbnav_tItemValue (typeID, ItemValue, ValueSource, "
                          "ValueType, ValueDateTime, UserSet) VALUES (?, ?, ?, ?, ?, ?);")) {}

    // Changes place only when a lookup succeeds, so an item without a location of its own keeps
    // the place of its container. Location 66000011 is station 60000010 and gets system 30000000;
    // location 30000006 is in space and gives station 0 with system 30000006.
    void Locate(int64_t location, Place& place) {
        const int64_t candidate = bench::assets::StationOfLocation(location);
        if (candidate == 0) {
            int64_t system = 0, region = 0;
            if (location != 0 && ReadRow(denormalize, location, &system, &region) && system &&
                region)
                place = Place{0, system, region};
            return;
        }
        // The query returns the region before the system, hence column 3 for the system and column
        // 2 for the region.
        sqlite3_bind_int64(station, 1, candidate);
        if (sqlite3_step(station) == SQLITE_ROW)
            place = Place{candidate, sqlite3_column_int64(station, 3),
                          sqlite3_column_int64(station, 2)};
        sqlite3_reset(station);
    }

    void Store(const pugi::xml_node& row, int64_t parent, const Place& at) {
        const int64_t itemID = IntOf(row, "itemID");
        const int64_t typeID = IntOf(row, "typeID");
        Place place = at;
        int64_t count = 0;
        // Run for its cost: the row is inserted whatever the count says, which works because the
        // table is emptied before each import.
        ReadRow(exists, itemID, &count);
        // An item in space has its system and region from Locate already. All others, nested ones
        // included, look them up again by station, and a station without a row gives -1 for both.
        if (!(place.station == 0 && place.system > 0 && place.region > 0)) {
            // the solar system and the region, one station lookup each
            int64_t system = -1, region = -1;
            sqlite3_bind_int64(station, 1, place.station);
            if (sqlite3_step(station) == SQLITE_ROW) system = sqlite3_column_int64(station, 3);
            sqlite3_reset(station);
            sqlite3_bind_int64(station, 1, place.station);
            if (sqlite3_step(station) == SQLITE_ROW) region = sqlite3_column_int64(station, 2);
            sqlite3_reset(station);
            place.system = system;
            place.region = region;
        }
        // Stays -1 for a type that invTypes does not know.
        int64_t groupID = -1;
        ReadRow(group, typeID, &groupID);
        sqlite3_bind_int64(insert, 1, itemID);
        sqlite3_bind_int64(insert, 2, parent);
        // A nested row has no locationID and stores 0 here, although its station, system and
        // region are those of its container.
        sqlite3_bind_int64(insert, 3, IntOf(row, "locationID"));
        sqlite3_bind_int64(insert, 4, place.station);
        sqlite3_bind_int64(insert, 5, place.system);
        sqlite3_bind_int64(insert, 6, place.region);
        sqlite3_bind_int64(insert, 7, typeID);
        sqlite3_bind_int64(insert, 8, groupID);
        sqlite3_bind_int64(insert, 9, IntOf(row, "quantity"));
        sqlite3_bind_int64(insert, 10, IntOf(row, "rawQuantity"));
        sqlite3_bind_int64(insert, 11, IntOf(row, "flag"));
        sqlite3_bind_int64(insert, 12, IntOf(row, "singleton"));
        sqlite3_bind_int64(insert, 13, 91830001);
        sqlite3_bind_text(insert, 14, "Ilsa Tarn", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 15, 7001);
        sqlite3_bind_int64(insert, 16, -1);
        sqlite3_bind_text(insert, 17, "", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 18, 1);
        sqlite3_bind_text(insert, 19, "1B5957D936F1", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_step(identity);
        // Keeps the compiler from dropping the read of the new row's id, whose value is not
        // needed.
        benchmark::DoNotOptimize(sqlite3_column_int64(identity, 0));
        sqlite3_reset(identity);

        int64_t values = 0;
        ReadRow(valueExists, typeID, &values);
        // Only the first item of a type gets past this line; from then on the count is 12. The
        // list uses all 500 types, which makes 6,000 value rows per import.
        if (values > 0) return;
        for (int source = 0; source <= 1; ++source)
            for (int type = 0; type < 6; ++type) {
                // Mind the order: this query takes the value type before the source, the insert
                // below the source before the type.
                sqlite3_bind_int64(valueRowExists, 1, typeID);
                sqlite3_bind_int(valueRowExists, 2, type);
                sqlite3_bind_int(valueRowExists, 3, source);
                sqlite3_step(valueRowExists);
                sqlite3_reset(valueRowExists);
                sqlite3_bind_int64(valueInsert, 1, typeID);
                sqlite3_bind_double(valueInsert, 2, 0.0);
                sqlite3_bind_int(valueInsert, 3, source);
                sqlite3_bind_int(valueInsert, 4, type);
                sqlite3_bind_text(valueInsert, 5, "2011-03-01 10:00:01", -1, SQLITE_STATIC);
                sqlite3_bind_int(valueInsert, 6, 1);
                sqlite3_step(valueInsert);
                sqlite3_reset(valueInsert);
            }
    }

    // Depth first, contents stored before their container, as the real path does.
    void Node(const pugi::xml_node& node, int64_t owner, const Place& at) {
        // An element without an itemID, such as the rowset around a container's contents, is no
        // item: its children get the owner and place it was given itself.
        const int64_t itemID = IntOf(node, "itemID");
        if (itemID == 0) {
            for (pugi::xml_node child : node.children())
                Node(child, owner, at);
            return;
        }
        // A copy, so that the place found for this item reaches its contents but not its siblings.
        Place place = at;
        Locate(IntOf(node, "locationID"), place);
        for (pugi::xml_node child : node.children())
            Node(child, itemID, place);
        Store(node, owner, place);
    }

    sqlite3_stmt *station, *denormalize, *exists, *group, *insert, *identity, *valueExists,
        *valueRowExists, *valueInsert;
};

void BM_AssetListRaw(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string& text = AssetList();
    const double before = StatusMB("VmRSS:");
    // Connection and statements are made once before the loop, so opening and preparing are not
    // timed.
    RawDb raw(s.Path());
    RawImport import(raw);
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty();
        state.ResumeTiming();
        // Created inside the loop so that building and freeing the tree are both timed.
        // load_buffer parses a copy of its own and leaves the shared text as it is.
        pugi::xml_document doc;
        doc.load_buffer(text.data(), text.size());
        // Takes the write lock at once instead of at the first insert, and makes the whole list a
        // single commit.
        raw.Exec("BEGIN IMMEDIATE;");
        // The rows of the outer rowset are the top-level items: they start with parent -1 and no
        // known place.
        for (pugi::xml_node row : doc.select_node("//eveapi/result/rowset").node().children())
            import.Node(row, -1, Place{});
        raw.Exec("COMMIT;");
    }
    if (s.StoredItems() != kItems) state.SkipWithError("rows missing");
    Report(state, before);
}
BENCHMARK(BM_AssetListRaw)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceInTests);

// ---- the limit: a streaming parse (expat), one prepared INSERT per item, one
// transaction; each station, place and type read once; the placeholder values
// of the types that have none yet

class MinimalStreamingImport {
public:
    // Both place queries return the system first and then the region, so PlaceOf can read either
    // one the same way. The statements belong to raw, which must outlive this object.
    explicit MinimalStreamingImport(RawDb& raw)
        : station_(
              raw.Prepare("SELECT solarSystemID, regionID FROM staStations WHERE stationID = ?;")),
          denormalize_(
              raw.Prepare("SELECT solarSystemID, regionID FROM mapDenormalize WHERE itemID = ?;")),
          group_(raw.Prepare("SELECT groupID FROM invTypes WHERE typeID = ?;")),
          valued_(raw.Prepare("SELECT DISTINCT typeID FROM qbnav_tItemValue;")),
          insert_(raw.Prepare(
              "INSERT INTO qbnav_tAssets (itemID, itemIDParent, locationID, stationID, "
              "solarSystemID, regionID, typeID, groupID, quantity, rawQuantity, flag, singleton, "
              "characterID, characterName, EVEUserID, corpID, corpName, CharOrCorp, HexID) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);")),
          valueInsert_(
              raw.Prepare("INSERT INTO qbnav_tItemValue (typeID, ItemValue, ValueSource, "
                          "ValueType, ValueDateTime, UserSet) VALUES (?, 0, ?, ?, ?, 1);")) {}

    // The number of items stored; -1 when the text did not parse.
    long Run(const std::string& text) {
        // The caches are dropped so that every run reads its stations, places and types anew;
        // kept, they would make later iterations cheaper than the first.
        items_ = 0;
        stack_.clear();
        places_.clear();
        groups_.clear();
        valued.clear();
        // Types that have values before the import are noted here, so Row adds placeholders only
        // for the others.
        while (sqlite3_step(valued_) == SQLITE_ROW)
            valued.insert(sqlite3_column_int64(valued_, 0));
        sqlite3_reset(valued_);
        XML_Parser parser = XML_ParserCreate(nullptr);
        // expat calls plain functions, so the handlers are static and get the object back through
        // the user data.
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Start, &End);
        // The whole text goes in as one final piece. Its length is passed as an int, so it has to
        // stay below 2 GB.
        const bool ok =
            XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
        XML_ParserFree(parser);
        return ok ? items_ : -1;
    }

private:
    // A row whose end tag has not come yet: what its contents need to know of it, its id as their
    // parent and its place.
    struct Level {
        int64_t itemID;
        Place place;
    };

    // Rowsets are ignored, so the stack holds rows alone and its top is the container of the next
    // row. expat reports an end for self-closing rows too, so each push of Row is matched by one
    // pop in End.
    static void Start(void* self, const XML_Char* name, const XML_Char** attributes) {
        if (std::strcmp(name, "row") == 0)
            static_cast<MinimalStreamingImport*>(self)->Row(attributes);
    }
    static void End(void* self, const XML_Char* name) {
        if (std::strcmp(name, "row") == 0)
            static_cast<MinimalStreamingImport*>(self)->stack_.pop_back();
    }

    static int64_t Int(const char* text) {
        int64_t v = 0;
        std::from_chars(text, text + std::strlen(text), v);
        return v;
    }

    // Asks the database once per location. The list's 44,000 top-level rows name 22 of them (18
    // stations, 2 offices and 2 solar systems), so 22 queries replace one or more per row.
    const Place& PlaceOf(int64_t location) {
        auto [it, fresh] = places_.try_emplace(location);
        if (!fresh) return it->second;
        const int64_t candidate = bench::assets::StationOfLocation(location);
        // A station without a row keeps -1 for system and region; a location that is no station
        // and is not found gets zeros instead.
        int64_t system = -1, region = -1;
        const bool found = ReadRow(candidate ? station_ : denormalize_,
                                   candidate ? candidate : location, &system, &region);
        it->second = candidate ? Place{candidate, system, region}
                               : Place{0, found ? system : 0, found ? region : 0};
        return it->second;
    }

    // Stores an item at its start tag, so a container goes in before its contents, the reverse of
    // the order in RawImport. The parent id comes from the stack, which makes a lookup of the
    // container needless.
    void Row(const XML_Char** attributes) {
        int64_t itemID = 0, locationID = 0, typeID = 0, quantity = 0, rawQuantity = 0, flag = 0,
                singleton = 0;
        // expat passes names and values in turn and a null at the end. What a row does not name
        // stays 0, such as the locationID of a nested one.
        for (const XML_Char** a = attributes; *a; a += 2) {
            const char* n = a[0];
            const int64_t v = Int(a[1]);
            if (!std::strcmp(n, "itemID"))
                itemID = v;
            else if (!std::strcmp(n, "locationID"))
                locationID = v;
            else if (!std::strcmp(n, "typeID"))
                typeID = v;
            else if (!std::strcmp(n, "quantity"))
                quantity = v;
            else if (!std::strcmp(n, "rawQuantity"))
                rawQuantity = v;
            else if (!std::strcmp(n, "flag"))
                flag = v;
            else if (!std::strcmp(n, "singleton"))
                singleton = v;
        }
        const Level* parent = stack_.empty() ? nullptr : &stack_.back();
        // The item's own location comes first, then the place of its container; a top-level row
        // without a location gets an empty place.
        const Place place = locationID ? PlaceOf(locationID) : parent ? parent->place : Place{};
        // -1 is both the entry for a new type and the result for one without a static row, which
        // is then not asked for again. This takes 500 group lookups instead of 100,000.
        auto [group, freshType] = groups_.try_emplace(typeID, -1);
        if (freshType) ReadRow(group_, typeID, &group->second);
        // In the order of the first 13 columns of the INSERT; the two have to be changed together.
        const int64_t values[] = {itemID,       parent ? parent->itemID : -1,
                                  locationID,   place.station,
                                  place.system, place.region,
                                  typeID,       group->second,
                                  quantity,     rawQuantity,
                                  flag,         singleton,
                                  91830001};
        for (int i = 0; i < 13; ++i)
            sqlite3_bind_int64(insert_, i + 1, values[i]);
        sqlite3_bind_text(insert_, 14, "Ilsa Tarn", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert_, 15, 7001);
        sqlite3_bind_int64(insert_, 16, -1);
        sqlite3_bind_text(insert_, 17, "", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert_, 18, 1);
        sqlite3_bind_text(insert_, 19, "1B5957D936F1", -1, SQLITE_STATIC);
        // Counts rows really written, so a failed insert shows up as a wrong total in the
        // benchmark.
        if (sqlite3_step(insert_) == SQLITE_DONE) ++items_;
        sqlite3_reset(insert_);
        // True only the first time a type turns up, counting those loaded by Run, so no existence
        // query is needed.
        if (valued.insert(typeID).second)
            for (int source = 0; source <= 1; ++source)
                for (int type = 0; type < 6; ++type) {
                    // Value and UserSet are constants in this INSERT, so source and type are
                    // parameters 2 and 3 here, not 3 and 4 as in RawImport.
                    sqlite3_bind_int64(valueInsert_, 1, typeID);
                    sqlite3_bind_int(valueInsert_, 2, source);
                    sqlite3_bind_int(valueInsert_, 3, type);
                    sqlite3_bind_text(valueInsert_, 4, "2011-03-01 10:00:01", -1, SQLITE_STATIC);
                    sqlite3_step(valueInsert_);
                    sqlite3_reset(valueInsert_);
                }
        // Comes last because parent points into the stack and a push may move its elements; pushed
        // earlier, the row would also be taken for its own container.
        stack_.push_back(Level{itemID, place});
    }

    sqlite3_stmt *station_, *denormalize_, *group_, *valued_, *insert_, *valueInsert_;
    std::vector<Level> stack_;
    std::unordered_map<int64_t, Place> places_;
    std::unordered_map<int64_t, int64_t> groups_;
    std::unordered_set<int64_t> valued;
    long items_ = 0;
};

void BM_AssetListMinimalStreaming(benchmark::State& state) {
    Setup& s = TheSetup();
    const std::string& text = AssetList();
    const double before = StatusMB("VmRSS:");
    RawDb raw(s.Path());
    MinimalStreamingImport import(raw);
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty();
        state.ResumeTiming();
        raw.Exec("BEGIN IMMEDIATE;");
        const long items = import.Run(text);
        raw.Exec("COMMIT;");
        // Also catches a text that did not parse, for which Run returns -1.
        if (items != kItems) state.SkipWithError("items missing");
    }
    if (s.StoredItems() != kItems) state.SkipWithError("rows missing");
    Report(state, before);
}
BENCHMARK(BM_AssetListMinimalStreaming)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Apply(OnceInTests);

// ---- the plain script (ElementTree, executemany, one transaction)

void BM_AssetListPython(benchmark::State& state) {
    Setup& s = TheSetup();
    // The script reads a file, so the list is written once before the loop, into the scratch
    // folder that goes away with the database.
    const std::string document = WriteDocument(s.Dir() + "/assets.xml", AssetList());
    PeerRun run;
    for (auto _ : state) {
        // Needs no pause: only the time handed to SetIterationTime counts here.
        s.Empty();
        run = RunPeer("assets", document, s.Path());
        if (!run.ok || run.rows != kItems) {
            state.SkipWithError("the peer script did not import the list");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        // The script's own measurement, so the start of the interpreter is not part of the figure.
        state.SetIterationTime(run.seconds);
    }
    if (s.StoredItems() != kItems) state.SkipWithError("rows missing");
    Report(state, 0);
    // Must follow Report, which has put in the peak of this process; the figure wanted is that of
    // the script. For the same reason the memory before is given as 0.
    state.counters["peak_rss_MB"] = run.peakMB;
}
BENCHMARK(BM_AssetListPython)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(OnceInTests);

} // namespace
