/*
 * Checks how the list of outposts is imported into staStations, from the XML text to the stored
 * row. cEVEOutposts::ParseXML walks the rows and saves each one by insert or update, while
 * GetOutpostsXML first obtains the document from a stored copy or by download. The fixture seeds
 * two solar systems, from which the region of an outpost is found, and reads stations back for
 * comparison. Other cases cover log entries, an exit during the walk and a save that the database
 * refuses.
 */
#include "RefDataTest.h"

#include "accounts/cEVEOutpost.h"
#include "accounts/cEVEOutposts.h"
#include "shell/cAppLog.h"
#include "staticdata/cEVEStationUtil.h"
#include "support/RefuseRows.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Station() fills this by position, so the field order must match its list of columns. Neighbours
// of the same type could be swapped without a compile error.
struct StationRow {
    long stationID, stationTypeID, solarSystemID, corporationID, regionID;
    std::string stationName;
    double security, dockingCostPerVolume, maxShipVolumeDockable, officeRentalCost,
        reprocessingEfficiency, reprocessingStationsTake;
    long reprocessingHangarFlag;
};

// The last three numbers are type, system and corporation, in that order. The name is not escaped,
// so it must hold no XML special characters.
std::string Row(long stationID, const std::string& name, long typeID, long systemID, long corpID) {
    return "<row stationID=\"" + std::to_string(stationID) + "\" stationName=\"" + name +
           "\" stationTypeID=\"" + std::to_string(typeID) + "\" solarSystemID=\"" +
           std::to_string(systemID) + "\" corporationID=\"" + std::to_string(corpID) +
           "\" corporationName=\"Tarn Mercantile Exchange\" />";
}

class OutpostsTest : public RefDataTest {
protected:
    // Only the derived download fixture asks for the sandbox. The tests here pass their documents
    // directly or plant a stored copy.
    explicit OutpostsTest(bool withSandbox = false) : RefDataTest(withSandbox) {
        // two solar systems of the static data; 30099999 is not among them
        Con().Execute("INSERT INTO mapSolarSystems (regionID, solarSystemID, solarSystemName) "
                      "VALUES (10000060, 30004710, '9-VO0Q');");
        Con().Execute("INSERT INTO mapSolarSystems (regionID, solarSystemID, solarSystemName) "
                      "VALUES (10000002, 30000142, 'Jita');");
    }
    std::string Doc(const std::string& rows) { return RowsetDocument("outposts", rows); }

    StationRow Station(long stationID) {
        auto rs = Con().OpenRecordset(
            "SELECT * FROM staStations WHERE stationID = " + std::to_string(stationID) + ";");
        // ASSERT macros cannot be used in a function that returns a value, so this check is not
        // fatal. A missing station is reported and then yields a row of zeros and an empty name.
        EXPECT_FALSE(rs->IsEOF()) << stationID;
        if (rs->IsEOF()) return {};
        StationRow s{rs->Field("stationID").ToLong(),
                     rs->Field("stationTypeID").ToLong(),
                     rs->Field("solarSystemID").ToLong(),
                     rs->Field("corporationID").ToLong(),
                     rs->Field("regionID").ToLong(),
                     rs->Field("stationName").ToStringOrEmpty(),
                     rs->Field("security").ToDouble(),
                     rs->Field("dockingCostPerVolume").ToDouble(),
                     rs->Field("maxShipVolumeDockable").ToDouble(),
                     rs->Field("officeRentalCost").ToDouble(),
                     rs->Field("reprocessingEfficiency").ToDouble(),
                     rs->Field("reprocessingStationsTake").ToDouble(),
                     rs->Field("reprocessingHangarFlag").ToLong()};
        rs->Close();
        return s;
    }
    long StoredStations() { return QueryLong("SELECT COUNT(*) FROM staStations;"); }

    cEVEOutposts outposts_{Con(), BaseURL()};
};

// These values are not in the list; the save statements carry them as constants. Only the
// station's take differs, 0.005 after an insert and 0.05 after an update, so it also tells which
// of the two ran.
void ExpectOutpostValues(const StationRow& s, double stationsTake) {
    EXPECT_EQ(s.security, 500);
    EXPECT_EQ(s.dockingCostPerVolume, 0);
    EXPECT_EQ(s.maxShipVolumeDockable, 50000000);
    EXPECT_EQ(s.officeRentalCost, 10000);
    EXPECT_EQ(s.reprocessingEfficiency, 0.5);
    EXPECT_EQ(s.reprocessingStationsTake, stationsTake);
    EXPECT_EQ(s.reprocessingHangarFlag, 4);
}

TEST_F(OutpostsTest, ANewOutpostIsInsertedAndTheNextImportUpdatesIt) {
    const std::string doc =
        Doc(Row(61000318, "9-VO0Q IV - Northern Relay", 12242, 30004710, 98200077));
    ASSERT_EQ(outposts_.ParseXML(doc), 1);
    StationRow s = Station(61000318);
    EXPECT_EQ(s.stationName, "9-VO0Q IV - Northern Relay");
    EXPECT_EQ(s.stationTypeID, 12242);
    EXPECT_EQ(s.solarSystemID, 30004710);
    EXPECT_EQ(s.corporationID, 98200077);
    EXPECT_EQ(s.regionID, 10000060);
    ExpectOutpostValues(s, 0.005);

    // The station id is now stored, so the same document takes the update path and adds no second
    // row.
    ASSERT_EQ(outposts_.ParseXML(doc), 1);
    ExpectOutpostValues(Station(61000318), 0.05);
    EXPECT_EQ(StoredStations(), 1);

    const std::string insert =
        "INSERT INTO staStations (stationID, stationName, stationTypeID, solarSystemID, "
        "corporationID, regionID, security, dockingCostPerVolume, maxShipVolumeDockable, "
        "officeRentalCost, reprocessingEfficiency, reprocessingStationsTake, "
        "reprocessingHangarFlag) VALUES (?, ?, ?, ?, ?, ?, 500, 0, 50000000, 10000, 0.5, 0.005, "
        "4);";
    // One insert logs two entries, the statement and then the statement with the new id. The exact
    // match also shows that the second import inserted nothing. The logged text keeps its
    // placeholders instead of the bound values.
    EXPECT_THAT(Messages(logevent::DBNewRecord), ElementsAre(insert, insert + " ID: 61000318"));
    EXPECT_THAT(Messages(logevent::DBUpdateRecord),
                ElementsAre("UPDATE staStations SET stationID = ?, stationName = ?, "
                            "stationTypeID = ?, solarsystemID = ?, corporationID = ?, "
                            "regionID = ?, security = 500, dockingCostPerVolume = 0, "
                            "maxShipVolumeDockable = 50000000, officeRentalCost = 10000, "
                            "reprocessingEfficiency = 0.5, reprocessingStationsTake = 0.05, "
                            "reprocessingHangarFlag = 4 WHERE stationID = ?;"));
}

TEST_F(OutpostsTest, AStaticStationWithTheSameIDIsOverwritten) {
    // Apart from the hangar flag, the constants seeded here differ from those an import writes.
    // Column x is not in the list; its 1.5 is checked as 15 because QueryLong returns a whole
    // number.
    Con().Execute("INSERT INTO staStations (stationID, stationName, stationTypeID, "
                  "solarSystemID, corporationID, regionID, security, dockingCostPerVolume, "
                  "maxShipVolumeDockable, officeRentalCost, reprocessingEfficiency, "
                  "reprocessingStationsTake, reprocessingHangarFlag, x) VALUES (60003760, "
                  "'Jita IV - Moon 4 - Caldari Navy Assembly Plant', 1529, 30000142, 1000035, "
                  "10000002, 0.946, 0.01, 1000000, 4500, 0.7, 0.02, 4, 1.5);");
    // The row exists before the first import, so this is an update and the take becomes 0.05, not
    // 0.005.
    outposts_.ParseXML(Doc(Row(60003760, "Jita IV - Renamed", 21644, 30000142, 98123456)));

    StationRow s = Station(60003760);
    EXPECT_EQ(s.stationName, "Jita IV - Renamed");
    EXPECT_EQ(s.stationTypeID, 21644);
    EXPECT_EQ(s.corporationID, 98123456);
    EXPECT_EQ(s.regionID, 10000002);
    ExpectOutpostValues(s, 0.05);
    // columns the list does not give keep their values
    EXPECT_EQ(QueryLong("SELECT x * 10 FROM staStations WHERE stationID = 60003760;"), 15);
}

TEST_F(OutpostsTest, AnOutpostInAnUnknownSystemGetsRegionMinusOneAndResolvesLikeAnyStation) {
    EXPECT_EQ(outposts_.ParseXML(
                  Doc(Row(61000042, "Q-02UL V - Tarn Freeport", 21644, 30000142, 98123456) +
                      Row(61000901, "Unknown System VII - Far Dock", 12294, 30099999, 98200077))),
              2);
    // The region is looked up by solar system. System 30099999 is not stored, so the outpost is
    // kept with region -1 instead of being dropped.
    EXPECT_EQ(Station(61000901).regionID, -1);

    cEVEStationUtil stations(Con());
    // The station lookups find imported outposts by id just as they find static stations, and they
    // pass the -1 on unchanged.
    EXPECT_EQ(stations.GetStationNameByID(61000042), "Q-02UL V - Tarn Freeport");
    EXPECT_EQ(stations.GetSolarSystemIDForStationID(61000042), 30000142);
    EXPECT_EQ(stations.GetRegionIDForStationID(61000042), 10000002);
    EXPECT_EQ(stations.GetRegionIDForStationID(61000901), -1);
}

TEST_F(OutpostsTest, TheImportCountsItsRowsAndStopsOnExit) {
    std::string rows;
    for (long id = 61000001; id <= 61000030; ++id)
        rows += Row(id, "Outpost " + std::to_string(id), 21644, 30004710, 98123456);
    // The hook fires while the import is running, first at the 25th row, and raises Exit there.
    // That row is already saved, so the count and the table both stop at 25 and rows 26 to 30 are
    // not handled.
    onPump_ = [&] { run_.Command = RunCommand::Exit; };
    EXPECT_EQ(outposts_.ParseXML(Doc(rows)), 25);
    EXPECT_EQ(StoredStations(), 25);
    EXPECT_EQ(status_.texts.back(), "Processed outpost #25");

    // A document that does not parse and a list without rows both count zero.
    EXPECT_EQ(outposts_.ParseXML("<eveapi>"), 0);
    EXPECT_EQ(outposts_.ParseXML(Doc("")), 0);
}

TEST_F(OutpostsTest, AFailedSaveLogsTheErrorAndTheStatementAndTheWalkGoesOn) {
    // Only the middle row is refused, so the third one shows that the walk continues.
    RefuseInserts(Con(), "refuse_outpost", "staStations", "NEW.stationID = 61000002");
    // The result counts the rows walked, not the rows stored: 3 here, with 2 in the table.
    EXPECT_EQ(outposts_.ParseXML(Doc(Row(61000001, "A", 1, 30004710, 1) +
                                     Row(61000002, "B", 1, 30004710, 1) +
                                     Row(61000003, "C", 1, 30004710, 1))),
              3);
    EXPECT_EQ(StoredStations(), 2);
    auto errors = Messages(logevent::ApplicationError);
    // The refused row gives two entries, first the error and then the statement that failed.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0], HasSubstr("cEVEOutpost:Save->"));
    EXPECT_THAT(errors[1], HasSubstr("INSERT INTO staStations (stationID"));
}

TEST_F(OutpostsTest, GetOutpostsXMLImportsTheValidStoredCopy) {
    // The copy is stored under the address that the import itself asks for, so the list is found
    // without the sandbox, which this fixture does not request.
    StoreValidCopy(outposts_.OutpostsURL(),
                   Doc(Row(61000042, "Q-02UL V - Tarn Freeport", 21644, 30000142, 98123456)), 11);
    outposts_.GetOutpostsXML();
    EXPECT_EQ(Station(61000042).stationName, "Q-02UL V - Tarn Freeport");
    // The take of 0.005 shows that this call inserted the row.
    EXPECT_EQ(Station(61000042).reprocessingStationsTake, 0.005);
}

class OutpostsDownloadTest : public OutpostsTest {
protected:
    // The sandbox must be requested through the constructor, because the base fixture is set up
    // before the test body runs.
    OutpostsDownloadTest() : OutpostsTest(true) {}
};

TEST_F(OutpostsDownloadTest, TheListIsDownloadedAndEachOutpostStored) {
    outposts_.GetOutpostsXML();
    // One request brings the whole list, and its three outposts are all stored.
    EXPECT_EQ(SandboxRequests("/eve/ConquerableStationList.xml.aspx"), 1);
    EXPECT_EQ(StoredStations(), 3);
    EXPECT_EQ(Station(61000318).stationName, "9-VO0Q IV - Northern Relay");
    EXPECT_EQ(Station(61000318).regionID, 10000060);
    // No region is found for this outpost's system, so a downloaded row gets -1 just like one
    // passed in as text.
    EXPECT_EQ(Station(61000901).regionID, -1);
}

} // namespace
