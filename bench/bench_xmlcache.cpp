// The XML cache with a full wallet page of 2560 rows: a hit (the stored copy
// is valid and returned without a download) and a cached miss (the stored
// copy has expired: download from a loopback server, replace the row).
#include "api/cXMLCacheFile.h"
#include "platform/Database.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"

#include "WalletPage.h"

#include "BenchRun.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// The time in UTC, as the API writes it, some seconds from now.
std::string ServerTime(long fromNow) {
    const std::time_t t = std::time(nullptr) + fromNow;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

// What a run of the program has: a log (tracing off, as by default), an
// application object over an INI file and a database file in a temporary
// folder, a run control; and a loopback server with two wallet endpoints,
// one whose pages stay valid and one whose pages have always expired.
class Environment {
public:
    Environment() {
        char pattern[] = "/tmp/bench_xmlcache.XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
        dir_ = pattern;
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);

        server_.Post("/char/WalletTransactions.xml.aspx",
                     [page = WalletPage(ServerTime(3600), ServerTime(0))](const httplib::Request&,
                                                                          httplib::Response& r) {
                         r.set_content(page, "text/xml");
                     });
        server_.Post("/corp/WalletTransactions.xml.aspx",
                     [page = WalletPage("2000-01-01 00:00:00")](const httplib::Request&,
                                                                httplib::Response& r) {
                         r.set_content(page, "text/xml");
                     });
        const int port = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
        base_ = "http://127.0.0.1:" + std::to_string(port);

        const std::string dbPath = (dir_ / "Tarnlog.db").string();
        db::CreateDatabaseFile(dbPath);
        {
            db::Connection con;
            con.Open(db::ConnectionStringForFile(dbPath));
            schema::CreateSchema(con);
        }
        const std::string ini = (dir_ / "Tarnlog.ini").string();
        std::ofstream(ini) << "[Database]\nConnection=" << db::ConnectionStringForFile(dbPath)
                           << "\nDatabasePath=" << dir_.string()
                           << "\n[EVEApi]\nEVEApiBaseURL=" << base_ << "\n";

        ctx_.log = &log_;
        InstallContext(&ctx_);
        run_.State = RunState::Idle;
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
        server_.stop();
        thread_.join();
        std::filesystem::remove_all(dir_);
    }

    db::Connection& Con() { return app_->DBCon; }
    std::string Url(const std::string& path) const { return base_ + path; }

private:
    std::filesystem::path dir_;
    httplib::Server server_;
    std::thread thread_;
    std::string base_;
    cAppLog log_;
    Context ctx_;
    RunControl run_;
    std::unique_ptr<cApplication> app_;
};

Environment& Env() {
    static Environment env;
    return env;
}

const std::string kParams =
    "keyID=1234567&vCode=vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA"
    "&characterID=91830001&rowCount=2560&fromID=0";

void BM_CacheHit(benchmark::State& state) {
    Environment& env = Env();
    const std::string url = env.Url("/char/WalletTransactions.xml.aspx");
    {
        cXMLCacheFile first(env.Con(), App().Api());
        if (!first.GetXML(url, kParams, 5)) state.SkipWithError("no first download");
    }
    const ApiSettings api = App().Api();
    int32_t hits = 0;
    for (auto _ : state) {
        cXMLCacheFile cache(env.Con(), api);
        cache.CacheState = [&hits](int32_t s) { hits += s; };
        bool ok = cache.GetXML(url, kParams, 5);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(cache.XMLFile().size());
    }
    if (hits != state.iterations()) state.SkipWithError("a request was not a cache hit");
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond)->Apply(OnceInTests);

void BM_CachedMiss(benchmark::State& state) {
    Environment& env = Env();
    const std::string url = env.Url("/corp/WalletTransactions.xml.aspx");
    {
        cXMLCacheFile first(env.Con(), App().Api());
        if (!first.GetXML(url, kParams, 6)) state.SkipWithError("no first download");
    }
    const ApiSettings api = App().Api();
    int32_t expired = 0;
    for (auto _ : state) {
        cXMLCacheFile cache(env.Con(), api);
        cache.CacheState = [&expired](int32_t s) { expired += s == 0; };
        bool ok = cache.GetXML(url, kParams, 6);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(cache.XMLFile().size());
    }
    if (expired != state.iterations()) state.SkipWithError("a stored copy was still valid");
}
BENCHMARK(BM_CachedMiss)->Unit(benchmark::kMillisecond)->Apply(OnceInTests);

} // namespace
