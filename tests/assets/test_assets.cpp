// The asset import: the tree flattened into rows with their containers,
// locations turned into station, solar system and region, the owner's rows
// replaced only by a complete import, and the item value placeholders.
#include "accounts/RefDataTest.h"

#include "api/RowReader.h"
#include "assets/cEVEAsset.h"
#include "assets/cEVEAssets.h"
#include "support/DemoOwner.h"
#include "support/RecordingProgress.h"
#include "support/RefuseRows.h"
#include "support/TestApi.h"

#include <gmock/gmock.h>

#include <fstream>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int64_t kShip = 1002345678901;

// A row of an asset list; locationID < 0 leaves the attribute out, as the API
// does for items inside others; contents become the row's contents rowset.
std::string Row(int64_t itemID, int64_t locationID, int32_t typeID, const std::string& quantity,
                int32_t flag, const std::string& contents = "") {
    std::string row = "<row itemID=\"" + std::to_string(itemID) + "\"";
    if (locationID >= 0) row += " locationID=\"" + std::to_string(locationID) + "\"";
    row += " typeID=\"" + std::to_string(typeID) + "\" quantity=\"" + quantity + "\" flag=\"" +
           std::to_string(flag) + "\" singleton=\"0\"";
    if (contents.empty()) return row + " />";
    return row +
           "><rowset name=\"contents\" key=\"itemID\" columns=\"itemID,typeID,quantity,flag," +
           "singleton\">" + contents + "</rowset></row>";
}
std::string Item(int64_t itemID, int32_t typeID, const std::string& contents = "") {
    return Row(itemID, -1, typeID, "1", 5, contents);
}

struct StoredAsset {
    int64_t itemIDParent = 0, locationID = 0;
    long stationID = 0, solarSystemID = 0, regionID = 0, typeID = 0, groupID = 0, quantity = 0;
    long characterID = 0, corpID = 0, charOrCorp = 0;
    std::string corpName;
};

class AssetsTest : public RefDataTest {
protected:
    explicit AssetsTest(bool withSandbox = false, const std::string& faults = "")
        : RefDataTest(withSandbox, faults) {
        Con().ExecuteNative(R"sql(
            INSERT INTO staStations (stationID, stationName, solarSystemID, regionID) VALUES
                (60003760, 'Jita IV - Moon 4 - Caldari Navy Assembly Plant', 30000142, 10000002),
                (61000318, '9-VO0Q IV - Northern Relay', 30004710, 10000060);
            INSERT INTO mapDenormalize (itemID, solarSystemID, regionID, itemName) VALUES
                (30000142, 30000142, 10000002, 'Jita'),
                (40009081, 30000142, 10000002, 'Jita IV - Moon 4');
            INSERT INTO invTypes (typeID, groupID, typeName) VALUES
                (34, 18, 'Tritanium'), (657, 28, 'Iteron Mark V'),
                (3467, 12, 'Small Secure Container');
        )sql");
    }

    int32_t Parse(const std::string& rows, const cEVEChar& chr, int32_t charOrCorp = 1) {
        return assets_.ParseXML(RowsetDocument("assets", rows), charOrCorp, key_, chr);
    }
    int32_t Parse(const std::string& rows) { return Parse(rows, ilsa_); }

    StoredAsset Stored(int64_t itemID) {
        auto rs = Con().OpenRecordset(
            "SELECT * FROM qbnav_tAssets WHERE itemID = " + std::to_string(itemID) + ";");
        EXPECT_FALSE(rs->IsEOF()) << itemID;
        if (rs->IsEOF()) return {};
        StoredAsset a{rs->Field("itemIDParent").ToInt64(), rs->Field("locationID").ToInt64(),
                      rs->Field("stationID").ToLong(),     rs->Field("solarSystemID").ToLong(),
                      rs->Field("regionID").ToLong(),      rs->Field("typeID").ToLong(),
                      rs->Field("groupID").ToLong(),       rs->Field("quantity").ToLong(),
                      rs->Field("characterID").ToLong(),   rs->Field("corpID").ToLong(),
                      rs->Field("CharOrCorp").ToLong(),    rs->Field("corpName").ToStringOrEmpty()};
        rs->Close();
        return a;
    }
    long StoredRows(const std::string& where = "") {
        return QueryLong("SELECT COUNT(*) FROM qbnav_tAssets " + where + ";");
    }
    long RowID(int64_t itemID) {
        return QueryLong("SELECT ID FROM qbnav_tAssets WHERE itemID = " + std::to_string(itemID) +
                         ";");
    }

    cEVEAPIKey key_ = DemoKey(Con());
    cEVEChar ilsa_ = DemoCharacter(Con(), 91830001);
    cEVEChar beren_ = DemoCharacter(Con(), 91830002);
    cEVEAssets assets_{Con(), TestApi(BaseURL())};
};

TEST_F(AssetsTest, LocationsBecomeStationSolarSystemAndRegion) {
    const struct {
        int64_t location;
        long station, system, region;
    } cases[] = {
        {66003761, 60003760, 30000142, 10000002}, // office: 66000000 + k gives 60000000 + k - 1
        {67000318, 61000318, 30004710, 10000060}, // outpost office: 67000000 + k, 61000000 + k
        {60003760, 60003760, 30000142, 10000002},
        {30000142, 0, 30000142, 10000002}, // in space: the solar system's own row
        {40009081, 0, 30000142, 10000002}, // at a celestial
        {30099999, 0, -1, -1},             // a place the static data does not know
        {60099999, 0, -1, -1},             // a station it does not know
    };
    std::string rows;
    int64_t itemID = 1000;
    for (const auto& c : cases)
        rows += Row(++itemID, c.location, 34, "10", 4);
    EXPECT_EQ(Parse(rows), 7);

    itemID = 1000;
    for (const auto& [location, station, system, region] : cases) {
        const StoredAsset a = Stored(++itemID);
        EXPECT_EQ(a.locationID, location);
        EXPECT_EQ(a.stationID, station) << location;
        EXPECT_EQ(a.solarSystemID, system) << location;
        EXPECT_EQ(a.regionID, region) << location;
        EXPECT_EQ(a.itemIDParent, -1);
    }
    const auto notes = Messages(logevent::InfoMsg);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_THAT(notes[0], HasSubstr("Assets of Ilsa Tarn: 30099999 is neither a station nor"));
    EXPECT_THAT(notes[1], HasSubstr(": 60099999 is neither"));
}

TEST_F(AssetsTest, AShipWithThreeCargoItemsGivesFourRowsStoredContentsFirst) {
    std::vector<int32_t> counts;
    RecordingProgress progress;
    progress.onCount = [&](int32_t eType, int32_t lValue) {
        if (eType == 1) counts.push_back(lValue);
    };
    assets_.SetProgress(&progress);
    // the ship, its contents rowset and three items: the count runs ahead of the rows
    const std::string cargo = Item(kShip + 1, 34) + Item(kShip + 2, 34) + Item(kShip + 3, 999999);
    EXPECT_EQ(Parse(Row(kShip, 60003760, 657, "1", 4, cargo)), 5);
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(StoredRows(), 4);
    for (int64_t item = kShip + 1; item <= kShip + 3; ++item) {
        const StoredAsset a = Stored(item);
        EXPECT_EQ(a.itemIDParent, kShip);
        EXPECT_EQ(a.locationID, 0);
        EXPECT_EQ(a.stationID, 60003760);
        EXPECT_EQ(a.solarSystemID, 30000142);
        EXPECT_EQ(a.regionID, 10000002);
        EXPECT_LT(RowID(item), RowID(kShip));
    }
    EXPECT_EQ(Stored(kShip).groupID, 28);
    EXPECT_EQ(Stored(kShip + 3).groupID, -1); // a type the static data lacks
    EXPECT_THAT(Messages(logevent::InfoMsg),
                ElementsAre(HasSubstr("999999 is an item type the static data lacks")));
}

TEST_F(AssetsTest, EveryRowOfAContentsListBelongsToTheListsOwnerAtAnyDepth) {
    // hangar (an office) > ship > two containers, the first holding a box
    // that holds an item: four levels below the office
    const int64_t a = kShip + 10, b = kShip + 20, box = kShip + 11, deep = kShip + 12;
    const std::string ship =
        Item(kShip, 657, Item(a, 3467, Item(box, 3467, Item(deep, 34))) + Item(b, 3467));
    EXPECT_EQ(Parse(Row(kShip - 1, 66003761, 27, "1", 0, ship)), 10);
    EXPECT_EQ(Stored(kShip).itemIDParent, kShip - 1);
    EXPECT_EQ(Stored(a).itemIDParent, kShip);
    EXPECT_EQ(Stored(b).itemIDParent, kShip);
    EXPECT_EQ(Stored(box).itemIDParent, a);
    EXPECT_EQ(Stored(deep).itemIDParent, box);
    for (int64_t id : {kShip, a, b, box, deep}) {
        const StoredAsset s = Stored(id);
        EXPECT_EQ(s.locationID, 0) << id;
        EXPECT_EQ(s.stationID, 60003760) << id;
        EXPECT_EQ(s.solarSystemID, 30000142) << id;
        EXPECT_EQ(s.regionID, 10000002) << id;
    }

    // a ship in space carries its solar system down to its cargo
    Parse(Row(kShip + 100, 30000142, 657, "1", 0, Item(kShip + 101, 34)));
    EXPECT_EQ(Stored(kShip + 101).stationID, 0);
    EXPECT_EQ(Stored(kShip + 101).solarSystemID, 30000142);
    EXPECT_EQ(Stored(kShip + 101).regionID, 10000002);
}

// A number the leading-number parse reads only in part is stored as that
// part, but never without a word: the row is logged once with the attribute.
TEST_F(AssetsTest, ANumberReadOnlyInPartIsLoggedOnceWithItsRow) {
    const std::string rows =
        "<row itemID=\"1.5e12\" locationID=\"60003760\" typeID=\"34\" quantity=\"0x10\" "
        "flag=\"4\" singleton=\"0\" />" +
        Row(9001, 60003760, 34, "NaN", 4) + Row(9002, 60003760, 34, "7", 4);
    Parse(rows);
    std::vector<std::string> partial;
    for (const std::string& m : Messages(logevent::InfoMsg))
        if (m.find("is no plain number") != std::string::npos) partial.push_back(m);
    ASSERT_EQ(partial.size(), 2u) << "one entry per row, however many of its numbers";
    EXPECT_EQ(partial[0].rfind("The value itemID=\"1.5e12\" is no plain number: its leading "
                               "number is stored. The row: itemID=\"1.5e12\" locationID=",
                               0),
              0u)
        << partial[0];
    EXPECT_NE(partial[1].find("quantity=\"NaN\""), std::string::npos) << partial[1];
    for (const char* whole : {"", "12", " -0.5 ", "+3"})
        EXPECT_TRUE(apivalues::ReadsWhole(whole)) << whole;
    for (const char* part : {"NaN", "1e9", "0x10", "1.5e12", "12abc", "."})
        EXPECT_FALSE(apivalues::ReadsWhole(part)) << part;
}

TEST_F(AssetsTest, ARowThatCannotBeReadSkipsOnlyItsOwnSubtree) {
    EXPECT_EQ(Parse(Row(kShip, 60003760, 657, "1", 4,
                        Item(kShip + 1, 34) +
                            Row(kShip + 2, -1, 3467, "4294967296", 5, Item(kShip + 3, 34)) +
                            "<row itemID=\"1002345678905\" typeID=\"3467\" quantity=\"1\" "
                            "flag=\"5\" singleton=\"1\"><rowset name=\"contents\" /></row>") +
                    Row(kShip + 6, 60003760, 34, "7", 4)),
              7);
    EXPECT_EQ(StoredRows(), 4);
    EXPECT_EQ(StoredRows("WHERE itemID IN (1002345678903, 1002345678904)"), 0);
    EXPECT_EQ(Stored(kShip + 4).itemIDParent, kShip); // with an empty contents list
    EXPECT_EQ(Stored(kShip + 6).quantity, 7);
    auto errors = Messages(logevent::ApplicationError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("cEVEAssets:ParseXMLRow->6, "));
    EXPECT_THAT(errors[0], HasSubstr(", 1002345678901")); // the container it sat in
}

TEST_F(AssetsTest, OneOwnersImportNeverChangesAnotherOwnersRows) {
    Parse(Row(kShip, 60003760, 657, "1", 4), beren_);
    // the same itemID in Ilsa's list, then in the corporation's: three owners, three rows
    Parse(Row(kShip, 60003760, 657, "2", 4), ilsa_);
    Parse(Row(kShip, 60003760, 657, "3", 4), ilsa_, 2);
    EXPECT_EQ(StoredRows(), 3);
    const auto quantity = [&](const std::string& owner) {
        return QueryLong("SELECT quantity FROM qbnav_tAssets WHERE itemID = " +
                         std::to_string(kShip) + " AND " + owner + ";");
    };
    EXPECT_EQ(quantity("characterID = 91830002 AND CharOrCorp = 1"), 1);
    EXPECT_EQ(quantity("characterID = 91830001 AND CharOrCorp = 1"), 2);
    EXPECT_EQ(quantity("CharOrCorp = 2"), 3);
    // the corporation's row is the corporation's, whichever member brings the list
    Parse(Row(kShip, 60003760, 657, "4", 4), beren_, 2);
    EXPECT_EQ(StoredRows(), 3);
    EXPECT_EQ(quantity("CharOrCorp = 2"), 4);
    // an item listed twice in one list is one row of that owner
    Parse(Row(kShip + 1, 60003760, 34, "5", 4) + Row(kShip + 1, 60003760, 34, "6", 4), ilsa_);
    EXPECT_EQ(StoredRows("WHERE itemID = " + std::to_string(kShip + 1)), 1);
    // also for an owner that had no rows before the list: the later row wins
    ASSERT_TRUE(assets_.DeleteEVEAssetsForCharID(ilsa_.EVEuserID(), ilsa_.EVEcharID()));
    Parse(Row(kShip + 2, 60003760, 34, "7", 4) + Row(kShip + 2, 60003760, 34, "8", 4), ilsa_);
    EXPECT_EQ(StoredRows("WHERE itemID = " + std::to_string(kShip + 2)), 1);
    EXPECT_EQ(Stored(kShip + 2).quantity, 8);
}

TEST_F(AssetsTest, AnItemTheDatabaseRefusesFailsTheImportAndTheLogNamesIt) {
    // forty new items of an owner without rows, the refused one early or late in
    // the list; without tracing the rows go in by many at once, with it one by one
    std::string rows;
    for (int i = 0; i < 40; ++i)
        rows += Row(kShip + i, 60003760, 34, "1", 4);
    const int traceLevel = Log().TraceLevel();
    for (const int level : {0, traceLevel}) {
        Log().SetTraceLevel(level);
        for (const int64_t refused : {kShip + 5, kShip + 36}) {
            SCOPED_TRACE(std::to_string(level) + ", " + std::to_string(refused));
            RefuseInserts(Con(), "refuse_item", "qbnav_tAssets",
                          "NEW.itemID = " + std::to_string(refused));
            const size_t before = Messages(logevent::ApplicationError).size();
            Parse(rows);
            EXPECT_EQ(StoredRows(), 0);
            auto errors = Messages(logevent::ApplicationError);
            errors.erase(errors.begin(), errors.begin() + static_cast<long>(before));
            ASSERT_EQ(errors.size(), 3u);
            // the save of that item, its statement (one row's), then the import
            EXPECT_THAT(errors[0], HasSubstr("cEVEAsset:Save->"));
            EXPECT_THAT(errors[0], HasSubstr("refused"));
            EXPECT_THAT(errors[1], HasSubstr("INSERT INTO qbnav_tAssets"));
            EXPECT_THAT(errors[1], Not(HasSubstr("), (")));
            EXPECT_THAT(errors[2],
                        HasSubstr("Item " + std::to_string(refused) + " could not be stored"));
            AllowInserts(Con(), "refuse_item", "qbnav_tAssets");
        }
        // without the refusal every item is stored, the later of two rows of an item updating it
        Parse(rows + Row(kShip + 3, 60003760, 34, "9", 4));
        EXPECT_EQ(StoredRows(), 40);
        EXPECT_EQ(Stored(kShip + 3).quantity, 9);
        EXPECT_EQ(Stored(kShip + 39).quantity, 1);
        ASSERT_TRUE(assets_.DeleteEVEAssetsForCharID(ilsa_.EVEuserID(), ilsa_.EVEcharID()));
    }
    Log().SetTraceLevel(traceLevel);
}

TEST(ItemIDSetTest, KeepsEveryIdThroughItsGrowthAndNoOther) {
    // ids in a run, ids a power of two apart (one hash slot apart at most), negative ones
    ItemIDSet set;
    std::vector<int64_t> ids;
    for (int64_t i = 0; i < 3000; ++i)
        ids.insert(ids.end(), {kShip + i, (i + 1) << 20, -(i + 1)});
    for (int64_t id : ids)
        EXPECT_TRUE(set.Insert(id)) << id;
    EXPECT_FALSE(set.Insert(kShip + 7));
    EXPECT_FALSE(set.Insert(0));
    EXPECT_EQ(set.Size(), ids.size());
    for (int64_t id : ids)
        EXPECT_TRUE(set.Contains(id)) << id;
    for (int64_t id : {int64_t{0}, kShip - 1, kShip + 3000, int64_t{3001} << 20, int64_t{-3001}})
        EXPECT_FALSE(set.Contains(id)) << id;
}

TEST_F(AssetsTest, EveryNewItemTypeGetsPlaceholderValuesOnce) {
    Con().Execute("INSERT INTO qbnav_tItemValue (typeID, ItemValue, ValueSource, ValueType, "
                  "ValueDateTime, UserSet) VALUES (34, 5.5, 1, 3, '2011-01-01 00:00:00', 0);");
    Parse(Row(kShip, 60003760, 657, "1", 4, Item(kShip + 1, 34) + Item(kShip + 2, 657)));
    EXPECT_EQ(QueryLong("SELECT COUNT(*) FROM qbnav_tItemValue WHERE typeID = 657 AND "
                        "UserSet = 1 AND ItemValue = 0 AND ValueSource IN (0, 1);"),
              12);
    EXPECT_EQ(QueryLong("SELECT COUNT(*) FROM qbnav_tItemValue WHERE typeID = 34;"), 1);
}

TEST_F(AssetsTest, WhatIsNoAssetListImportsNothing) {
    EXPECT_EQ(
        assets_.ParseXML("<eveapi><result><rowset name=\"assets\"><row itemID=", 1, key_, ilsa_),
        0);
    EXPECT_EQ(assets_.ParseXML(ApiDocument("<paidUntil>2012-01-01</paidUntil>"), 1, key_, ilsa_),
              0);
    EXPECT_EQ(Parse(""), 0);
    EXPECT_EQ(StoredRows(), 0);
}

TEST_F(AssetsTest, ACountOfAnEarlierListIsNoAnswerForADocumentWithoutRowset) {
    EXPECT_EQ(Parse(Row(9001, 60003760, 34, "1", 4) + Row(9002, 60003760, 34, "1", 4)), 2);
    EXPECT_EQ(assets_.ParseXML(ApiDocument("<paidUntil>2012-01-01</paidUntil>"), 1, key_, ilsa_),
              0);
    EXPECT_EQ(assets_.ParseXML("<eveapi><result><rowset>", 1, key_, ilsa_), 0);
    EXPECT_EQ(StoredRows(), 2);
}

TEST_F(AssetsTest, TheHundredthNodeIsCountedBeforeAPauseEndsTheWalk) {
    // one container: no top-level row ends between the counts 99 and 100
    std::string cargo;
    for (int64_t id = 1; id <= 150; ++id)
        cargo += Item(kShip + id, 34);
    std::vector<int32_t> counts;
    RecordingProgress progress;
    progress.onCount = [&](int32_t eType, int32_t lValue) {
        if (eType != 1) return;
        counts.push_back(lValue);
        if (lValue == 99) run_.Command = RunCommand::Pause;
    };
    assets_.SetProgress(&progress);
    Parse(Row(kShip, 60003760, 657, "1", 4, cargo));
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 100);
    EXPECT_EQ(StoredRows(), 0);
}

TEST_F(AssetsTest, RealLocationFromLocationIDPlacesOneAsset) {
    const struct {
        int64_t location;
        int32_t station, system, region; // before: 0, 0, 0
    } cases[] = {
        {66003761, 60003760, 30000142, 10000002},
        {67000318, 61000318, 30004710, 10000060},
        {60003760, 60003760, 30000142, 10000002},
        {40009081, 0, 30000142, 10000002},
        {60099999, 0, 0, 0}, // a station the table lacks
        {30099999, 0, 0, 0}, // a place the static data lacks
    };
    for (const auto& c : cases) {
        cEVEAsset asset(Con());
        assets_.RealLocationFromLocationID(c.location, asset);
        EXPECT_EQ(asset.stationID, c.station) << c.location;
        EXPECT_EQ(asset.solarSystemID, c.system) << c.location;
        EXPECT_EQ(asset.regionID, c.region) << c.location;
    }
    // location 0 (inside another item) keeps where the asset is
    cEVEAsset inside(Con());
    inside.stationID = 60003760;
    inside.solarSystemID = 30000142;
    inside.regionID = 10000002;
    assets_.RealLocationFromLocationID(0, inside);
    EXPECT_EQ(inside.stationID, 60003760);
    EXPECT_EQ(inside.regionID, 10000002);
    // a failing lookup is logged and leaves the asset as it was
    Con().Execute("ALTER TABLE mapDenormalize RENAME TO mapDenormalizeGone;");
    assets_.RealLocationFromLocationID(30000142, inside);
    EXPECT_EQ(inside.stationID, 60003760);
    EXPECT_EQ(inside.solarSystemID, 30000142);
    const auto errors = Messages(logevent::ApplicationError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("cEVEAssets:RealLocationFromLocationID->"));
    EXPECT_THAT(errors[0], HasSubstr(", 30000142"));
    EXPECT_EQ(Traced("cEVEAssets:RealLocationFromLocationID->"), 8);
}

// An item inside a container inside a container ... levels deep.
std::string Nested(int levels) {
    std::string rows = Row(kShip, 60003760, 657, "1", 4);
    for (int level = 0; level < levels; ++level)
        rows = Row(kShip + 1 + level, -1, 3467, "1", 5, rows);
    return rows;
}

TEST_F(AssetsTest, TenThousandLevelsOfNestingAreAFailureOfTheImport) {
    const docimport::Outcome outcome =
        assets_.ParseText(RowsetDocument("assets", Nested(10000)), 1, key_, ilsa_);
    EXPECT_EQ(outcome.failedRows, 1);
    EXPECT_THAT(Messages(logevent::ApplicationError).back(), HasSubstr("Rows nested too deeply"));
}

class AssetsDownloadTest : public AssetsTest {
protected:
    explicit AssetsDownloadTest(const std::string& faults = "") : AssetsTest(true, faults) {}

    // The personal asset list the sandbox answers for Ilsa.
    void ServeList(const std::string& content) {
        std::ofstream(sandboxRoot_ / "char" / "AssetList.char91830001.xml") << content;
    }
    bool Download() {
        return cEVEAssets(Con(), TestApi(BaseURL())).GetAssetListCharXML(&key_, ilsa_);
    }
    // Ilsa's rows of an earlier import, and a row of Beren's that no import of hers touches.
    void PreviousRows() {
        Parse(Row(555, 60003760, 34, "1", 4) + Row(556, 60003760, 34, "2", 4), ilsa_);
        Parse(Row(557, 60003760, 34, "3", 4), beren_);
    }
    long IlsasRows() { return StoredRows("WHERE characterID = 91830001 AND CharOrCorp = 1"); }
    bool CopyExpired() {
        return QueryLong("SELECT COUNT(*) FROM qbnav_tXMLCache WHERE URL LIKE '%AssetList%' "
                         "AND DateCachedUntil <= '" +
                         platform::Now().Format() + "';") == 1;
    }
};

TEST_F(AssetsDownloadTest, ANewDocumentReplacesTheOwnersRowsAndAValidCopyImportsNothing) {
    PreviousRows();
    EXPECT_TRUE(Download());
    EXPECT_EQ(IlsasRows(), 10);
    EXPECT_EQ(StoredRows("WHERE itemID IN (555, 556)"), 0);
    EXPECT_EQ(Stored(557).quantity, 3);
    EXPECT_EQ(Stored(1002345678930).solarSystemID, 30000142);     // the ship in space
    EXPECT_EQ(Stored(1002345678905).itemIDParent, 1002345678904); // in a container in the cargo
    EXPECT_EQ(Stored(1002345678905).stationID, 60003760);

    Con().Execute("DELETE FROM qbnav_tAssets WHERE itemID = 1002345678920;");
    EXPECT_TRUE(Download());
    EXPECT_EQ(SandboxRequests("/char/AssetList.xml.aspx"), 1);
    EXPECT_EQ(IlsasRows(), 9);
}

TEST_F(AssetsDownloadTest, TheDownloadTracesTheImportOfItsDocument) {
    std::vector<int32_t> counts;
    cEVEAssets assets(Con(), TestApi(BaseURL()));
    RecordingProgress progress;
    progress.onCount = [&](int32_t eType, int32_t lValue) {
        if (eType == 1) counts.push_back(lValue);
    };
    assets.SetProgress(&progress);
    ASSERT_TRUE(assets.GetAssetListCharXML(&key_, ilsa_));
    EXPECT_EQ(Traced("cEVEAssets:GetAssetListCharXML->"), 1);
    EXPECT_EQ(Traced("cEVEAssets:ParseXML->"), 1);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(Traced("cEVEAssets:ParseXMLRow->"), counts.back()); // one for each node
    EXPECT_GE(Traced("cEVEAssets:RealLocationFromLocationID->"), IlsasRows());
}

TEST_F(AssetsDownloadTest, ADocumentWithoutRowsetKeepsTheRowsAndTheNextUpdateImportsIt) {
    PreviousRows();
    ServeList("<paidUntil>2012-01-01</paidUntil>");
    EXPECT_FALSE(Download());
    EXPECT_EQ(IlsasRows(), 2);
    EXPECT_TRUE(CopyExpired());

    // an empty list is a real answer: the character has no assets now
    ServeList("<rowset name=\"assets\" key=\"itemID\" columns=\"itemID\" />");
    EXPECT_TRUE(Download());
    EXPECT_EQ(SandboxRequests("/char/AssetList.xml.aspx"), 2);
    EXPECT_EQ(IlsasRows(), 0);
    EXPECT_EQ(StoredRows(), 1);
}

TEST_F(AssetsDownloadTest, APauseInTheMiddleKeepsTheRowsAndTheNextUpdateImportsTheDocument) {
    PreviousRows();
    std::string rows;
    for (int64_t id = 9001; id <= 9030; ++id)
        rows += Row(id, 60003760, 657, "1", 4);
    ServeList("<rowset name=\"assets\">" + rows + "</rowset>");
    const long values = QueryLong("SELECT COUNT(*) FROM qbnav_tItemValue;");
    cEVEAssets assets(Con(), TestApi(BaseURL()));
    RecordingProgress progress;
    progress.onCount = [&](int32_t eType, int32_t lValue) {
        if (eType == 1 && lValue == 10) run_.Command = RunCommand::Pause;
    };
    assets.SetProgress(&progress);
    EXPECT_FALSE(assets.GetAssetListCharXML(&key_, ilsa_));
    EXPECT_EQ(IlsasRows(), 2);
    EXPECT_EQ(QueryLong("SELECT COUNT(*) FROM qbnav_tItemValue;"), values);
    EXPECT_TRUE(CopyExpired());

    run_.Command = RunCommand::Run;
    EXPECT_TRUE(Download());
    EXPECT_EQ(SandboxRequests("/char/AssetList.xml.aspx"), 2);
    EXPECT_EQ(IlsasRows(), 30);
}

TEST_F(AssetsDownloadTest, RowsThatCannotBeStoredFailTheDownloadAndNeverPassSilently) {
    // (the sandbox indents its answers, so that deeper nesting makes answers of gigabytes)
    const std::string deep = Nested(300);
    const struct {
        const char* what;
        std::string rows;
        long ilsasRows; // after the download
        const char* logged;
    } cases[] = {
        // no row could be stored: Ilsa keeps her rows
        {"its only row too large", Row(9001, 60003760, 34, "99999999999", 4), 2,
         "row skipped: <row itemID=\"9001\""},
        // the rows that could be stored replace hers
        {"one row of two too large",
         Row(9001, 60003760, 34, "99999999999", 4) + Row(9002, 60003760, 34, "5", 4), 1,
         "row skipped: <row itemID=\"9001\""},
        {"300 levels of nesting", deep, 32, "Rows nested too deeply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Con().Execute("DELETE FROM qbnav_tAssets;");
        Con().Execute("DELETE FROM qbnav_tXMLCache;");
        PreviousRows();
        ServeList("<rowset name=\"assets\">" + c.rows + "</rowset>");
        const size_t logged = Messages(logevent::ApplicationError).size();
        EXPECT_FALSE(Download());
        EXPECT_EQ(IlsasRows(), c.ilsasRows);
        const auto errors = Messages(logevent::ApplicationError);
        ASSERT_GT(errors.size(), logged);
        EXPECT_THAT(errors.back(), HasSubstr(c.logged));
        // the list was not imported whole: the next update fetches it again
        EXPECT_TRUE(CopyExpired());
    }
}

class AssetsTruncatedTest : public AssetsDownloadTest {
protected:
    AssetsTruncatedTest() : AssetsDownloadTest("/char/AssetList.xml.aspx truncate first 1\n") {}
};

TEST_F(AssetsTruncatedTest, ATruncatedAnswerKeepsTheRowsAndTheNextUpdateImportsIt) {
    PreviousRows();
    EXPECT_FALSE(Download());
    EXPECT_EQ(IlsasRows(), 2);
    EXPECT_TRUE(Download());
    EXPECT_EQ(IlsasRows(), 10);
}

TEST_F(AssetsDownloadTest, CorporationAssetsAreStoredUnderTheCorporation) {
    PreviousRows();
    // the corporation's rows of a member on another account: one set per corporation
    Con().Execute("INSERT INTO qbnav_tAssets (itemID, EVEUserID, characterID, corpID, CharOrCorp) "
                  "VALUES (1002345689999, 7654321, 91830099, 98123456, 2);");
    EXPECT_TRUE(cEVEAssets(Con(), TestApi(BaseURL())).GetAssetListCorpXML(&key_, ilsa_));
    EXPECT_EQ(StoredRows("WHERE CharOrCorp = 2 AND corpID = 98123456 AND EVEUserID = 1234567"), 4);
    EXPECT_EQ(StoredRows("WHERE CharOrCorp = 2"), 4);
    EXPECT_EQ(Stored(1002345680004).stationID, 60003760);
    EXPECT_EQ(Stored(1002345680004).corpName, "Tarn Mercantile Exchange");
    EXPECT_EQ(IlsasRows(), 2);
    EXPECT_THROW(cEVEAssets(Con(), TestApi(BaseURL())).GetAssetListCorpXML(nullptr, ilsa_),
                 RuntimeError);
}

} // namespace
