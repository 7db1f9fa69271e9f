// The application object of a test, built as start-up builds it: an INI file
// in the test's folder (the settings given plus the database keys), a real
// database with the whole schema (a SQLite file, or a database on the test
// cluster when the tests run on PostgreSQL), and cApplication initialised from them
// and installed in the test's context until the object goes.
#pragma once

#include "support/ScopedEnv.h"
#include "support/TestContext.h"

#include <memory>
#include <string>
#include <vector>

class cApplication;
class PgTestDatabase;
namespace db {
class Connection;
}

struct IniSetting {
    std::string section, key, value;
};

class TestApplication {
public:
    // Throws std::runtime_error when the application does not initialise.
    // The log keeps writing into the context's folder at the context's trace
    // level (unless settings name a "General" "TraceLevel").
    explicit TestApplication(TestContext& ctx, const std::vector<IniSetting>& settings = {});
    ~TestApplication();
    TestApplication(const TestApplication&) = delete;
    TestApplication& operator=(const TestApplication&) = delete;

    cApplication& Get() { return *app_; }
    db::Connection& Con();
    const std::string& IniPath() const { return iniPath_; }
    // The SQLite file (empty on PostgreSQL) and the connection string.
    const std::string& DatabasePath() const { return dbPath_; }
    const std::string& ConnectionString() const { return connection_; }

    // The INI text: one block per section, in the order the sections first appear.
    static std::string IniText(const std::vector<IniSetting>& settings);

private:
    TestContext& ctx_;
    ScopedEnv dataHome_;
    std::unique_ptr<PgTestDatabase> pg_;
    std::string iniPath_, dbPath_, connection_;
    std::unique_ptr<cApplication> app_;
};
