// End to end: one headless cycle of the real tarnfetch values every item type
// of the assets from the price services of the sandbox; a new INI file asks
// the live ones only.
#include "platform/Database.h"
#include "platform/Ini.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// A data folder and a sandbox for one run of the programs.
class PriceProgram : public ::testing::Test {
protected:
    PriceProgram() {
        for (const char* folder : {"run", "home", "out"})
            fs::create_directories(dir_ / folder);
        fs::permissions(dir_ / "run", fs::perms::owner_all);
    }
    // Every service's address at the sandbox.
    void PointAtSandbox() {
        const std::string base = sandbox_.BaseUrl();
        for (const char* key : {"EVEApiBaseURL", "ECBaseURL", "EMBaseURL"})
            ini::WriteText("EVEApi", key, base, ini_);
        ini::WriteText("EVEApi", "MarketAggregatesURL", base + "/aggregates/", ini_);
        ini::WriteText("ESI", "ESIBaseURL", base, ini_);
    }
    ProgramResult Run(const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath(program));
        return RunToEnd(args, env_, dir_ / "out");
    }
    // The demo characters' item types; the office (27) has no price.
    void AddAssets() {
        db::Connection con;
        con.Open(db::ConnectionStringForFile(db_));
        for (int type : {34, 35, 36, 587, 657, 2046, 27, 34})
            con.Execute("INSERT INTO qbnav_tAssets (itemID, typeID, characterID, CharOrCorp) "
                        "VALUES (" +
                        std::to_string(7000 + type) + ", " + std::to_string(type) +
                        ", 91830001, 1);");
    }
    long Count(const std::string& where) {
        db::Connection con;
        con.Open(db::ConnectionStringForFile(db_));
        auto rs =
            con.OpenRecordset("SELECT COUNT(*) AS N FROM qbnav_tItemValue WHERE " + where + ";");
        return rs->Field("N").ToLong();
    }

    TempDir dir_;
    SandboxProcess sandbox_{std::string(TARNFETCH_FIXTURES) + "/sandbox",
                            {"--request-log", (dir_ / "requests.log").string()}};
    const std::string ini_ = (dir_ / "Tarnlog.ini").string();
    const std::string db_ = (dir_ / "data" / "Tarnlog" / "Tarnlog.db").string();
    const ChildProcess::Env env_ = {{"XDG_DATA_HOME", (dir_ / "data").string()},
                                    {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                                    {"HOME", (dir_ / "home").string()}};
};

} // namespace

TEST_F(PriceProgram, OneHeadlessCycleValuesEveryAssetTypeFromEachService) {
    // a file that exists before init keeps every price service on
    WriteFileText(ini_, "; the user's own\n");
    PointAtSandbox();
    ProgramResult init = Run("tarnlog-db", {"init"});
    ASSERT_EQ(init.status, 0) << init.err;
    AddAssets();

    ProgramResult r = Run("tarnfetch", {"--headless", "--once"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("All characters - EVE Central"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("All characters - EVE Marketdata"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Retrieving data from EVE Central ..."), std::string::npos) << r.out;
    // the item names the window's status line flashes through are not a line each
    const size_t central = r.out.find("Retrieving data from EVE Central ...");
    const size_t marketdata = r.out.find("All characters - EVE Marketdata");
    ASSERT_LT(central, marketdata);
    const std::string step = r.out.substr(central, marketdata - central);
    EXPECT_LE(std::count(step.begin(), step.end(), '\n'), 4) << step;

    auto count = [this](const std::string& where) { return Count(where); };
    EXPECT_EQ(count("ValueSource = 1"), 6 * 6);
    EXPECT_EQ(count("ValueSource = 2"), 6 * 6);
    EXPECT_EQ(count("typeID = 27"), 0);
    EXPECT_EQ(count("typeID = 34 AND ValueSource = 1 AND ValueType = 4 AND ItemValue = 5.32"), 1);
    EXPECT_EQ(count("typeID = 657 AND ValueSource = 2 AND ItemValue = 1283995"), 6);
    // the live sources: the office has no orders and no average price
    EXPECT_EQ(count("ValueSource = 3"), 6 * 6);
    EXPECT_EQ(count("ValueSource = 4"), 2 * 6);
    EXPECT_EQ(count("typeID = 34 AND ValueSource = 3 AND ValueType = 3 AND ItemValue = 5.425"), 1);
    EXPECT_EQ(count("typeID = 657 AND ValueSource = 4 AND ItemValue = 1291000"), 2);
    const std::string requests = ReadFileText(dir_ / "requests.log");
    EXPECT_NE(requests.find("POST\t/api/marketstat\t"), std::string::npos) << requests;
    EXPECT_NE(requests.find("GET\t/api/item_prices.xml?email="), std::string::npos) << requests;
    EXPECT_NE(requests.find("GET\t/aggregates/?region=10000002&types="), std::string::npos)
        << requests;
    EXPECT_NE(requests.find("GET\t/markets/prices\t"), std::string::npos) << requests;
}

TEST_F(PriceProgram, ACycleWithTheSettingsOfANewIniFileAsksNoRetiredService) {
    // init makes the file; the addresses are then pointed at the sandbox
    ProgramResult init = Run("tarnlog-db", {"init"});
    ASSERT_EQ(init.status, 0) << init.err;
    const std::string made = ReadFileText(ini_);
    EXPECT_NE(made.find("UpdateFlag6=0\nUpdateFlag7=0\nUpdateFlag8=1\nUpdateFlag9=1\n"),
              std::string::npos)
        << made;
    PointAtSandbox();
    AddAssets();

    ProgramResult r = Run("tarnfetch", {"--headless", "--once"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string requests = ReadFileText(dir_ / "requests.log");
    EXPECT_EQ(requests.find("/api/marketstat"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("/api/item_prices.xml"), std::string::npos) << requests;
    EXPECT_NE(requests.find("/aggregates/"), std::string::npos) << requests;
    EXPECT_NE(requests.find("/markets/prices"), std::string::npos) << requests;
    EXPECT_EQ(Count("ValueSource IN (1, 2)"), 0);
    EXPECT_EQ(Count("ValueSource = 3"), 6 * 6);
    // and the program keeps the file's flags as they are
    EXPECT_NE(ReadFileText(ini_).find("UpdateFlag6=0\nUpdateFlag7=0\n"), std::string::npos);
}
