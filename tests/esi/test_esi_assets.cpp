// The asset lists from ESI: the flat, paged list made into the tree the XML
// lists carried and stored as the XML import stores the same items.
#include "EsiFixture.h"

#include "assets/cEVEAssets.h"
#include "esi/Mapping.h"
#include "support/TestApi.h"

#include <filesystem>

namespace {

class EsiAssetsTest : public EsiTest {};

// The XML corporation list names an office by its office id (66xxxxxx); ESI
// names the station it is in. The rest is the same.
std::vector<std::string> WithoutOfficeLocation(std::vector<std::string> rows) {
    for (std::string& row : rows)
        if (row.find("typeid=27 ") != std::string::npos) {
            const size_t at = row.find("locationid=");
            row.erase(at, row.find(' ', at) + 1 - at);
        }
    return rows;
}

TEST_F(EsiAssetsTest, TheListBecomesTheTreeAndTheRowsTheXMLImportStores) {
    cEVEAssets xml(Con(), TestApi());
    ASSERT_TRUE(xml.GetAssetListCharXML(key_.get(), *ilsa_));
    ASSERT_TRUE(xml.GetAssetListCorpXML(key_.get(), *ilsa_));
    const std::vector<std::string> fromXML =
        WithoutOfficeLocation(Snapshot(Con(), "qbnav_tAssets", "CharOrCorp, itemID"));
    ASSERT_EQ(fromXML.size(), 14u);
    Con().Execute("DELETE FROM qbnav_tAssets;");

    PageSize(3); // the list comes in four pages
    cEVEAssets assets(Con(), TestApi());
    ASSERT_TRUE(assets.GetAssetListESI(*session_, *ilsa_, 1));
    ASSERT_TRUE(assets.GetAssetListESI(*session_, *ilsa_, 2));
    EXPECT_EQ(WithoutOfficeLocation(Snapshot(Con(), "qbnav_tAssets", "CharOrCorp, itemID")),
              fromXML);
    EXPECT_EQ(Targets("/characters/91830001/assets").size(), 4u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tXMLCache WHERE URL LIKE '%/assets?page=%';"), 6);

    // a page that cannot be had leaves the rows as they were and stores no page
    Con().Execute("DELETE FROM qbnav_tXMLCache;");
    WriteDocument("faults.txt", "/characters/91830001/assets status 503 first 1\n");
    PageSize(100);
    EXPECT_FALSE(assets.GetAssetListESI(*session_, *ilsa_, 1));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tAssets WHERE CharOrCorp = 1;"), 10);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tXMLCache WHERE URL LIKE '%/assets%';"), 0);
}

TEST_F(EsiAssetsTest, ItemsInAStructureArePlacedAtItAndItsContentsWithIt) {
    Con().Execute("INSERT INTO mapSolarSystems (solarSystemID, regionID, solarSystemName) VALUES "
                  "(30000144, 10000002, 'Perimeter');");
    std::filesystem::create_directories(sandboxRoot_ / "esi/universe/structures");
    WriteDocument("esi/universe/structures/1021975535893.json",
                  R"({"name": "Perimeter - Tranquility Trading Tower", "owner_id": 98123456,
                      "solar_system_id": 30000144})");
    WriteDocument("esi/characters/91830001/assets.json", R"([
      {"item_id": 1030000000001, "location_id": 1021975535893, "type_id": 587, "quantity": 1,
       "location_flag": "Hangar", "location_type": "item", "is_singleton": true},
      {"item_id": 1030000000002, "location_id": 1030000000001, "type_id": 34, "quantity": 9,
       "location_flag": "Cargo", "location_type": "item", "is_singleton": false}])");
    cEVEAssets assets(Con(), TestApi());
    ASSERT_TRUE(assets.GetAssetListESI(*session_, *ilsa_, 1));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tAssets WHERE stationID = 1021975535893 AND "
                    "solarSystemID = 30000144 AND regionID = 10000002;"),
              2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM qbnav_tAssets WHERE itemID = 1030000000001 AND "
                    "locationID = 1021975535893;"),
              1);
}

TEST(EsiAssetTree, ContainersLoopsAndFlagsAsTheXMLListsHadThem) {
    std::vector<esi::AssetItem> items(5);
    // a ship in a station with a container in its cargo, holding ore
    items[0] = {100, 60003760, 587, 1, "Hangar", "station", true, false};
    items[1] = {101, 100, 3467, 1, "Cargo", "item", true, false};
    items[2] = {102, 101, 34, 500, "Unlocked", "item", false, false};
    // two items that claim each other as container: neither may get lost
    items[3] = {200, 201, 34, 1, "Hangar", "item", false, true};
    items[4] = {201, 200, 34, 1, "NoSuchFlag", "item", false, false};
    std::set<std::string> unknown;
    const docimport::FieldTree tree = esi::AssetTree(items, unknown);
    EXPECT_EQ(unknown, (std::set<std::string>{"location_flag NoSuchFlag"}));
    ASSERT_EQ(tree.top.size(), 2u);
    EXPECT_EQ(tree.top[0], 0u);
    EXPECT_EQ(tree.nodes[0].contents, std::vector<size_t>{1});
    EXPECT_EQ(tree.nodes[1].contents, std::vector<size_t>{2});
    RowReader ship(tree.nodes[0].row), container(tree.nodes[1].row), loop(tree.nodes[3].row);
    EXPECT_EQ(ship.View("locationID"), "60003760");
    EXPECT_EQ(ship.View("flag"), "4");
    EXPECT_EQ(ship.View("rawQuantity"), "-1");
    EXPECT_EQ(container.View("locationID"), ""); // contents rows had none
    EXPECT_EQ(container.View("flag"), "5");
    EXPECT_EQ(loop.View("rawQuantity"), "-2"); // a blueprint copy
    size_t reached = 0;
    std::function<void(size_t)> count = [&](size_t i) {
        ++reached;
        for (size_t c : tree.nodes[i].contents)
            count(c);
    };
    for (size_t t : tree.top)
        count(t);
    EXPECT_EQ(reached, items.size());
}

} // namespace
