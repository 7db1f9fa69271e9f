/*
 * Builds the database first, then the INI file that names it, then the application that reads the
 * INI file. The data home variable is a member set before all of this and restored after the rest
 * is gone. The context points at the application from just before its initialisation until it is
 * destroyed.
 */
#include "support/TestApplication.h"

#include "accounts/modDefaults.h"
#include "platform/Database.h"
#include "shell/Schema.h"
#include "shell/cApplication.h"
#include "support/PgCluster.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

std::string TestApplication::IniText(const std::vector<IniSetting>& settings) {
    std::vector<std::string> sections;
    for (const IniSetting& s : settings)
        if (std::find(sections.begin(), sections.end(), s.section) == sections.end())
            sections.push_back(s.section);
    // The settings {A,x}, {B,y}, {A,z} give a block A with x and z, then a block B with y.
    std::string text;
    for (const std::string& section : sections) {
        text += "[" + section + "]\r\n";
        for (const IniSetting& s : settings)
            if (s.section == section) text += s.key + "=" + s.value + "\r\n";
    }
    return text;
}

TestApplication::TestApplication(TestContext& ctx, const std::vector<IniSetting>& settings)
    : ctx_(ctx), dataHome_("XDG_DATA_HOME", ctx.PathOf("data")) {
    std::filesystem::create_directories(ctx.PathOf("db"));
    if (TestsUsePostgres()) {
        pg_ = std::make_unique<PgTestDatabase>();
        connection_ = pg_->ConnectionString();
    } else {
        dbPath_ = ctx.PathOf("db/Tarnlog.db");
        db::CreateDatabaseFile(dbPath_);
        connection_ = db::ConnectionStringForFile(dbPath_);
    }
    {
        // A connection of its own for the schema, closed before the application starts on the same
        // database.
        db::Connection con;
        con.Open(connection_);
        schema::CreateSchema(con);
        con.Close();
    }

    std::vector<IniSetting> all = {
        {"Database", "Connection", connection_},
        {"Database", "DatabasePath", ctx.PathOf("db")},
    };
    bool traceLevelGiven = false;
    for (const IniSetting& s : settings) {
        all.push_back(s);
        traceLevelGiven |= s.section == "General" && s.key == "TraceLevel";
    }
    iniPath_ = ctx.PathOf("Tarnlog.ini");
    std::ofstream(iniPath_, std::ios::binary) << IniText(all);

    // Read before Init, so that the level can be put back after it.
    const int traceLevel = ctx.AppLog().TraceLevel();
    app_ = std::make_unique<cApplication>();
    app_->SetINIPath(iniPath_);
    app_->SetDefaultUpdateChars(GetDefaultUpdateChars);
    ctx.Get().app = app_.get();
    // the application points the log at its own folder; the test reads its own
    ctx.AppLog().SetLogPath(ctx.LogFolder());
    const int16_t init = app_->Init();
    if (!traceLevelGiven) ctx.AppLog().SetTraceLevel(traceLevel);
    if (init != cApplication::InitOK) {
        // The context must not keep a pointer to the application that the next line destroys.
        ctx.Get().app = nullptr;
        app_.reset();
        throw std::runtime_error("the test application did not initialise: " +
                                 std::to_string(init));
    }
}

TestApplication::~TestApplication() {
    // The application goes while the context still names it, and before the test database that its
    // connection string points at.
    app_.reset();
    ctx_.Get().app = nullptr;
    pg_.reset();
}

db::Connection& TestApplication::Con() {
    return app_->DBCon;
}
