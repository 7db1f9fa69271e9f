/*
 * Checks the lookup classes for types, stations, solar systems and flags against the imported
 * excerpt. The utility classes return single values by ID, while the record classes fill their own
 * fields through Load. Each test states what a found row, an absent row or a failing database
 * gives, and reads the log to tell these apart: an absent row logs no event, a database error
 * does. The fixture's database is private to each test, so dropping tables here does not disturb
 * the others.
 */
#include "StaticDataFixture.h"

#include "staticdata/cEVEFlags.h"
#include "staticdata/cEVEItem.h"
#include "staticdata/cEVEItemUtil.h"
#include "staticdata/cEVESolarSystem.h"
#include "staticdata/cEVEStation.h"
#include "staticdata/cEVEStationUtil.h"

using ::testing::AnyOf;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class LookupTest : public StaticDataTest {
protected:
    void SetUp() override {
        // The mark is set after the import, so that events logged by the import do not count as
        // events of the lookups.
        ImportExcerpt();
        MarkLog();
    }
};

// An absent row is an ordinary answer: an empty name, -1 for an ID, and false from Load.
TEST_F(LookupTest, AMissingTypeGivesNeutralResultsAndLogsNothing) {
    cEVEItemUtil items(con_);
    EXPECT_EQ(items.GetItemNameByID(999999), "");
    EXPECT_EQ(items.GetGroupIDByItemID(999999), -1);
    EXPECT_EQ(items.GetMarketGroupIDByItemID(999999), -1);
    EXPECT_FALSE(items.IsInEVEMarketByItemID(999999));
    cEVEItem item(con_);
    EXPECT_FALSE(item.Load(999999));
    EXPECT_THAT(LoggedEvents(), IsEmpty());
}

TEST_F(LookupTest, TypeDetailsWithAndWithoutMarketGroup) {
    cEVEItemUtil items(con_);
    EXPECT_EQ(items.GetGroupIDByItemID(34), 18);
    EXPECT_EQ(items.GetMarketGroupIDByItemID(34), 1857);
    EXPECT_TRUE(items.IsInEVEMarketByItemID(34));

    // The region type has no market group: 0, not on the market, yet it loads.
    EXPECT_EQ(items.GetMarketGroupIDByItemID(3), 0);
    EXPECT_FALSE(items.IsInEVEMarketByItemID(3));
    cEVEItem item(con_);
    ASSERT_TRUE(item.Load(3));
    EXPECT_EQ(item.typeID, 3);
    EXPECT_EQ(item.groupID, 3);
    EXPECT_EQ(item.marketGroupID, 0);
    EXPECT_EQ(item.typeName, "Region");
    EXPECT_EQ(item.Key(), "ITEM3");
    EXPECT_THAT(LoggedEvents(), IsEmpty());
}

TEST_F(LookupTest, NamesAndDescriptionsComeBackTrimmed) {
    cEVEItemUtil items(con_);
    EXPECT_EQ(items.GetItemNameByID(1230), "Veldspar");
    cEVEItem item(con_);
    // Load(-1) means "use the ID already held", so typeID has to be set before the call.
    item.typeID = 34;
    // The assertion stops the test if nothing was loaded, since the fields below would then mean
    // nothing.
    ASSERT_TRUE(item.Load(-1));
    EXPECT_EQ(item.description, "The main building block in space structures.");
    EXPECT_EQ(item.marketGroupID, 1857);
}

TEST_F(LookupTest, StationsResolveToSystemAndRegion) {
    cEVEStationUtil stations(con_);
    EXPECT_EQ(stations.GetStationNameByID(60003760),
              "Jita IV - Moon 4 - Caldari Navy Assembly Plant");
    EXPECT_EQ(stations.GetSolarSystemIDForStationID(60003760), 30000142);
    EXPECT_EQ(stations.GetRegionIDForStationID(60003760), 10000002);

    // A container's item ID used as a location is no station.
    EXPECT_EQ(stations.GetStationNameByID(1000123456), "");
    EXPECT_EQ(stations.GetSolarSystemIDForStationID(1000123456), -1);
    EXPECT_EQ(stations.GetRegionIDForStationID(1000123456), -1);
    EXPECT_THAT(LoggedEvents(), IsEmpty());

    cEVEStation station(con_);
    station.stationID = 60003760;
    EXPECT_FALSE(station.Load(1000123456));
    EXPECT_EQ(station.stationID, 60003760); // a missing station leaves the held ID
}

// The name is stored with a blank at each end and comes back without them, as names from the
// export do.
TEST_F(LookupTest, AnOutpostResolvesLikeAnyStation) {
    con_.Execute("INSERT INTO staStations (stationID, stationName, stationTypeID, solarSystemID, "
                 "corporationID, regionID, security, dockingCostPerVolume, maxShipVolumeDockable, "
                 "officeRentalCost, reprocessingEfficiency, reprocessingStationsTake, "
                 "reprocessingHangarFlag) VALUES (61000001, ' Q-XYZ VI - Dream Fortress ', 21646, "
                 "30000142, 98000001, 10000002, 500, 0, 50000000, 10000, 0.5, 0.005, 4);");
    cEVEStationUtil stations(con_);
    EXPECT_EQ(stations.GetStationNameByID(61000001), "Q-XYZ VI - Dream Fortress");
    EXPECT_EQ(stations.GetSolarSystemIDForStationID(61000001), 30000142);
    EXPECT_EQ(stations.GetRegionIDForStationID(61000001), 10000002);
}

TEST_F(LookupTest, SolarSystemsAndFlags) {
    cEVESolarSystem system(con_);
    ASSERT_TRUE(system.Load(30000142));
    EXPECT_EQ(system.solarSystemName, "Jita");
    EXPECT_EQ(system.regionID, 10000002);
    // Uses a fresh object, so the values loaded above cannot influence the result.
    EXPECT_FALSE(cEVESolarSystem(con_).Load(30999999));

    cEVEFlags flags(con_);
    EXPECT_EQ(flags.GetFlagName(4), "Hangar");
    EXPECT_EQ(flags.GetFlagName(999), "");
    // The same rule as for types: the held flagID 5 is used because the argument is -1.
    flags.flagID = 5;
    ASSERT_TRUE(flags.Load(-1));
    EXPECT_EQ(flags.flagName, "Cargo");
    EXPECT_EQ(flags.flagText, "Cargo");
    EXPECT_THAT(LoggedEvents(), IsEmpty());
}

// The traces contain the arguments because the fixture opens its log at level 2. The station
// lookup traces Load with -1, which shows that it sets the station ID first and then loads by the
// held value.
TEST_F(LookupTest, EachLookupWritesItsEntryTrace) {
    cEVEItemUtil(con_).GetMarketGroupIDByItemID(34);
    cEVEStationUtil(con_).GetRegionIDForStationID(60003760);
    cEVEFlags(con_).GetFlagName(4);
    const std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("cEVEItemUtil:GetMarketGroupIDByItemID->\r\n34\r\n"));
    EXPECT_THAT(text, HasSubstr("cEVEStationUtil:GetRegionIDForStationID->\r\n60003760\r\n"));
    EXPECT_THAT(text, HasSubstr("cEVEStation:Load->\r\n-1\r\n"));
    EXPECT_THAT(text, HasSubstr("cEVEFlags:Load->\r\n4\r\n"));
}

// A broken database gives the neutral results and a logged run-time error;
// nothing reaches the caller.
TEST_F(LookupTest, DatabaseErrorsAreLoggedNotRaised) {
    con_.Execute("DROP TABLE invTypes;");
    con_.Execute("DROP TABLE staStations;");
    con_.Execute("DROP TABLE mapSolarSystems;");
    con_.Execute("DROP TABLE invFlags;");
    cEVEItemUtil items(con_);
    // A failed read gives 0 here, not the -1 of an absent type, because -1 is set only once a read
    // has found no row.
    EXPECT_EQ(items.GetGroupIDByItemID(34), 0); // nothing read yet
    EXPECT_FALSE(items.IsInEVEMarketByItemID(34));
    EXPECT_EQ(items.GetItemNameByID(34), "");
    cEVEStationUtil stations(con_);
    // The station lookup gives -1 for a failed read as well, so its result alone does not tell an
    // error from an unknown station.
    EXPECT_EQ(stations.GetRegionIDForStationID(60003760), -1);
    EXPECT_FALSE(cEVESolarSystem(con_).Load(30000142));
    EXPECT_EQ(cEVEFlags(con_).GetFlagName(4), "");
    // Each failure is event 1001 followed by the provider's error as a read
    // (104, 105); cEVEItem logs each of its four failed details.
    const auto events = LoggedEvents();
    // Both counts are 9, so each logged failure comes with one provider error. The check below
    // allows no other event numbers.
    EXPECT_EQ(std::count(events.begin(), events.end(), 1001), 9);
    EXPECT_EQ(std::count(events.begin(), events.end(), 104), 9);
    EXPECT_THAT(events, Each(AnyOf(1001, 104, 105)));
    EXPECT_THAT(LogText(), HasSubstr("cEVEStationUtil:GetRegionIDForStationID->"));
    // Load of cEVEStation itself lets the error through. It is the utility class that catches and
    // logs it, so direct callers of Load must be ready for an exception.
    EXPECT_THROW(cEVEStation(con_).Load(60003760), RuntimeError);
}
