// Valuation of 10,000 asset types from each price service of the sandbox
// (the two retired ones, the market aggregates, ESI's market prices):
// uncached (every batch downloaded), cached (every batch served by the
// cache while it is valid), and a raw baseline that parses the same batch
// documents once each (pugixml, simdjson) and writes the same rows
// through prepared statements of the bare SQLite C API in one transaction.
#include "api/cXMLCacheFile.h"
#include "platform/Database.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"
#include "valuation/cEVEItemValue.h"
#include "valuation/cEVEItemValues.h"

#include "BenchRun.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <simdjson.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// For ->Apply(): TARNFETCH_BENCH_ITERATIONS fixes the iterations, so that two
// programs timed as whole processes do the same number of runs; otherwise as
// OnceInTests.
void FixedOrOnce(benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("TARNFETCH_BENCH_ITERATIONS"))
        b->Iterations(std::max(1L, std::atol(n)));
    else
        OnceInTests(b);
}

constexpr int32_t kTypes = 10000;
constexpr int32_t kFirstType = 100000;

// The figures of a type: its id over 100, plus a fraction per figure.
std::string Figure(int32_t type, int which) {
    return std::to_string(type / 100) + "." + std::to_string(10 + (type + which) % 90);
}

// The price files of the sandbox, one entry per type.
void WritePriceFiles(const fs::path& prices) {
    fs::create_directories(prices);
    std::ofstream stat(prices / "marketstat.xml");
    stat << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<evec_api version=\"2.0\" "
            "method=\"marketstat_xml\">\n<marketstat>\n";
    for (int32_t t = kFirstType; t < kFirstType + kTypes; ++t) {
        stat << "<type id=\"" << t << "\">";
        int which = 0;
        for (const char* section : {"buy", "sell", "all"}) {
            stat << "<" << section << ">";
            for (const char* f : {"volume", "avg", "max", "min", "stddev", "median"})
                stat << "<" << f << ">" << Figure(t, which++) << "</" << f << ">";
            stat << "</" << section << ">";
        }
        stat << "</type>\n";
    }
    stat << "</marketstat>\n</evec_api>\n";
    std::ofstream item(prices / "item_prices.xml");
    item << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<eve>\n";
    for (int32_t t = kFirstType; t < kFirstType + kTypes; ++t)
        item << "<price id=\"" << t << "\">" << Figure(t, 0) << "</price>\n";
    item << "</eve>\n";
    // the aggregates: texts, as the service writes them
    std::ofstream aggregates(prices / "aggregates.json");
    aggregates << "{\n";
    for (int32_t t = kFirstType; t < kFirstType + kTypes; ++t) {
        aggregates << (t > kFirstType ? ",\n" : "") << "\"" << t << "\": {";
        int which = 0;
        for (const char* side : {"buy", "sell"}) {
            aggregates << (which ? ", " : "") << "\"" << side << "\": {";
            const char* const names[] = {"weightedAverage", "max",        "min",    "stddev",
                                         "median",          "orderCount", "volume", "percentile"};
            for (int f = 0; f < 8; ++f)
                aggregates << (f ? ", " : "") << "\"" << names[f] << "\": \"" << Figure(t, which++)
                           << "\"";
            aggregates << "}";
        }
        aggregates << "}";
    }
    aggregates << "\n}\n";
    // ESI's prices: numbers
    std::ofstream esi(prices / "markets_prices.json");
    esi << "[\n";
    for (int32_t t = kFirstType; t < kFirstType + kTypes; ++t)
        esi << (t > kFirstType ? ",\n" : "") << "{\"adjusted_price\": " << Figure(t, 1)
            << ", \"average_price\": " << Figure(t, 0) << ", \"type_id\": " << t << "}";
    esi << "\n]\n";
}

// The sandbox program beside this one, on 127.0.0.1 and a free port.
class Sandbox {
public:
    Sandbox(const fs::path& root, const fs::path& requestLog) {
        const fs::path program =
            fs::read_symlink("/proc/self/exe").parent_path() / "eveapi-sandbox";
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("no pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            // the sandbox goes when this program does, even when it crashes
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl(program.c_str(), program.c_str(), "--root", root.c_str(), "--port", "0",
                    "--request-log", requestLog.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        if (line.empty())
            throw std::runtime_error("the sandbox did not start: " + program.string());
        base_ = "http://127.0.0.1:" + line;
    }
    ~Sandbox() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& BaseUrl() const { return base_; }

private:
    pid_t pid_ = -1;
    std::string base_;
};

// What a run of the program has: a log with tracing off, the application
// object over an INI file and a database file, a run control; the assets and
// the static data know the 10,000 types.
class Environment {
public:
    Environment() {
        char pattern[] = "/tmp/bench_valuation.XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
        dir_ = pattern;
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        WritePriceFiles(dir_ / "sandbox" / "prices");
        requestLog_ = dir_ / "requests.log";
        sandbox_ = std::make_unique<Sandbox>(dir_ / "sandbox", requestLog_);

        dbPath_ = (dir_ / "Tarnlog.db").string();
        db::CreateDatabaseFile(dbPath_);
        {
            db::Connection con;
            con.Open(db::ConnectionStringForFile(dbPath_));
            schema::CreateSchema(con);
            db::Transaction t(con);
            for (int32_t type = kFirstType; type < kFirstType + kTypes; ++type) {
                const std::string id = std::to_string(type);
                con.Execute("INSERT INTO qbnav_tAssets (itemID, typeID, characterID, CharOrCorp) "
                            "VALUES (" +
                            id + ", " + id + ", 91830001, 1);");
                con.Execute("INSERT INTO invTypes (typeID, groupID, typeName) VALUES (" + id +
                            ", 18, 'Item " + id + "');");
            }
            t.Commit();
        }
        const std::string ini = (dir_ / "Tarnlog.ini").string();
        std::ofstream(ini) << "[Database]\nConnection=" << db::ConnectionStringForFile(dbPath_)
                           << "\nDatabasePath=" << dir_.string()
                           << "\n[EVEApi]\nECBaseURL=" << sandbox_->BaseUrl()
                           << "\nEMBaseURL=" << sandbox_->BaseUrl()
                           << "\nMarketAggregatesURL=" << sandbox_->BaseUrl() << "/aggregates/"
                           << "\n[ESI]\nESIBaseURL=" << sandbox_->BaseUrl() << "\n";

        ctx_.log = &log_;
        InstallContext(&ctx_);
        run_.State = RunState::Busy;
        run_.Command = RunCommand::Run;
        ctx_.run = &run_;
        app_ = std::make_unique<cApplication>();
        app_->SetINIPath(ini);
        ctx_.app = app_.get();
        if (app_->Init() != cApplication::InitOK) throw std::runtime_error("no application");
    }
    ~Environment() {
        app_.reset();
        InstallContext(nullptr);
        log_.CloseLog();
        sandbox_.reset();
        fs::remove_all(dir_);
    }

    db::Connection& Con() { return app_->DBCon; }
    const std::string& DatabasePath() const { return dbPath_; }
    // The requests the sandbox has answered so far.
    long Requests() const {
        std::ifstream in(requestLog_);
        long n = 0;
        for (std::string line; std::getline(in, line);)
            n += !line.empty();
        return n;
    }

private:
    fs::path dir_, requestLog_;
    std::string dbPath_;
    std::unique_ptr<Sandbox> sandbox_;
    cAppLog log_;
    Context ctx_;
    RunControl run_;
    std::unique_ptr<cApplication> app_;
};

Environment& Env() {
    static Environment env;
    return env;
}

struct Service {
    int32_t queryType;
    int32_t (cEVEItemValues::*calculate)(ProgressView*, int32_t);
    size_t documents; // the batch documents of 10,000 types
    int rowsPerType;  // the values stored per type
};
const Service kServices[] = {
    {cXMLCacheFile::kEVECentral, &cEVEItemValues::CalculateIVFromEVECentral, kTypes / 100, 6},
    {cXMLCacheFile::kEVEMarketdata, &cEVEItemValues::CalculateIVFromEVEMetrics, kTypes / 100, 6},
    {cXMLCacheFile::kMarketAggregates, &cEVEItemValues::CalculateIVFromMarketAggregates,
     kTypes / 100, 6},
    {cXMLCacheFile::kESIMarketPrices, &cEVEItemValues::CalculateIVFromESIPrices, 1, 2},
};

void Calculate(benchmark::State& state, const Service& service) {
    db::Connection& con = Env().Con(); // the environment installs the application object
    cEVEItemValues values(con, App().ValuationApi());
    if ((values.*service.calculate)(nullptr, -1) != kTypes)
        state.SkipWithError("the calculation did not value every type");
}

void Counters(benchmark::State& state, long requests) {
    state.counters["per_type"] = benchmark::Counter(static_cast<double>(kTypes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.counters["requests"] = static_cast<double>(requests) / state.iterations();
}

// Every batch downloaded: the cached copies are removed before each run.
void BM_ValuationUncached(benchmark::State& state) {
    const Service& service = kServices[state.range(0)];
    Environment& env = Env();
    const long before = env.Requests();
    for (auto _ : state) {
        state.PauseTiming();
        env.Con().Execute("DELETE FROM qbnav_tXMLCache;");
        state.ResumeTiming();
        Calculate(state, service);
    }
    Counters(state, env.Requests() - before);
}
BENCHMARK(BM_ValuationUncached)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(FixedOrOnce);

// Every batch from the cache: a first run fills it, the timed runs ask nothing.
void BM_ValuationCached(benchmark::State& state) {
    const Service& service = kServices[state.range(0)];
    Environment& env = Env();
    Calculate(state, service);
    const long before = env.Requests();
    for (auto _ : state)
        Calculate(state, service);
    Counters(state, env.Requests() - before);
}
BENCHMARK(BM_ValuationCached)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(FixedOrOnce);

// The same batch documents, read from the cache table beforehand.
std::vector<std::string> CachedDocuments(int32_t queryType) {
    std::vector<std::string> docs;
    auto rs = Env().Con().OpenRecordset(
        "SELECT XMLFile FROM qbnav_tXMLCache WHERE XMLQueryType = " + std::to_string(queryType) +
        " ORDER BY ID;");
    for (; !rs->IsEOF(); rs->MoveNext())
        docs.push_back(rs->Field("XMLFile").ToString());
    return docs;
}

// The baseline's writes: update the row of the combination, insert it when there is none.
class RawWriter {
public:
    explicit RawWriter(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                     nullptr);
        sqlite3_prepare_v2(db_,
                           "UPDATE qbnav_tItemValue SET ItemValue = ?, UserSet = 0, ValueDateTime "
                           "= ? WHERE typeID = ? AND ValueType = ? AND ValueSource = ?;",
                           -1, &update_, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO qbnav_tItemValue (typeID, ItemValue, ValueSource, "
                           "ValueType, ValueDateTime, UserSet) VALUES (?, ?, ?, ?, ?, 0);",
                           -1, &insert_, nullptr);
    }
    ~RawWriter() {
        sqlite3_finalize(update_);
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    void Begin() { sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr); }
    void Commit() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }
    void Write(int32_t type, int32_t source, int32_t valueType, double value,
               const std::string& when) {
        sqlite3_bind_double(update_, 1, value);
        sqlite3_bind_text(update_, 2, when.data(), static_cast<int>(when.size()), SQLITE_STATIC);
        sqlite3_bind_int(update_, 3, type);
        sqlite3_bind_int(update_, 4, valueType);
        sqlite3_bind_int(update_, 5, source);
        sqlite3_step(update_);
        sqlite3_reset(update_);
        if (sqlite3_changes(db_) > 0) return;
        sqlite3_bind_int(insert_, 1, type);
        sqlite3_bind_double(insert_, 2, value);
        sqlite3_bind_int(insert_, 3, source);
        sqlite3_bind_int(insert_, 4, valueType);
        sqlite3_bind_text(insert_, 5, when.data(), static_cast<int>(when.size()), SQLITE_STATIC);
        sqlite3_step(insert_);
        sqlite3_reset(insert_);
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

double Number(const pugi::xml_node& node) {
    return std::strtod(node.child_value(), nullptr);
}

// A figure of the JSON answers: a text or a number.
double Number(simdjson::dom::element value) {
    if (value.is_string()) {
        const std::string_view text = value.get_string().value_unsafe();
        return std::strtod(std::string(text).c_str(), nullptr);
    }
    return value.get_double().value_unsafe();
}

// The rows of one JSON answer: the aggregates' six values (the "all" ones the
// means of buy and sell), ESI's average price as the two "all" values.
int64_t WriteJson(RawWriter& writer, simdjson::dom::parser& parser, const std::string& text,
                  int32_t queryType, const std::string& when) {
    int64_t rows = 0;
    const simdjson::dom::element doc = parser.parse(text).value();
    if (queryType == cXMLCacheFile::kMarketAggregates) {
        const simdjson::dom::object entries = doc.get_object().value();
        for (const auto [key, entry] : entries) {
            const int32_t id = std::stoi(std::string(key));
            const simdjson::dom::element buy = entry["buy"].value(), sell = entry["sell"].value();
            const double buyAverage = Number(buy["weightedAverage"].value()),
                         sellAverage = Number(sell["weightedAverage"].value()),
                         buyMedian = Number(buy["median"].value()),
                         sellMedian = Number(sell["median"].value());
            const double values[6] = {(buyAverage + sellAverage) / 2, buyAverage, sellAverage,
                                      (buyMedian + sellMedian) / 2,   buyMedian,  sellMedian};
            for (int v = 0; v < 6; ++v, ++rows)
                writer.Write(id, 3, v, values[v], when);
        }
    } else {
        const simdjson::dom::array entries = doc.get_array().value();
        for (const simdjson::dom::element entry : entries) {
            const int32_t id = static_cast<int32_t>(entry["type_id"].get_int64().value());
            const double value = Number(entry["average_price"].value());
            writer.Write(id, 4, 0, value, when);
            writer.Write(id, 4, 3, value, when);
            rows += 2;
        }
    }
    return rows;
}

// One pass of the baseline over the batch documents, in one transaction;
// the rows it wrote.
int64_t RawPass(RawWriter& writer, const std::vector<std::string>& docs, int32_t queryType) {
    const bool central = queryType == cXMLCacheFile::kEVECentral;
    const bool json = queryType >= cXMLCacheFile::kMarketAggregates;
    int64_t rows = 0;
    const std::string when = DateTime::FromTimeT(std::time(nullptr)).Format();
    simdjson::dom::parser parser;
    writer.Begin();
    for (const std::string& text : docs) {
        if (json) {
            rows += WriteJson(writer, parser, text, queryType, when);
            continue;
        }
        pugi::xml_document doc;
        doc.load_buffer(text.data(), text.size());
        if (central) {
            for (pugi::xml_node type : doc.child("evec_api").child("marketstat").children("type")) {
                const int32_t id = type.attribute("id").as_int();
                const pugi::xml_node all = type.child("all"), buy = type.child("buy"),
                                     sell = type.child("sell");
                const double values[6] = {
                    Number(all.child("avg")),    Number(buy.child("avg")),
                    Number(sell.child("avg")),   Number(all.child("median")),
                    Number(buy.child("median")), Number(sell.child("median"))};
                for (int v = 0; v < 6; ++v, ++rows)
                    writer.Write(id, 1, v, values[v], when);
            }
        } else {
            for (pugi::xml_node price : doc.child("eve").children("price")) {
                const int32_t id = price.attribute("id").as_int();
                const double value = Number(price);
                for (int v = 0; v < 6; ++v, ++rows)
                    writer.Write(id, 2, v, value, when);
            }
        }
    }
    writer.Commit();
    return rows;
}

void BM_RawBaseline(benchmark::State& state) {
    const Service& service = kServices[state.range(0)];
    Calculate(state, service); // fills the cache with the batch documents
    const std::vector<std::string> docs = CachedDocuments(service.queryType);
    if (docs.size() != service.documents) state.SkipWithError("not every batch is cached");
    RawWriter writer(Env().DatabasePath());
    int64_t rows = 0;
    for (auto _ : state)
        rows += RawPass(writer, docs, service.queryType);
    if (rows != int64_t{service.rowsPerType} * kTypes * state.iterations())
        state.SkipWithError("rows missing");
    Counters(state, 0);
}
BENCHMARK(BM_RawBaseline)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(FixedOrOnce);

// The cached calculation and the baseline in pairs, one right after the
// other (in turn which goes first), so that both see the machine at the same
// speed: the counters are the medians of each side and of the ratio of each
// pair. The time of an iteration is the pair's.
void BM_CachedAgainstRaw(benchmark::State& state) {
    const Service& service = kServices[state.range(0)];
    Environment& env = Env();
    Calculate(state, service); // fills the cache with the batch documents
    const std::vector<std::string> docs = CachedDocuments(service.queryType);
    if (docs.size() != service.documents) state.SkipWithError("not every batch is cached");
    RawWriter writer(env.DatabasePath());
    const long before = env.Requests();
    using Clock = std::chrono::steady_clock;
    std::vector<double> cached, raw, ratios;
    int64_t rows = 0;
    for (auto _ : state) {
        double times[2];
        const bool cachedFirst = cached.size() % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            const auto start = Clock::now();
            if ((side == 0) == cachedFirst)
                Calculate(state, service);
            else
                rows += RawPass(writer, docs, service.queryType);
            times[(side == 0) == cachedFirst ? 0 : 1] =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        cached.push_back(times[0]);
        raw.push_back(times[1]);
        ratios.push_back(times[0] / times[1]);
        state.SetIterationTime((times[0] + times[1]) / 1000.0);
    }
    if (rows != int64_t{service.rowsPerType} * kTypes * state.iterations())
        state.SkipWithError("rows missing");
    if (env.Requests() != before) state.SkipWithError("a cached run asked the sandbox");
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    state.counters["cached_ms"] = median(cached);
    state.counters["raw_ms"] = median(raw);
    state.counters["cached_over_raw"] = median(ratios);
}
BENCHMARK(BM_CachedAgainstRaw)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Apply(FixedOrOnce);

} // namespace
