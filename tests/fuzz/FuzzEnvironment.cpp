/*
 * Builds the process-wide setting in two stages. The constructor makes the folder, silences the
 * log and installs the context; StartApplication adds the database, the INI file and the
 * application. Get(true) and App() both start that second stage when app_ is still empty, so
 * targets that need no rows never pay for it.
 */
#include "FuzzEnvironment.h"

#include "platform/Database.h"
#include "shell/Schema.h"
#include "shell/cApplication.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

FuzzEnvironment& FuzzEnvironment::Get(bool withApplication) {
    static FuzzEnvironment environment;
    if (withApplication && !environment.app_) environment.StartApplication();
    return environment;
}

FuzzEnvironment::FuzzEnvironment() {
    std::string pattern = (fs::temp_directory_path() / "tarnfetch-fuzz-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    folder_ = pattern;
    // records of millions of inputs would fill the disk: they go nowhere
    log_.SetLogPath("/dev");
    log_.SetLogFileName("null");
    run_.State = RunState::Idle;
    run_.Command = RunCommand::Run;
    context_.log = &log_;
    context_.run = &run_;
    InstallContext(&context_);
    // the folder goes with the process, however it ends
    static const std::string removeAtExit = folder_;
    // atexit takes a plain function, so the lambda cannot capture and reads a static copy of the
    // path. That copy is built before the handler is registered and is therefore destroyed after
    // it has run.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(removeAtExit, ec);
    });
}

void FuzzEnvironment::StartApplication() {
    const std::string database = folder_ + "/Tarnlog.db";
    db::CreateDatabaseFile(database);
    {
        // The block ends the connection's life before the application opens the same file.
        db::Connection con;
        con.Open(db::ConnectionStringForFile(database));
        schema::CreateSchema(con);
    }
    const std::string ini = folder_ + "/Tarnlog.ini";
    std::ofstream(ini) << "[Database]\nConnection=" << db::ConnectionStringForFile(database)
                       << "\nDatabasePath=" << folder_ << "/\n";
    setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    app_ = std::make_unique<cApplication>();
    app_->SetINIPath(ini);
    context_.app = app_.get();
    if (app_->Init() != cApplication::InitOK)
        throw std::runtime_error("the fuzz application did not initialise");
    // Set again after Init, so the log stays silent whatever Init configured.
    log_.SetLogPath("/dev");
    log_.SetLogFileName("null");
    log_.SetTraceLevel(0);
}

std::string FuzzEnvironment::WriteFile(const std::string& name, const uint8_t* data,
                                       size_t size) const {
    const std::string path = folder_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

cApplication& FuzzEnvironment::App() {
    if (!app_) StartApplication();
    return *app_;
}
