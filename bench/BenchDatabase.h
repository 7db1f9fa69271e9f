// What the import benchmarks run on: a scratch folder with one database file
// of the full schema (or a server database named by a connection string), the log of a run without
// tracing, a run control that runs, and the demo account's key and character, installed as the
// context of the benchmark program. Each benchmark fills the static tables it needs.
#pragma once

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "platform/Database.h"
#include "shell/ApiSettings.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

// The peers' settings of a benchmark that downloads nothing: the game API at url.
inline ApiSettings ApiAt(const std::string& url) {
    ApiSettings settings;
    settings.eveApiBaseURL = url;
    return settings;
}

class BenchDatabase {
public:
    explicit BenchDatabase(const std::string& connection = "") {
        char tmpl[] = "/tmp/tarnfetch-bench-XXXXXX";
        dir_ = mkdtemp(tmpl);
        log_.SetLogPath(dir_ + "/");
        run_.Command = RunCommand::Run;
        ctx_.log = &log_;
        ctx_.run = &run_;
        InstallContext(&ctx_);
        if (connection.empty()) {
            path_ = dir_ + "/Tarnlog.db";
            db::CreateDatabaseFile(path_);
            con_.Open(db::ConnectionStringForFile(path_));
        } else {
            con_.Open(connection);
        }
        schema::CreateSchema(con_);
        key_ = std::make_unique<cEVEAPIKey>(con_);
        key_->SetEVEuserID(7001);
        chr_ = std::make_unique<cEVEChar>(con_);
        chr_->SetEVEuserID(7001);
        chr_->SetEVEcharID(91830001);
        chr_->SetEVECharName("Ilsa Tarn");
        chr_->SetEVECorpID(98123456);
        chr_->SetEVECorpName("Tarn Mercantile Exchange");
    }
    ~BenchDatabase() {
        con_.Close();
        InstallContext(nullptr);
        std::filesystem::remove_all(dir_);
    }
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;

    db::Connection& Con() { return con_; }
    const cEVEAPIKey& Key() const { return *key_; }
    const cEVEChar& Char() const { return *chr_; }
    const std::string& Path() const { return path_; }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_, path_;
    cAppLog log_;
    RunControl run_;
    Context ctx_;
    db::Connection con_;
    std::unique_ptr<cEVEAPIKey> key_;
    std::unique_ptr<cEVEChar> chr_;
};
