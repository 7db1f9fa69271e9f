#include "StaticDataFixture.h"

#include "staticdata/ImportLookups.h"
#include "staticdata/cEVEItemUtil.h"
#include "staticdata/cEVEStationUtil.h"

#include <utility>

using ::testing::IsEmpty;

class ImportLookupsTest : public StaticDataTest {
protected:
    void SetUp() override {
        ImportExcerpt();
        MarkLog();
    }
};

TEST_F(ImportLookupsTest, AnswersAsTheLookupsDoAndReadsEachKnownRowOnce) {
    ImportLookups lookups(con_);
    cEVEStationUtil stations(con_);
    cEVEItemUtil items(con_);
    for (int32_t station : {60003760, 99})
        EXPECT_EQ(lookups.StationPlace(station),
                  std::make_pair(stations.GetSolarSystemIDForStationID(station),
                                 stations.GetRegionIDForStationID(station)))
            << station;
    // with and without a market group, and a type the table lacks
    for (int32_t type : {34, 3, 999999}) {
        EXPECT_EQ(lookups.TypeGroup(type), items.GetGroupIDByItemID(type)) << type;
        EXPECT_EQ(lookups.TypeMarketGroup(type), items.GetMarketGroupIDByItemID(type)) << type;
    }
    EXPECT_THAT(LoggedEvents(), IsEmpty());

    // what was found stays for the import; what was missing is asked again
    con_.Execute("UPDATE staStations SET regionID = 1 WHERE stationID = 60003760;");
    con_.Execute("UPDATE invTypes SET groupID = 1 WHERE typeID = 34;");
    con_.Execute("INSERT INTO staStations (stationID, stationName, solarSystemID, regionID) "
                 "VALUES (99, 'New', 7, 8);");
    EXPECT_EQ(lookups.StationPlace(60003760).second, 10000002);
    EXPECT_EQ(lookups.TypeGroup(34), 18);
    EXPECT_EQ(lookups.StationPlace(99), std::make_pair(7, 8));
    EXPECT_EQ(ImportLookups(con_).TypeGroup(34), 1);
}

TEST_F(ImportLookupsTest, AFailedReadIsAnsweredAndLoggedByTheLookupsEveryTime) {
    con_.Execute("DROP TABLE invTypes;");
    con_.Execute("DROP TABLE staStations;");
    ImportLookups lookups(con_);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(lookups.StationPlace(60003760), std::make_pair(-1, -1));
        EXPECT_EQ(lookups.TypeGroup(34), 0); // the neutral result of a failed read
    }
    const auto events = LoggedEvents();
    // each round: the two station lookups and the group lookup, 1001 each
    EXPECT_EQ(std::count(events.begin(), events.end(), 1001), 6);
}
