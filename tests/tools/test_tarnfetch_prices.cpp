// End to end: one headless cycle of the real tarnfetch values every item type
// of the assets from both price services of the sandbox.
#include "platform/Database.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

TEST(PriceProgram, OneHeadlessCycleValuesEveryAssetTypeFromBothServices) {
    TempDir dir;
    for (const char* folder : {"run", "home", "out"})
        fs::create_directories(dir / folder);
    fs::permissions(dir / "run", fs::perms::owner_all);
    SandboxProcess sandbox(std::string(TARNFETCH_FIXTURES) + "/sandbox",
                           {"--request-log", (dir / "requests.log").string()});
    const std::string ini = (dir / "Tarnlog.ini").string();
    WriteFileText(ini, "[EVEApi]\nEVEApiBaseURL=" + sandbox.BaseUrl() + "\nECBaseURL=" +
                           sandbox.BaseUrl() + "\nEMBaseURL=" + sandbox.BaseUrl() + "\n");
    const ChildProcess::Env env = {{"XDG_DATA_HOME", (dir / "data").string()},
                                   {"XDG_RUNTIME_DIR", (dir / "run").string()},
                                   {"HOME", (dir / "home").string()}};
    ProgramResult init = RunToEnd({ChildProcess::BinPath("tarnlog-db"), "--config=" + ini, "init"},
                                  env, dir / "out");
    ASSERT_EQ(init.status, 0) << init.err;

    const std::string db = (dir / "data" / "Tarnlog" / "Tarnlog.db").string();
    {
        db::Connection con;
        con.Open(db::ConnectionStringForFile(db));
        // the demo characters' item types; the office (27) has no price
        for (int type : {34, 35, 36, 587, 657, 2046, 27, 34})
            con.Execute("INSERT INTO qbnav_tAssets (itemID, typeID, characterID, CharOrCorp) "
                        "VALUES (" +
                        std::to_string(7000 + type) + ", " + std::to_string(type) +
                        ", 91830001, 1);");
    }

    ProgramResult r =
        RunToEnd({ChildProcess::BinPath("tarnfetch"), "--config=" + ini, "--headless", "--once"},
                 env, dir / "out");
    EXPECT_NE(r.out.find("All characters - EVE Central"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("All characters - EVE Marketdata"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Retrieving data from EVE Central ..."), std::string::npos) << r.out;
    // the item names the window's status line flashes through are not a line each
    const size_t central = r.out.find("Retrieving data from EVE Central ...");
    const size_t marketdata = r.out.find("All characters - EVE Marketdata");
    ASSERT_LT(central, marketdata);
    const std::string step = r.out.substr(central, marketdata - central);
    EXPECT_LE(std::count(step.begin(), step.end(), '\n'), 4) << step;

    db::Connection con;
    con.Open(db::ConnectionStringForFile(db));
    auto count = [&con](const std::string& where) {
        auto rs =
            con.OpenRecordset("SELECT COUNT(*) AS N FROM qbnav_tItemValue WHERE " + where + ";");
        return rs->Field("N").ToLong();
    };
    EXPECT_EQ(count("ValueSource = 1"), 6 * 6);
    EXPECT_EQ(count("ValueSource = 2"), 6 * 6);
    EXPECT_EQ(count("typeID = 27"), 0);
    EXPECT_EQ(count("typeID = 34 AND ValueSource = 1 AND ValueType = 4 AND ItemValue = 5.32"), 1);
    EXPECT_EQ(count("typeID = 657 AND ValueSource = 2 AND ItemValue = 1283995"), 6);
    const std::string requests = ReadFileText(dir / "requests.log");
    EXPECT_NE(requests.find("POST\t/api/marketstat\t"), std::string::npos) << requests;
    EXPECT_NE(requests.find("GET\t/api/item_prices.xml?email="), std::string::npos) << requests;
}
