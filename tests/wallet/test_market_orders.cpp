// The market order import: the 90-day and state rules, inserts and updates
// of stored orders, corporation orders named after the member list, the
// downloads through the cache, the purges and the queries.
#include "accounts/RefDataTest.h"

#include "platform/Hooks.h"
#include "support/DemoOwner.h"
#include "support/RecordingProgress.h"
#include "support/RefuseRows.h"
#include "support/TestApi.h"
#include "wallet/cEVEMarketOrder.h"
#include "wallet/cEVEMarketOrders.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Feeds the order import with rowset documents built from OrderRow values and checks the rows it
// leaves in qbnav_tMarketOrders. Row() writes one XML row, Parse() hands the document to orders_
// for ilsa_, and Stored() reads an order back by its orderID. Tests fill OrderRow by position, so
// its members cannot be reordered without changing them. The second fixture downloads from the
// sandbox instead, where the cache decides whether a document is imported at all. Tests with fixed
// dates set the platform clock before they parse, because the import's 90-day limit follows it.
struct OrderRow {
    std::string orderID = "3125564018";
    std::string issued; // "yyyy-mm-dd hh:nn:ss"
    int orderState = 0;
    int duration = 90;
    std::string charID = "91830001";
    // Text rather than a number, so that a row can carry a value beyond 32 bits, such as
    // 4294967296 (2 to the power of 32).
    std::string volEntered = "2000000";
    std::string typeID = "34";
};

// Attributes without a member in OrderRow are the same in each row, and tests rely on them:
// accountKey 1001 comes back as WalletID, and station 60003760 leads to the solar system and
// region of the fixture's station row.
std::string Row(const OrderRow& o) {
    return "<row orderID=\"" + o.orderID + "\" charID=\"" + o.charID +
           "\" stationID=\"60003760\" volEntered=\"" + o.volEntered +
           "\" volRemaining=\"1350000\" minVolume=\"1\" orderState=\"" +
           std::to_string(o.orderState) + "\" typeID=\"" + o.typeID +
           "\" range=\"32767\" accountKey=\"1001\" duration=\"" + std::to_string(o.duration) +
           "\" escrow=\"1234.56\" price=\"5.49\" bid=\"1\" issued=\"" + o.issued + "\" />";
}

// The columns of a stored row that the tests compare. The zeros are also what Stored() returns for
// a missing order, so a test goes on with harmless values after the failure is recorded.
struct StoredOrder {
    long id = 0, orderState = 0, characterID = 0, stationID = 0, solarSystemID = 0, regionID = 0,
         groupID = 0, marketGroupID = 0, walletID = 0, bid = 0, charOrCorp = 0;
    std::string orderIDUnique, characterName, issuedStr, validThru, hexID;
    double escrow = 0, price = 0;
};

class MarketOrdersTest : public RefDataTest {
protected:
    // The members below are initialised before this body runs, so orders_ already exists when the
    // static rows are inserted; no import runs before they are there.
    explicit MarketOrdersTest(bool withSandbox = false) : RefDataTest(withSandbox) {
        // Station 60003760 and type 34 match the defaults of Row(). Only character 91830002 is in
        // the member list, which makes any other charID of a corporation order an unknown member.
        Con().ExecuteNative(R"sql(
            INSERT INTO staStations (stationID, stationName, solarSystemID, regionID) VALUES
                (60003760, 'Jita IV - Moon 4 - Caldari Navy Assembly Plant', 30000142, 10000002);
            INSERT INTO invTypes (typeID, groupID, typeName, marketGroupID) VALUES
                (34, 18, 'Tritanium', 1857);
            INSERT INTO qbnav_tCorpMemberList (characterID, characterName, corpID, corpName,
                EVEUserID, EVECharacterID, roles, grantableRoles, DateImported) VALUES
                (91830002, 'Beren Coldwater', 98123456, 'Tarn Mercantile Exchange', 1234567,
                 91830001, 2048, 0, '2012-10-05 15:00:00');
        )sql");
    }

    // Counts back from the platform clock, so after SetClock the result is exact: with 2012-10-05
    // 15:00:00, DaysAgo(1) is "2012-10-04 15:00:00". Fractions of a day are allowed.
    static std::string DaysAgo(double days) { return platform::Now().AddDays(-days).Format(); }
    // Returns the import's own row count, which is not the number of rows stored: rows left out
    // for age or state are counted too. charOrCorp is 1 for personal and 2 for corporation orders.
    int32_t Parse(const std::string& rows, int32_t charOrCorp = 1) {
        return orders_.ParseXML(RowsetDocument("orders", rows), charOrCorp, ilsa_);
    }
    // The condition is appended as it stands and must bring its own WHERE; without one the whole
    // table is counted.
    long StoredRows(const std::string& where = "") {
        return QueryLong("SELECT COUNT(*) FROM qbnav_tMarketOrders " + where + ";");
    }
    StoredOrder Stored(const std::string& orderID) {
        auto rs = Con().OpenRecordset(
            "SELECT * FROM qbnav_tMarketOrders WHERE orderID = " + orderID + ";");
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the next line leaves before a field of a missing row is read.
        EXPECT_FALSE(rs->IsEOF()) << orderID;
        if (rs->IsEOF()) return {};
        StoredOrder o;
        o.id = rs->Field("ID").ToLong();
        o.orderState = rs->Field("orderState").ToLong();
        o.characterID = rs->Field("characterID").ToLong();
        o.stationID = rs->Field("stationID").ToLong();
        o.solarSystemID = rs->Field("solarSystemID").ToLong();
        o.regionID = rs->Field("regionID").ToLong();
        o.groupID = rs->Field("groupID").ToLong();
        o.marketGroupID = rs->Field("marketGroupID").ToLong();
        o.walletID = rs->Field("WalletID").ToLong();
        o.bid = rs->Field("bid").ToLong();
        o.charOrCorp = rs->Field("CharOrCorp").ToLong();
        o.orderIDUnique = rs->Field("orderIDUnique").ToStringOrEmpty();
        o.characterName = rs->Field("characterName").ToStringOrEmpty();
        o.issuedStr = rs->Field("issuedStr").ToStringOrEmpty();
        // Read as a date and formatted here, unlike issuedStr, which is stored as text; a test can
        // then compare both as strings.
        o.validThru = rs->Field("DateValidThru").ToDate().Format();
        o.hexID = rs->Field("HexID").ToStringOrEmpty();
        o.escrow = rs->Field("escrow").ToDouble();
        o.price = rs->Field("price").ToDouble();
        rs->Close();
        return o;
    }

    // Declaration order matters from here on only in that the base class must have its connection
    // ready: all three are built over Con().
    cEVEChar ilsa_ = DemoCharacter(Con(), 91830001);
    cEVEAPIKey key_ = DemoKey(Con());
    cEVEMarketOrders orders_{Con(), TestApi(BaseURL()), false};
};

TEST_F(MarketOrdersTest, OrdersOfTheLastNinetyDaysBelowStateFourAreStoredAndAllAreCounted) {
    // a fixed clock, so that the issued texts and the cut-off agree to the second
    const DateTime now = DateTime::FromParts(2012, 10, 5, 15, 0, 0);
    platform::SetClock([now] { return now; });
    std::vector<int32_t> counts;
    RecordingProgress progress;
    // Type 1 carries the running row number. The list 1 to 5 expected below shows that it also
    // advances for the three rows that are not stored.
    progress.onCount = [&](int32_t eType, int32_t lValue) {
        if (eType == 1) counts.push_back(lValue);
    };
    orders_.SetProgress(&progress);
    // Order 1001 was issued 91 days ago for 90 days, so it was valid until yesterday and is still
    // left out: the limit goes by the issue date. 1003 and 1004 fail on states 4 and 5, while 1005
    // with state 3 is kept.
    EXPECT_EQ(Parse(Row({"1001", DaysAgo(91)}) + Row({"1002", DaysAgo(89), 0, 30}) +
                    Row({"1003", DaysAgo(1), 4}) + Row({"1004", DaysAgo(1), 5}) +
                    Row({"1005", DaysAgo(1), 3, 0})),
              5);
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // 1002 and 1005 remain. 1002 ran out long ago, which does not keep it from being stored.
    EXPECT_EQ(StoredRows(), 2);
    EXPECT_EQ(StoredRows("WHERE orderID IN (1001, 1003, 1004)"), 0);

    const StoredOrder o = Stored("1002");
    // 89 days before 2012-10-05 is 2012-07-08; the 30 days of duration then give the validity
    // 2012-08-07.
    EXPECT_EQ(o.issuedStr, "2012-07-08 15:00:00");
    // The key is the issue time as 14 digits followed by the orderID: 20120708150000 and 1002.
    EXPECT_EQ(o.orderIDUnique, "201207081500001002");
    EXPECT_EQ(o.validThru, "2012-08-07 15:00:00");
    EXPECT_EQ(o.characterID, 91830001);
    EXPECT_EQ(o.characterName, "Ilsa Tarn");
    EXPECT_EQ(o.hexID, "12D68757936F1");
    EXPECT_EQ(o.charOrCorp, 1);
    // The XML row names only the station and the type. System, region, group and market group are
    // looked up in the static tables during the import.
    EXPECT_EQ(o.solarSystemID, 30000142);
    EXPECT_EQ(o.regionID, 10000002);
    EXPECT_EQ(o.groupID, 18);
    EXPECT_EQ(o.marketGroupID, 1857);
    EXPECT_EQ(o.walletID, 1001);
    EXPECT_EQ(o.bid, 1);
    EXPECT_EQ(o.escrow, 1234.56);
    EXPECT_EQ(o.price, 5.49);
    // duration 0: valid only until it was issued
    EXPECT_EQ(Stored("1005").validThru, "2012-10-04 15:00:00");

    // an item type the static data lacks, after one it has: no group of the other
    Parse(Row({"1006", DaysAgo(1), 0, 90, "91830001", "10", "999"}) +
          Row({"1007", DaysAgo(1), 0, 90, "91830001", "10", "999"}));
    EXPECT_EQ(Stored("1006").groupID, 0);
    EXPECT_EQ(Stored("1006").marketGroupID, 0);
    // Two rows carry type 999 but exactly one message is expected, so a missing type is told once
    // per import.
    EXPECT_THAT(Messages(logevent::InfoMsg),
                ElementsAre(HasSubstr("item type 999 is not in the static data")));
}

TEST_F(MarketOrdersTest, AStoredOrderIsUpdatedAndAChangedStateIsReported) {
    const std::string issued = DaysAgo(3);
    Parse(Row({"3125564018", issued}));
    // The row ID is kept to tell an update from a delete and a new insert, which would give the
    // order another ID.
    const long id = Stored("3125564018").id;

    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> changes;
    orders_.OrderChanged = [&](int32_t flag, cEVEMarketOrder& mo, int32_t now, int32_t before) {
        // mo.ID is compared with the ID read before, so the order handed to the callback must
        // already carry the ID of its stored row.
        changes.emplace_back(flag, mo.ID, now, before);
    };
    Parse(Row({"3125564018", issued, 2}));
    // The last two values are the new state 2 and the stored state 0, in that order. The first
    // import of the order raised nothing that could be seen here, as the callback was set after
    // it.
    EXPECT_THAT(changes, ElementsAre(std::make_tuple(1, id, 2, 0)));
    EXPECT_EQ(StoredRows(), 1);
    EXPECT_EQ(Stored("3125564018").orderState, 2);

    // the same state again raises nothing; a new issued time (the order was
    // modified) updates the row found by its orderID
    changes.clear();
    const std::string later = DaysAgo(1);
    // The new issue time gives another orderIDUnique, so a search by that key would miss the row
    // and a second one would be stored. The state stays 2.
    Parse(Row({"3125564018", later, 2, 14}));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(StoredRows(), 1);
    const StoredOrder o = Stored("3125564018");
    EXPECT_EQ(o.id, id);
    EXPECT_EQ(o.issuedStr, later);
    // The first 14 characters are the time stamp and the rest is the orderID, so both checks
    // together show that the key was rebuilt from the new issue time.
    EXPECT_EQ(o.orderIDUnique.substr(14), "3125564018");
    EXPECT_EQ(o.orderIDUnique.substr(0, 14), DateTime::Parse(later).TimeStamp());
}

// Another instance stores the same new order (from the corporation's list)
// while this import runs: the server lets this import's insert wait for the
// other transaction and then refuses it, the file lets the whole import wait.
// Either way the order ends as one row, updated as if the existence test had
// found it, and nothing is logged as failed.
TEST_F(MarketOrdersTest, AnOrderAnotherWriterStoresDuringTheImportIsUpdatedNotStoredTwice) {
    const std::string issued = DaysAgo(1);
    db::Connection other;
    other.Open(app_->ConnectionString());
    // The row stays uncommitted until the thread below ends the transaction. Until then the
    // import's connection cannot see it, yet its insert of the same order collides with it.
    other.BeginTrans();
    other.Execute("INSERT INTO qbnav_tMarketOrders (orderID, orderState, characterName, "
                  "CharOrCorp) VALUES (1002, 0, 'Beren Coldwater', 2);");
    // The commit needs a thread of its own because Parse() blocks on this transaction. The thread
    // uses the connection "other" alone until join(), and the main thread must leave it untouched
    // that long.
    std::thread commit([&] {
        if (other.GetEngine() == db::Engine::PostgreSQL) {
            // until the import's insert of 1002 waits for this transaction
            for (int i = 0; i < 500 && QueryLong(other, "SELECT COUNT(*) FROM pg_locks WHERE "
                                                        "NOT granted;") == 0;
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            // There is no lock table to ask here, so a fixed pause gives the import time to start
            // and wait. On PostgreSQL the loop above ends after at most 500 times 10 ms, about 5
            // seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        other.CommitTrans();
    });
    std::vector<std::tuple<int32_t, int32_t, int32_t>> changes;
    orders_.OrderChanged = [&](int32_t, cEVEMarketOrder& mo, int32_t now, int32_t before) {
        changes.emplace_back(mo.ID, now, before);
    };
    const int32_t rows =
        Parse(Row({"1001", issued}) + Row({"1002", issued, 2}) + Row({"1003", issued}));
    commit.join();
    // All three rows are counted: the refused insert of 1002 does not end the import, and 1003
    // after it is still stored.
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(StoredRows(), 3);
    EXPECT_EQ(StoredRows("WHERE orderID = 1002"), 1);
    const StoredOrder o = Stored("1002");
    EXPECT_EQ(o.orderState, 2);
    // The other writer stored Beren Coldwater and CharOrCorp 2; the update replaces both with the
    // values of this import.
    EXPECT_EQ(o.characterName, "Ilsa Tarn");
    EXPECT_EQ(o.charOrCorp, 1);
    EXPECT_EQ(o.issuedStr, issued);
    // The state before is the 0 of the other writer's row, which this import can only know by
    // reading that row after the collision.
    EXPECT_THAT(changes, ElementsAre(std::make_tuple(o.id, 2, 0)));
    EXPECT_TRUE(Messages(logevent::ApplicationError).empty());
}

TEST_F(MarketOrdersTest, WithActiveOnlyOnlyOpenOrdersAreSelected) {
    // A second importer over the same connection; orders_ of the fixture is built with false and
    // would store states 1 to 3 as well.
    cEVEMarketOrders activeOnly(Con(), TestApi(BaseURL()), true);
    const std::string doc =
        RowsetDocument("orders", Row({"1001", DaysAgo(1), 1}) + Row({"1002", DaysAgo(1), 2}));
    // States 1 and 2 are both left out, and here the result is 0: with this flag a row that is not
    // open is not even counted, unlike a row refused for its age.
    EXPECT_EQ(activeOnly.ParseXML(doc, 1, ilsa_), 0);
    EXPECT_EQ(activeOnly.ParseXML(RowsetDocument("orders", Row({"1003", DaysAgo(1), 1}) +
                                                               Row({"1004", DaysAgo(1), 0})),
                                  1, ilsa_),
              1);
    EXPECT_EQ(StoredRows(), 1);
    EXPECT_EQ(StoredRows("WHERE orderID = 1004"), 1);
}

TEST_F(MarketOrdersTest, CorporationOrdersAreNamedAfterTheMemberListOrNa) {
    // The 2 passed to Parse() makes the import take the name from the member list by the row's
    // charID. In a personal import the name is that of ilsa_.
    EXPECT_EQ(Parse(Row({"1001", DaysAgo(1), 0, 90, "91830002"}) +
                        Row({"1002", DaysAgo(1), 0, 90, "91839999"}) +
                        Row({"1003", DaysAgo(1), 0, 90, "91839999"}),
                    2),
              3);
    EXPECT_EQ(Stored("1001").characterID, 91830002);
    EXPECT_EQ(Stored("1001").characterName, "Beren Coldwater");
    EXPECT_EQ(Stored("1001").charOrCorp, 2);
    EXPECT_EQ(Stored("1002").characterID, 91839999);
    EXPECT_EQ(Stored("1002").characterName, "n/a");
    // the missing member is logged once
    EXPECT_THAT(Messages(logevent::InfoMsg),
                ElementsAre(HasSubstr("character 91839999 is not in the corporation member list")));
}

TEST_F(MarketOrdersTest, ARowThatCannotBeReadOrStoredEndsTheImportAndKeepsTheRowsBefore) {
    // Each case puts one bad row between two good ones. The error is a part of the last message
    // logged, and refused says whether the row is readable and only the database turns it down.
    const struct {
        OrderRow bad;
        const char* error;
        bool refused; // by the database: its save logs two entries of its own
    } cases[] = {
        {{"1002", "2012-13-45 99:00:00"}, "cEVEMarketOrders:ParseXML->13, ", false},
        {{"1002", DaysAgo(1), 0, 90, "91830001", "4294967296"},
         "cEVEMarketOrders:ParseXML->6, ",
         false},
        {{"1002", DaysAgo(1)}, "Order 1002 could not be stored", true},
    };
    for (const auto& [bad, error, refused] : cases) {
        // Empties the table, so that the single row expected below can only come from this round
        // and 1001 is inserted anew.
        orders_.DeleteMOAll();
        if (refused) RefuseInserts(Con(), "refuse", "qbnav_tMarketOrders", "NEW.orderID = 1002");
        // The log is not cleared between rounds, so only the growth is compared: one entry for an
        // unreadable row, three for a refused one.
        const size_t before = Messages(logevent::ApplicationError).size();
        // The result is 1 for order 1001. The bad row is not counted, and 1003 is never reached
        // although it is good.
        EXPECT_EQ(Parse(Row({"1001", DaysAgo(1)}) + Row(bad) + Row({"1003", DaysAgo(1)})), 1);
        EXPECT_EQ(StoredRows(), 1);
        EXPECT_EQ(StoredRows("WHERE orderID = 1001"), 1);
        const auto errors = Messages(logevent::ApplicationError);
        ASSERT_EQ(errors.size(), before + (refused ? 3 : 1));
        EXPECT_THAT(errors.back(), HasSubstr(error));
        AllowInserts(Con(), "refuse", "qbnav_tMarketOrders");
    }
    // A document that breaks off inside a tag yields 0 and does not throw.
    EXPECT_EQ(orders_.ParseXML("<eveapi><result><rowset><row orderID=", 1, ilsa_), 0);
}

TEST_F(MarketOrdersTest, ThePurgesRemoveOrdersByValidityIssueOrAll) {
    const DateTime now = DateTime::FromParts(2012, 10, 5, 15, 0, 0);
    platform::SetClock([now] { return now; });
    // duration 0: valid only until issued, 88 and 89.5 days ago; one valid until tomorrow
    Parse(Row({"1001", DaysAgo(88), 0, 0}) + Row({"1002", DaysAgo(89.5), 0, 0}) +
          Row({"1003", "2012-10-04 15:00:00", 0, 2}));
    EXPECT_EQ(StoredRows(), 3);

    // a day later the second one ran out more than 90 days ago
    platform::SetClock([now] { return now.AddDays(1); });
    // The clock now stands at 2012-10-06 15:00, so the limit is 2012-07-08 15:00. Order 1002 was
    // valid until 2012-07-08 03:00 and goes; 1001, valid until 2012-07-09 15:00, stays.
    orders_.DeleteMOByValidDate(platform::Now().AddDays(-90));
    EXPECT_EQ(StoredRows("WHERE orderID = 1002"), 0);
    EXPECT_EQ(StoredRows(), 2);
    // Goes by the issue date: 1001 from July is removed, while 1003, issued on 2012-10-04, is
    // younger than the limit of 1 October.
    orders_.DeleteMOByIssueDate(DateTime::FromParts(2012, 10, 1));
    EXPECT_EQ(StoredRows(), 1);
    EXPECT_EQ(StoredRows("WHERE orderID = 1003"), 1);
    orders_.DeleteMOAll();
    EXPECT_EQ(StoredRows(), 0);

    // a purge that fails is logged and returns
    Con().ExecuteNative("DROP TABLE qbnav_tMarketOrders;");
    orders_.DeleteMOAll();
    EXPECT_THAT(Messages(logevent::DBError), ElementsAre(HasSubstr("Error: ")));
    EXPECT_THAT(Messages(logevent::DBError).back(), HasSubstr(", Dexcription: "));
}

TEST_F(MarketOrdersTest, BothDatePurgesTraceTheirDate) {
    Log().SetTraceLevel(2);
    // Two dates in different years, so that a trace showing the wrong one of them cannot pass.
    const DateTime valid = DateTime::FromParts(2009, 7, 1),
                   issued = DateTime::FromParts(2010, 8, 2);
    orders_.DeleteMOByValidDate(valid);
    orders_.DeleteMOByIssueDate(issued);
    std::vector<std::string> purges;
    // Both purges write their trace under this one name, so the filter collects two entries, and
    // only the order of the calls tells them apart.
    for (const std::string& t : Messages(logevent::Trace))
        if (t.rfind("cEVEMarketOrders:DeleteMOByIssueDate->\r\n", 0) == 0) purges.push_back(t);
    ASSERT_EQ(purges.size(), 2u);
    // the date as the trace writes any date: in the system's format
    EXPECT_THAT(purges[0], HasSubstr("\r\n" + Variant(valid).ToString() + "\r\n"));
    EXPECT_THAT(purges[1], HasSubstr("\r\n" + Variant(issued).ToString() + "\r\n"));
    for (const std::string& t : purges)
        EXPECT_THAT(t, HasSubstr("\r\nVarType: 7"));
}

TEST_F(MarketOrdersTest, TheQueriesReadTheTable) {
    const DateTime now = DateTime::FromParts(2012, 10, 5, 15, 0, 0);
    // Without the fixed clock the orders of October 2012 would be older than 90 days and the
    // import would store neither.
    platform::SetClock([now] { return now; });
    Parse(Row({"1001", "2012-10-01 12:00:00", 0, 30}) + Row({"1002", "2012-10-03 12:00:00", 2, 3}));
    // Newest refers to the end of validity, not to the issue: 1001 runs from 1 October for 30
    // days, to the 31st. 1002 was issued later, but its 3 days end on 6 October.
    EXPECT_EQ(orders_.GetNewestMODate("").Format(), "2012-10-31 12:00:00");
    EXPECT_EQ(orders_.GetNewestMODate("WHERE orderState = 2").Format(), "2012-10-06 12:00:00");
    // No matching row gives the zero date. A filter the database rejects gives the count 0 below
    // instead of an exception.
    EXPECT_EQ(orders_.GetNewestMODate("WHERE orderState = 9"), DateTime());
    EXPECT_EQ(orders_.GetEVEMarketOrdersCount(""), 2);
    EXPECT_EQ(orders_.GetEVEMarketOrdersCount("WHERE orderState = 0"), 1);
    EXPECT_EQ(orders_.GetEVEMarketOrdersCount("WHERE nosuchcolumn = 0"), 0);

    // fields goes in as the column list, while table starts empty and is filled by the call with
    // the name of the table read.
    std::string fields = "orderID, price", table;
    auto rs =
        orders_.GetEVEMarketOrdersRS("WHERE orderState = 2", "ORDER BY orderID", fields, table);
    ASSERT_TRUE(rs);
    EXPECT_EQ(table, "qbnav_tMarketOrders");
    EXPECT_EQ(rs->Field("orderID").ToLong(), 1002);
    rs->Close();
    // A failed query is reported as a null recordset, so a caller must test the pointer before
    // using it.
    EXPECT_FALSE(orders_.GetEVEMarketOrdersRS("WHERE nosuchcolumn = 0", "", fields, table));

    bool unused = false;
    EXPECT_TRUE(orders_.GetEVEMarketOrders("WHERE orderState = 0", "", unused));
    cEVEMarketOrder mo(Con());
    ASSERT_TRUE(mo.LoadByOrderID(Money::FromWhole(1002)));
    // The names are not part of the XML row; they come from the static rows the fixture inserted
    // for type 34 and station 60003760.
    EXPECT_EQ(mo.TypeName(), "Tritanium");
    EXPECT_EQ(mo.StationName(), "Jita IV - Moon 4 - Caldari Navy Assembly Plant");
    EXPECT_EQ(mo.orderIDUnique, "201210031200001002");
    int32_t id = -1;
    EXPECT_TRUE(mo.Delete(id));
    EXPECT_FALSE(mo.Load(id));
}

class MarketOrdersDownloadTest : public MarketOrdersTest {
protected:
    // Passing true starts the sandbox, which the download methods need; the tests above hand their
    // documents to ParseXML directly.
    MarketOrdersDownloadTest() : MarketOrdersTest(true) {}
};

TEST_F(MarketOrdersDownloadTest, ASecondDownloadWithinTheCachedPeriodImportsNothingButSucceeds) {
    EXPECT_TRUE(orders_.GetMarketOrdersCharXML(&key_, ilsa_));
    EXPECT_EQ(StoredRows(), 3);
    EXPECT_EQ(Stored("3125549902").orderState, 2);

    // Removing a row makes a second import visible: it would bring the order back and the count to
    // 3 again.
    Con().Execute("DELETE FROM qbnav_tMarketOrders WHERE orderID = 3125549902;");
    EXPECT_TRUE(
        cEVEMarketOrders(Con(), TestApi(BaseURL()), false).GetMarketOrdersCharXML(&key_, ilsa_));
    // A new importer object was used and there is still one request, so the cached copy is not
    // tied to the object that downloaded it.
    EXPECT_EQ(SandboxRequests("/char/MarketOrders.xml.aspx"), 1);
    EXPECT_EQ(StoredRows(), 2);

    EXPECT_TRUE(orders_.GetMarketOrdersCorpXML(&key_, ilsa_));
    EXPECT_EQ(StoredRows("WHERE CharOrCorp = 2"), 2);
    EXPECT_EQ(Stored("3125558811").characterName, "Beren Coldwater");
    EXPECT_EQ(Stored("3125558811").walletID, 1001);
    EXPECT_THROW(orders_.GetMarketOrdersCharXML(nullptr, ilsa_), RuntimeError);
}

TEST_F(MarketOrdersDownloadTest, ADownloadTracesTheImportOfItsDocumentOnlyWhenItImports) {
    EXPECT_TRUE(orders_.GetMarketOrdersCharXML(&key_, ilsa_));
    EXPECT_EQ(Traced("cEVEMarketOrders:ParseXML->"), 1);
    EXPECT_TRUE(orders_.GetMarketOrdersCharXML(&key_, ilsa_)); // the valid copy
    EXPECT_EQ(Traced("cEVEMarketOrders:ParseXML->"), 1);
}

TEST_F(MarketOrdersDownloadTest, AnImportCutShortKeepsItsRowsAndTheNextDownloadImportsTheRest) {
    RecordingProgress progress;
    progress.onCount = [&](int32_t eType, int32_t lValue) {
        // Pauses at the first row, which is still stored; the import stops before the second.
        if (eType == 1 && lValue == 1) run_.Command = RunCommand::Pause;
    };
    orders_.SetProgress(&progress);
    orders_.GetMarketOrdersCharXML(&key_, ilsa_);
    EXPECT_EQ(StoredRows(), 1);

    run_.Command = RunCommand::Run;
    // Uses a new importer because the progress hook of orders_ would pause again at row 1. The
    // second request shows that a document imported only in part does not count as cached.
    EXPECT_TRUE(
        cEVEMarketOrders(Con(), TestApi(BaseURL()), false).GetMarketOrdersCharXML(&key_, ilsa_));
    EXPECT_EQ(SandboxRequests("/char/MarketOrders.xml.aspx"), 2);
    EXPECT_EQ(StoredRows(), 3);
}

} // namespace
