/*
 * Runs the static data import on changed copies of the excerpt and checks both its report and the
 * tables. A run gives one result for each table, with the rows written, the rows kept and a
 * message on failure, and the tests look these up by table name. The main rule under test is that
 * an import is all or nothing: one bad or absent file leaves all tables as they were. Tests that
 * need earlier rows import the intact excerpt first and then damage the files, because afterwards
 * there would be nothing to preserve.
 */
#include "StaticDataFixture.h"

#include "staticdata/SdeImport.h"
#include "staticdata/cEVEItemUtil.h"
#include "staticdata/cEVESolarSystem.h"
#include "staticdata/cEVEStationUtil.h"

#include <map>

using ::testing::HasSubstr;

namespace {
// The tests read the map with at(), so a table without a result raises an exception instead of
// passing as an empty result.
std::map<std::string, SdeTableResult> ByTable(const std::vector<SdeTableResult>& results) {
    std::map<std::string, SdeTableResult> m;
    for (const auto& r : results)
        m[r.table] = r;
    return m;
}
} // namespace

class SdeImportTest : public StaticDataTest {
protected:
    // Uses a new importer for each call, without force. A test that needs force or progress builds
    // its own.
    std::map<std::string, SdeTableResult> Import() { return ByTable(SdeImport(con_, Sde()).Run()); }

    // The name goes into the SQL text as it is, so it must not contain a single quote. The other
    // values place the station in system 30000142 and region 10000002, which the excerpt has, so
    // that lookups on it resolve.
    void InsertOutpost(int32_t stationID, const std::string& name) {
        con_.Execute("INSERT INTO staStations (stationID, stationName, stationTypeID, "
                     "solarSystemID, corporationID, regionID, security, dockingCostPerVolume, "
                     "maxShipVolumeDockable, officeRentalCost, reprocessingEfficiency, "
                     "reprocessingStationsTake, reprocessingHangarFlag) VALUES (" +
                     std::to_string(stationID) + ", '" + name +
                     "', 21646, 30000142, 98000001, 10000002, 500, 0, 50000000, 10000, 0.5, "
                     "0.005, 4);");
    }
};

TEST_F(SdeImportTest, TheExcerptFillsEveryTable) {
    // The callback copies each result, so the list can be checked after the run has ended.
    std::vector<SdeTableResult> progress;
    SdeImport importer(con_, Sde());
    importer.SetProgress([&](const SdeTableResult& r) { progress.push_back(r); });
    const auto results = importer.Run();

    // This must be an ASSERT: the loop below uses the same index for both lists and would read
    // past the end of Tables() if there were more progress calls than tables.
    ASSERT_EQ(progress.size(), SdeImport::Tables().size());
    const std::map<std::string, long> expected = {
        {"invTypes", 11},  {"invGroups", 8},       {"invFlags", 6},       {"staStations", 2},
        {"mapRegions", 2}, {"mapSolarSystems", 2}, {"mapDenormalize", 12}};
    // Progress has to arrive in the order of Tables(). The row count is checked twice, as reported
    // and as stored, so a wrong report and a wrong write are told apart.
    for (size_t i = 0; i < progress.size(); ++i) {
        const SdeTableResult& r = progress[i];
        EXPECT_EQ(r.table, SdeImport::Tables()[i]);
        EXPECT_TRUE(r.imported) << r.table << ": " << r.message;
        EXPECT_EQ(r.rows, expected.at(r.table)) << r.table;
        EXPECT_EQ(Count(r.table), expected.at(r.table)) << r.table;
    }

    // The station resolves to its system and region, and those to their names.
    cEVEStationUtil stations(con_);
    EXPECT_EQ(stations.GetStationNameByID(60003760),
              "Jita IV - Moon 4 - Caldari Navy Assembly Plant");
    // The system found through the station is used for the next Load, so the test follows the
    // links between the tables as a caller would.
    const int32_t system = stations.GetSolarSystemIDForStationID(60003760);
    EXPECT_EQ(system, 30000142);
    EXPECT_EQ(stations.GetRegionIDForStationID(60003760), 10000002);
    cEVESolarSystem jita(con_);
    ASSERT_TRUE(jita.Load(system));
    EXPECT_EQ(jita.solarSystemName, "Jita");
    EXPECT_EQ(jita.regionID, 10000002);

    auto rs = con_.OpenRecordset("SELECT regionName FROM mapRegions WHERE regionID = 10000002;");
    EXPECT_EQ(rs->Field("regionName").ToString(), "The Forge");
    rs = con_.OpenRecordset("SELECT constellationID, security FROM mapSolarSystems "
                            "WHERE solarSystemID = 30000142;");
    EXPECT_EQ(rs->Field("constellationID").ToLong(), 20000020);
    EXPECT_NEAR(rs->Field("security").ToDouble(), 0.9459, 1e-4);

    // Celestials carry the system and region the folders above them name.
    rs = con_.OpenRecordset("SELECT itemName, typeID, groupID, solarSystemID, constellationID, "
                            "regionID, orbitID, radius FROM mapDenormalize "
                            "WHERE itemID = 40009081;");
    EXPECT_EQ(rs->Field("orbitID").ToLong(), 40009080); // the moon circles planet IV
    EXPECT_EQ(rs->Field("radius").ToDouble(), 1050000);
    EXPECT_EQ(rs->Field("itemName").ToString(), "Jita IV - Moon 4");
    EXPECT_EQ(rs->Field("typeID").ToLong(), 14);
    EXPECT_EQ(rs->Field("groupID").ToLong(), 8);
    EXPECT_EQ(rs->Field("solarSystemID").ToLong(), 30000142);
    EXPECT_EQ(rs->Field("constellationID").ToLong(), 20000020);
    EXPECT_EQ(rs->Field("regionID").ToLong(), 10000002);
    // The list mixes the region, its constellation, the system, a planet, a moon's neighbours in
    // the ID range and a station. Each must have exactly one row, so both a lost and a doubled
    // entry fail.
    for (int id : {10000002, 20000020, 30000142, 40009076, 40009080, 40009085, 50001248, 60003760})
        EXPECT_EQ(Count("mapDenormalize WHERE itemID = " + std::to_string(id) +
                        " AND regionID = 10000002"),
                  1)
            << id;

    // The blanks around the name show that the import does not trim. Trimming is done by the
    // lookups when they read.
    rs = con_.OpenRecordset("SELECT typeName, description, marketGroupID, published FROM invTypes "
                            "WHERE typeID = 1230;");
    EXPECT_EQ(rs->Field("typeName").ToString(), "  Veldspar  "); // stored as the export has it
    EXPECT_THAT(rs->Field("description").ToString(), HasSubstr("universe.\r\nIt has"));
    EXPECT_EQ(rs->Field("marketGroupID").ToLong(), 518);
    EXPECT_EQ(rs->Field("published").ToLong(), 1);
    // A type without a market group is stored as NULL, not as 0. The item lookup turns it into 0
    // later.
    EXPECT_TRUE(con_.OpenRecordset("SELECT marketGroupID FROM invTypes WHERE typeID = 3;")
                    ->Field("marketGroupID")
                    .IsNull());
}

// Prepares four kinds of rows before the second import: an outpost the export does not have, a
// static station that was taken over, a type the export does not have and an ordinary station that
// is no longer in it. The first two must survive and the last two must go.
TEST_F(SdeImportTest, AReImportReplacesStaticRowsAndKeepsOutposts) {
    ImportExcerpt();
    InsertOutpost(61000001, "Q-XYZ VI - Dream Fortress");
    // The outpost import also takes over conquerable static stations.
    con_.Execute("UPDATE staStations SET stationName = 'Jita Conquered', corporationID = 98000001, "
                 "security = 500, reprocessingStationsTake = 0.05 WHERE stationID = 60003760;");
    con_.Execute("INSERT INTO invTypes (typeID, groupID, typeName) VALUES (777, 1, 'Stale');");
    con_.Execute("INSERT INTO staStations (stationID, stationName, solarSystemID, regionID, "
                 "security) VALUES (60000004, 'Decommissioned', 30000142, 10000002, 0.7);");

    const auto results = Import();
    // The excerpt has two stations. One was taken over and is kept as it is, so a single row is
    // written. The other kept row is the outpost, which makes 1 + 2 = 3 rows in the table.
    EXPECT_EQ(results.at("staStations").rows, 1);
    EXPECT_EQ(results.at("staStations").kept, 2);
    EXPECT_EQ(Count("invTypes"), 11); // the stale type is gone
    EXPECT_EQ(Count("staStations"), 3);
    // Being absent from the export is not enough to be kept: this ordinary station is removed,
    // unlike the outpost.
    EXPECT_EQ(Count("staStations WHERE stationID = 60000004"), 0);
    cEVEStationUtil stations(con_);
    EXPECT_EQ(stations.GetStationNameByID(61000001), "Q-XYZ VI - Dream Fortress");
    EXPECT_EQ(stations.GetStationNameByID(60003760), "Jita Conquered");
    EXPECT_EQ(Count("mapDenormalize"), 12); // replaced, not doubled
}

// All tables or none: one missing file keeps every table as it was.
TEST_F(SdeImportTest, AMissingFileIsNamedAndEveryTableKeepsItsRows) {
    ImportExcerpt();
    // The counts are taken while the import is intact, to compare with after the failed one.
    const long types = Count("invTypes"), denormalize = Count("mapDenormalize");
    CopyExcerpt();
    std::filesystem::remove(Sde() / "fsd/groups.yaml");
    // The names file serves three tables at once, so its absence must be reported for each of
    // them. The groups file concerns invGroups alone.
    std::filesystem::remove(Sde() / "bsd/invNames.yaml");
    const auto results = Import();
    EXPECT_FALSE(results.at("invGroups").imported);
    EXPECT_EQ(results.at("invGroups").message, "fsd/groups.yaml: file not found");
    for (const char* t : {"mapRegions", "mapSolarSystems", "mapDenormalize"}) {
        EXPECT_FALSE(results.at(t).imported) << t;
        EXPECT_EQ(results.at(t).message, "bsd/invNames.yaml: file not found") << t;
    }
    // The files of these tables are intact, but their new rows are taken back as well. The message
    // names the table that caused this, so that a user does not search for a fault in the wrong
    // file.
    for (const char* t : {"invTypes", "invFlags", "staStations"}) {
        EXPECT_FALSE(results.at(t).imported) << t;
        EXPECT_EQ(results.at(t).message, "rolled back, since invGroups was not imported") << t;
    }
    EXPECT_EQ(Count("invTypes"), types);
    EXPECT_EQ(Count("mapDenormalize"), denormalize);
}

// A file cut exactly at a line end is valid YAML: a table that would shrink
// below half its rows is refused, unless forced.
TEST_F(SdeImportTest, ATableThatWouldShrinkBelowHalfIsRefusedUnlessForced) {
    ImportExcerpt();
    const long types = Count("invTypes");
    // The test leaves one row. One of two would be exactly half and allowed, so at least three
    // earlier rows are needed for the refusal. The excerpt has 11.
    ASSERT_GE(types, 3);
    CopyExcerpt();
    // the first record whole, then the file ends at a line end
    CutAfter("fsd/types.yaml", "volume: 1.0\n");
    auto results = Import();
    EXPECT_FALSE(results.at("invTypes").imported);
    EXPECT_THAT(results.at("invTypes").message, HasSubstr("fewer than half"));
    EXPECT_THAT(results.at("invTypes").message, HasSubstr("--force"));
    // The refusal comes with the old rows still in place, so nothing is lost before the user
    // decides.
    EXPECT_EQ(Count("invTypes"), types);

    SdeImport forced(con_, Sde());
    // Force must be set before Run. The same cut file is then accepted, and the table shrinks from
    // 11 rows to 1.
    forced.SetForce(true);
    results = ByTable(forced.Run());
    EXPECT_TRUE(results.at("invTypes").imported) << results.at("invTypes").message;
    EXPECT_EQ(Count("invTypes"), 1);
}

// The parser's time grows with the square of the depth: deep nesting is refused.
TEST_F(SdeImportTest, ValuesNestedDeeperThan64LevelsAreRefused) {
    CopyExcerpt();
    // 65 opening brackets are one level more than the limit of 64. The brackets are balanced, so
    // the text is valid YAML and depth is the only reason to refuse it.
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    // on a field the import does not read, so that only the skip descends
    Edit("bsd/invFlags.yaml", "orderID: 30", "orderID: 30\n  extra: " + deep);
    const auto results = Import();
    EXPECT_FALSE(results.at("invFlags").imported);
    EXPECT_THAT(results.at("invFlags").message, HasSubstr("nested deeper than 64 levels"));
}

// A broken file leaves its table as it was; the message names the file, the
// line and the column.
TEST_F(SdeImportTest, BrokenFilesKeepTheTablesPreviousRows) {
    // Each case damages one file and names the table whose result must carry the error. The
    // message is compared as a prefix, so a case may give the full text or just the file name with
    // its colon.
    struct Case {
        const char* what;
        const char* file;
        const char* from; // replaced by `to`, or the file is cut after it when `to` is null
        const char* to;
        const char* table;
        const char* message;
    };
    // The first two cases give the exact place. Counting from 1, a value after two blanks and
    // "orderID: " starts at column 2 + 9 + 1 = 12. For the cut files only the file name is fixed,
    // since the place and wording depend on where the parser notices the end.
    const Case cases[] = {
        {"a wrong type", "fsd/types.yaml", "groupID: 18", "groupID: eighteen", "invTypes",
         "fsd/types.yaml:20:12: groupID: expected an integer, found 'eighteen'"},
        {"a list for a number", "bsd/invFlags.yaml", "orderID: 30", "orderID: [30]", "invFlags",
         "bsd/invFlags.yaml:8:12: orderID: expected an integer, found a list"},
        {"a cut inside a quoted text", "fsd/types.yaml", "en: \"The most common", nullptr,
         "invTypes", "fsd/types.yaml:"},
        {"a cut inside a line", "bsd/staStations.yaml", "stationName: Jita IV", nullptr,
         "staStations", "bsd/staStations.yaml:"},
        {"a cut before a record's name", "fsd/groups.yaml", "iconID: 22\n", nullptr, "invGroups",
         "fsd/groups.yaml:"},
        {"a cut solar system", "universe/eve/TheForge/Kimotoro/Jita/solarsystem.yaml",
         "solarSystemID: 30000", nullptr, "mapSolarSystems",
         "universe/eve/TheForge/Kimotoro/Jita/solarsystem.yaml:"},
    };
    for (const Case& c : cases) {
        // Adds the description of the case to each failure in the loop, which would otherwise not
        // show the case it belongs to.
        SCOPED_TRACE(c.what);
        // The fresh copy has to come before the import, because the case before left a damaged
        // file behind. The import then fills the tables, so that there are rows to preserve.
        CopyExcerpt();
        ImportExcerpt();
        const long before = Count(c.table);
        if (c.to)
            Edit(c.file, c.from, c.to);
        else
            CutAfter(c.file, c.from);

        const auto results = Import();
        const SdeTableResult& r = results.at(c.table);
        EXPECT_FALSE(r.imported);
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with the expected text.
        EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
        EXPECT_EQ(Count(c.table), before);
        // One broken file must fail the whole run, so no table may report that it was imported.
        for (const auto& [table, result] : results)
            EXPECT_FALSE(result.imported) << table;
    }
}
