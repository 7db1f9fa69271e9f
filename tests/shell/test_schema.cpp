/*
 * Checks the schema module against a live database: the tables and columns it creates, its
 * upgrades from older versions, its seeded texts and saved query, and the indexes behind the
 * system's lookups. Most tests open a TestDatabase, which already has the current schema, and
 * change it by SQL before calling CreateSchema again. The upgrade tests go backwards first: they
 * drop the newer index, write an old version number and store duplicates, which is possible only
 * in that order. Column names are compared in lower case so that the same expectations hold on
 * SQLite and PostgreSQL.
 */
#include "platform/Database.h"
#include "shell/Schema.h"
#include "support/PgCluster.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

namespace {

// Works on its own copy, so the caller's string keeps its spelling and can still be printed in a
// failure message.
std::string Folded(std::string s) {
    // The cast to unsigned char is needed because std::tolower has undefined behaviour for
    // negative values other than EOF, and a plain char may be negative.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The column names of a table in lower case (the server folds them so).
std::set<std::string> ColumnsOf(db::Connection& con, const std::string& table) {
    std::set<std::string> cols;
    auto rs = con.GetEngine() == db::Engine::PostgreSQL
                  ? con.OpenRecordset("SELECT column_name AS name FROM information_schema.columns "
                                      "WHERE table_schema = current_schema() AND table_name = '" +
                                      Folded(table) + "'")
                  : con.OpenRecordset("PRAGMA table_info(" + table + ")");
    // A table that does not exist gives no rows and so an empty set, not an error. The caller then
    // reports each expected column of that table as missing.
    for (; !rs->IsEOF(); rs->MoveNext())
        cols.insert(Folded(rs->Field("name").ToString()));
    return cols;
}

} // namespace

// Compares the live tables with a hand-written list. Because the list is kept apart from the
// schema module, a column renamed or dropped there fails here until both are changed.
TEST(Schema, CreatesEveryTableWithTheColumnsTheSystemNames) {
    TempDir dir;
    TestDatabase tdb(dir);
    db::Connection& con = tdb.Con();
    // The check runs one way: each listed column must exist, but extra columns in a table do not
    // fail the test. Spelling matters only for the failure message, since both sides are folded
    // before they are compared.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"qbnav_tEVEAPIKeys",
         {"ID", "EVEuserID", "EVEapiKeyFull", "DefaultAccount", "AccountName", "vCodeChar",
          "keyIDChar", "vCodeCorp", "keyIDCorp"}},
        {"qbnav_tEVEChar",
         {"ID", "EVEuserID", "EVECharName", "EVEcharID", "DefaultChar", "EVECorpName", "EVECorpID",
          "SLAccounting", "SLBrokerRelations", "SLMarginTrading", "IsVirtual"}},
        {"qbnav_tRealToVirtChar", {"IDCharVirtual", "IDCharReal", "IDEVEUserReal"}},
        {"qbnav_tCorpMemberList",
         {"characterID", "characterName", "corpID", "corpName", "EVEUserID", "EVECharacterID",
          "roles", "grantableRoles", "DateImported"}},
        {"qbnav_tRefType", {"refTypeID", "refTypeName"}},
        {"qbnav_tValueLookup", {"ID", "ValueGroup", "ValueNumber", "ValueText"}},
        {"qbnav_tXMLCache",
         {"URL", "XMLFile", "DateCachedUntil", "XMLQueryType", "ImportFile", "CRC"}},
        {"qbnav_tWalletTransactions",
         {"ID",
          "TransactionDateTimeStr",
          "TransactionDateTime",
          "TransactionID",
          "Quantity",
          "TypeID",
          "groupID",
          "marketGroupID",
          "Price",
          "ClientID",
          "ClientName",
          "CharacterID",
          "CharacterName",
          "StationID",
          "solarSystemID",
          "regionID",
          "TransactionType",
          "TransactionFor",
          "DateImported",
          "EVEUserID",
          "WalletID",
          "CharOrCorp",
          "corpID",
          "corpName",
          "HexID",
          "WTIgnore"}},
        {"qbnav_tWalletJournal",
         {"ID",
          "journalDateTimeStr",
          "journalDateTime",
          "refID",
          "refIDUnique",
          "refTypeID",
          "ownerName1",
          "ownerID1",
          "ownerName2",
          "ownerID2",
          "argName1",
          "argID1",
          "amount",
          "balance",
          "reason",
          "DateImported",
          "EVEUserID",
          "CharOrCorp",
          "characterID",
          "characterName",
          "WalletID",
          "corpID",
          "corpName",
          "HexID"}},
        {"qbnav_tMarketOrders", {"ID",
                                 "orderID",
                                 "orderIDUnique",
                                 "stationID",
                                 "solarSystemID",
                                 "regionID",
                                 "characterID",
                                 "characterName",
                                 "volEntered",
                                 "volRemaining",
                                 "minVolume",
                                 "orderState",
                                 "typeID",
                                 "range",
                                 "groupID",
                                 "marketGroupID",
                                 "WalletID",
                                 "duration",
                                 "escrow",
                                 "price",
                                 "bid",
                                 "issuedStr",
                                 "issuedDateTime",
                                 "DateValidThru",
                                 "EVEUserID",
                                 "CharOrCorp",
                                 "HexID"}},
        {"qbnav_tAssets", {"ID",        "itemID",        "itemIDParent",  "locationID",
                           "stationID", "solarSystemID", "regionID",      "typeID",
                           "groupID",   "quantity",      "rawQuantity",   "flag",
                           "singleton", "characterID",   "characterName", "EVEUserID",
                           "corpID",    "corpName",      "CharOrCorp",    "HexID"}},
        {"qbnav_tItemValue",
         {"typeID", "ItemValue", "ValueSource", "ValueType", "ValueDateTime", "UserSet"}},
        {"tApplicationLog", {"ID", "LogDate", "LogEvent", "LogMsg"}},
        {"invTypes", {"typeID", "typeName", "description", "groupID", "marketGroupID"}},
        {"invGroups", {"groupID", "categoryID", "groupName"}},
        {"invFlags", {"flagID", "flagName", "flagText"}},
        {"staStations",
         {"stationID", "stationName", "stationTypeID", "solarSystemID", "corporationID", "regionID",
          "security", "dockingCostPerVolume", "maxShipVolumeDockable", "officeRentalCost",
          "reprocessingEfficiency", "reprocessingStationsTake", "reprocessingHangarFlag"}},
        {"mapSolarSystems", {"solarSystemID", "solarSystemName", "regionID"}},
        {"mapRegions", {"regionID", "regionName"}},
        {"mapDenormalize", {"itemID", "solarSystemID", "regionID"}},
    };
    for (const auto& [table, columns] : expected) {
        // The columns are read once for each table and then searched in memory, so the number of
        // queries depends on the tables and not on the columns.
        auto have = ColumnsOf(con, table);
        // EXPECT is used instead of ASSERT so that one run lists each missing column, for example
        // as "invFlags.flagText".
        for (const auto& c : columns)
            EXPECT_TRUE(have.count(Folded(c))) << table << "." << c;
    }
    // An absent table would also pass this line, but the loop above has already required the
    // columns of qbnav_tItemValue.
    EXPECT_FALSE(ColumnsOf(con, "qbnav_tItemValue").count("id")); // keyed by type, source, type
    // A newly created database must carry the current version number, or the next CreateSchema
    // would treat it as an old one.
    EXPECT_EQ(schema::SchemaVersion(con), schema::kVersion);
}

// Stages an old database from a current one: with the unique indexes dropped, the duplicate rows
// can be stored, and the version number set to 1 makes CreateSchema run the upgrade. The upgrade
// has to delete the duplicates before it can create the unique indexes, since a unique index
// cannot be built over rows that break it.
TEST(Schema, TheUpgradeMakesTheWalletKeysUniqueAndKeepsTheFirstOfRowsStoredTwice) {
    TempDir dir;
    TestDatabase tdb(dir);
    db::Connection& con = tdb.Con();
    // a database of version 1, where a second writer could store a trade twice
    con.ExecuteNative(
        "DROP INDEX ux_tWalletTransactions_Key; DROP INDEX ux_tWalletJournal_Key;"
        "UPDATE sysSchemaInfo SET Value = '1' WHERE Name = 'version';"
        "INSERT INTO qbnav_tWalletTransactions (TransactionID, CharOrCorp, TransactionType, "
        "ClientName) VALUES (4723108431, 1, 2, 'first'), (4723108431, 1, 2, 'second'), "
        "(4723108431, 2, 2, 'corporation');"
        "INSERT INTO qbnav_tWalletJournal (refIDUnique, CharOrCorp, WalletID, characterID) "
        "VALUES ('201005031402111234567', 1, 1000, 9), ('201005031402111234567', 1, 1000, 9);");
    schema::CreateSchema(con);
    EXPECT_EQ(schema::SchemaVersion(con), schema::kVersion);
    // Ordering by ID gives the order of insertion. 'first' and 'second' share the key (4723108431,
    // 1, 2), so the later one goes. 'corporation' has CharOrCorp 2 and therefore another key, so
    // it stays although its TransactionID is the same.
    auto rs = con.OpenRecordset("SELECT ClientName FROM qbnav_tWalletTransactions ORDER BY ID;");
    EXPECT_EQ(rs->Field(0).ToString(), "first");
    rs->MoveNext();
    EXPECT_EQ(rs->Field(0).ToString(), "corporation");
    rs->MoveNext();
    // The end after two rows proves that 'second' was deleted and not merely sorted behind the
    // others.
    EXPECT_TRUE(rs->IsEOF());
    // The two journal rows are alike in each inserted column, so a count is enough: it does not
    // matter here which one survived.
    rs = con.OpenRecordset("SELECT COUNT(*) FROM qbnav_tWalletJournal;");
    EXPECT_EQ(rs->Field(0).ToLong(), 1);
    // Storing the surviving journal key once more must raise an error. This shows that the unique
    // index is back, which the row counts alone would not prove.
    EXPECT_THROW(con.Execute("INSERT INTO qbnav_tWalletJournal (refIDUnique, CharOrCorp, WalletID, "
                             "characterID) VALUES ('201005031402111234567', 1, 1000, 9);"),
                 RuntimeError);
}

// Follows the same plan as the wallet test, but here a plain index on orderID exists before the
// upgrade and a unique one must be in force after it. The rows also cover orders without an ID,
// which must not be taken for duplicates of each other.
TEST(Schema, TheUpgradeMakesTheOrderIDUniqueAndKeepsTheFirstOfOrdersStoredTwice) {
    TempDir dir;
    TestDatabase tdb(dir);
    db::Connection& con = tdb.Con();
    // a database of version 8, where two instances could store a new order twice
    con.ExecuteNative(
        "DROP INDEX ux_tMarketOrders_orderID;"
        "CREATE INDEX idx_tMarketOrders_orderID ON qbnav_tMarketOrders (orderID);"
        "UPDATE sysSchemaInfo SET Value = '8' WHERE Name = 'version';"
        "INSERT INTO qbnav_tMarketOrders (orderID, CharOrCorp, characterName) VALUES "
        "(3125564018, 1, 'first'), (3125564019, 2, 'other'), (3125564018, 2, 'second'), "
        "(NULL, 1, 'no id'), (NULL, 1, 'no id either');");
    schema::CreateSchema(con);
    EXPECT_EQ(schema::SchemaVersion(con), schema::kVersion);
    // The names are collected in ID order and compared as one list, so a wrong row, a lost row and
    // a wrong order each show up in a single failure.
    std::vector<std::string> kept;
    for (auto rs = con.OpenRecordset("SELECT characterName FROM qbnav_tMarketOrders ORDER BY ID;");
         !rs->IsEOF(); rs->MoveNext())
        kept.push_back(rs->Field(0).ToString());
    // Five rows go in and four remain. Order 3125564018 was stored with CharOrCorp 1 and again
    // with 2, and the second row goes because orderID alone is the key. Both rows with a NULL
    // orderID stay: a unique index treats NULLs as different from each other, so the clean-up must
    // not group them as equal.
    EXPECT_EQ(kept, (std::vector<std::string>{"first", "other", "no id", "no id either"}));
    // The stored order 3125564019 has CharOrCorp 2 and the new row has 1. It must still be
    // refused, which confirms that CharOrCorp is no part of the key.
    EXPECT_THROW(con.Execute("INSERT INTO qbnav_tMarketOrders (orderID, CharOrCorp) VALUES "
                             "(3125564019, 1);"),
                 RuntimeError);
}

// CreateSchema may run on a database at any time, so repeated calls must neither add the seeded
// rows again nor overwrite texts that were changed since. The last part starts from a database
// that has no version number at all.
TEST(Schema, IsIdempotentAndSeedsTheValueTextsAndTheSavedQuery) {
    TempDir dir;
    TestDatabase tdb(dir);
    db::Connection& con = tdb.Con();
    // Changes one seeded text as a user might, before the schema is created again. The saved query
    // below must still find this wording.
    con.Execute("UPDATE qbnav_tValueLookup SET ValueText = 'Verkauf' WHERE ValueGroup = 2 AND "
                "ValueNumber = 1;");
    schema::CreateSchema(con);
    schema::CreateSchema(con);
    // Group 4 is seeded with 17 texts. Had the two further calls seeded it again without looking
    // for existing rows, the count would be a multiple of 17.
    auto rs = con.OpenRecordset("SELECT COUNT(ID) AS RecCount FROM qbnav_tValueLookup WHERE "
                                "ValueGroup = 4;");
    EXPECT_EQ(rs->Field("RecCount").ToLong(), 17);
    // The saved query takes the value number first and the group second: (1, 2) finds the row
    // changed above, with ValueNumber 1 in ValueGroup 2. Swapping the two would ask for number 2
    // in group 1.
    rs = con.ExecuteSavedQuery("spTextFromValue", {Variant(int32_t(1)), Variant(int32_t(2))});
    EXPECT_EQ(rs->Field("ValueText").ToString(), "Verkauf"); // kept, not seeded again
    rs = con.ExecuteSavedQuery("spTextFromValue", {Variant(int32_t(2)), Variant(int32_t(3))});
    EXPECT_EQ(rs->Field("ValueText").ToString(), "Corporation");
    // Group 3 has no number 9. An unknown value gives an empty recordset and no error, so callers
    // have to test IsEOF before they read the field.
    rs = con.ExecuteSavedQuery("spTextFromValue", {Variant(int32_t(9)), Variant(int32_t(3))});
    EXPECT_TRUE(rs->IsEOF());

    // a database from before the schema module gets the missing tables
    db::Connection plain;
    // A separate file and connection are used because the TestDatabase already has the schema and
    // could not show how an unversioned database is treated.
    std::string path = (dir / "plain.db").string();
    db::CreateDatabaseFile(path);
    plain.Open(db::ConnectionStringForFile(path));
    // With no version stored, the version reads as 0 instead of raising an error. CreateSchema
    // relies on being able to ask this of an empty database.
    EXPECT_EQ(schema::SchemaVersion(plain), 0);
    // Creates one of the schema's own tables by hand with a row in it. CreateSchema must accept
    // the existing table and add the others around it, without dropping or refilling it.
    plain.ExecuteNative("CREATE TABLE invTypes (typeID INTEGER PRIMARY KEY, typeName TEXT, "
                        "description TEXT, groupID INTEGER, marketGroupID INTEGER);"
                        "INSERT INTO invTypes (typeID, typeName) VALUES (34, 'Tritanium');");
    schema::CreateSchema(plain);
    EXPECT_EQ(schema::SchemaVersion(plain), schema::kVersion);
    // The row put in before CreateSchema must still be there, so the existing table was kept with
    // its content.
    rs = plain.OpenRecordset("SELECT typeName FROM invTypes WHERE typeID = 34;");
    EXPECT_EQ(rs->Field("typeName").ToString(), "Tritanium");
}

// The insert names only TransactionID, so WTIgnore gets its value from the column's default. Price
// queries filter on WTIgnore = 0, and a default of 1 would hide new trades from them.
TEST(Schema, NewTransactionRowsAreNotIgnored) {
    TempDir dir;
    TestDatabase tdb(dir);
    tdb.Con().Execute("INSERT INTO qbnav_tWalletTransactions (TransactionID) VALUES (1);");
    auto rs = tdb.Con().OpenRecordset("SELECT WTIgnore FROM qbnav_tWalletTransactions;");
    EXPECT_EQ(rs->Field("WTIgnore").ToLong(), 0);
}

// Every lookup and existence test that the system runs finds its rows through
// an index (or the primary key), never by reading the whole table.
TEST(Schema, NoLookupScansATable) {
    SKIP_UNLESS_SQLITE(); // the server's planner scans small tables by choice
    TempDir dir;
    TestDatabase tdb(dir);
    // The statements keep the dialect in which the system writes them, with DELETE *, #dates# and
    // [names], which SQLite does not parse itself. They must therefore pass through the
    // connection, which rewrites them. The numbers are examples and need not match stored rows,
    // since a query plan does not depend on finding one. A new lookup in the system should get a
    // line here.
    const char* lookups[] = {
        "SELECT * FROM qbnav_tEVEAPIKeys WHERE ID = 1;",
        "SELECT * FROM qbnav_tEVEAPIKeys WHERE EVEuserID = 123;",
        "SELECT ID FROM qbnav_tEVEAPIKeys WHERE DefaultAccount = 1;",
        "SELECT * FROM qbnav_tEVEChar WHERE EVEcharID = 9;",
        "SELECT ID FROM qbnav_tEVEChar WHERE EVEUserID = 123;",
        "SELECT ID FROM qbnav_tEVEAPIKeys WHERE EVEuserID = 123;",
        "SELECT IDCharReal, IDEVEUserReal FROM qbnav_tRealToVirtChar WHERE IDCharVirtual = 3;",
        "SELECT characterName FROM qbnav_tCorpMemberList WHERE characterID = 5;",
        "SELECT COUNT(characterID) AS RecCount FROM qbnav_tCorpMemberList WHERE characterID = 5;",
        "SELECT COUNT(refTypeID) AS RecCount FROM qbnav_tRefType WHERE refTypeID = 10;",
        "SELECT refTypeName FROM qbnav_tRefType WHERE refTypeID = 10;",
        "SELECT COUNT(stationID) AS RecCount FROM staStations WHERE stationID = 60000004;",
        "SELECT stationID, stationName, regionID, solarsystemID FROM staStations WHERE stationID "
        "= 60000004;",
        "SELECT COUNT(ID) AS RecCount FROM qbnav_tValueLookup WHERE ValueGroup = 4;",
        "SELECT ValueNumber, ValueText FROM qbnav_tValueLookup WHERE ValueGroup = 4 ORDER BY "
        "ValueNumber;",
        "SELECT COUNT(CRC) AS RecCount FROM qbnav_tXMLCache WHERE CRC = -12345;",
        "SELECT * FROM qbnav_tXMLCache WHERE CRC = -12345;",
        "DELETE * FROM qbnav_tXMLCache WHERE CRC = -12345;",
        "DELETE * FROM qbnav_tXMLCache WHERE DateCachedUntil < #2011-01-05 07:08:09# AND "
        "XMLQueryType = 100;",
        "DELETE * FROM qbnav_tXMLCache WHERE DateCachedUntil < #2011-01-05 07:08:09#;",
        "SELECT COUNT(ID) AS RecCount FROM qbnav_tWalletTransactions WHERE transactionID = "
        "2345678901234 AND CharOrCorp = 1 AND TransactionType = 2 ;",
        "SELECT COUNT([price]) AS RecCount FROM [qbnav_tWalletTransactions] WHERE [price] IS NOT "
        "NULL AND typeID = 34 AND transactionType = 1 AND WTIgnore = 0;",
        "SELECT COUNT(ID) AS RecCount FROM qbnav_tWalletJournal WHERE refIDUnique = "
        "'201005031402111234567' AND CharOrCorp = 1 AND WalletID = 1000 AND characterID = 9;",
        "SELECT ID, orderState FROM qbnav_tMarketOrders WHERE orderID = 987654;",
        "UPDATE qbnav_tMarketOrders SET price = 1 WHERE orderID = 987654;",
        "DELETE * FROM qbnav_tMarketOrders WHERE DateValidThru < #2011-01-05 07:08:09#;",
        "SELECT COUNT(ID) AS RecCount FROM qbnav_tAssets WHERE itemID = 1000000000001;",
        "DELETE * FROM qbnav_tAssets WHERE EVEUserID = 1 AND characterID = 2 AND CharOrCorp = 1;",
        "DELETE * FROM qbnav_tAssets WHERE corpID = 2 AND CharOrCorp = 2;",
        "SELECT ID, EVEUserID, characterID, corpID, CharOrCorp FROM qbnav_tAssets WHERE itemID = "
        "1000000000001;",
        "SELECT * FROM mapDenormalize WHERE itemID = 30000142;",
        "SELECT * FROM qbnav_tItemValue WHERE typeID = 34 AND ValueType = 3 AND ValueSource = 1",
        "SELECT COUNT(typeID) AS RecCount FROM qbnav_tItemValue WHERE typeID = 34",
        "DELETE * FROM qbnav_tItemValue WHERE typeID = 34",
        "SELECT description FROM invTypes WHERE typeID = 34;",
        "SELECT regionID, solarSystemName FROM mapSolarSystems WHERE solarSystemID = 30000142;",
        "SELECT * FROM invFlags WHERE flagID = 4;",
    };
    for (const char* sql : lookups) {
        // EXPLAIN QUERY PLAN describes how SQLite would run the statement without running it, so
        // the DELETE and UPDATE lines change nothing and the order of the list does not matter.
        auto rs = tdb.Con().OpenRecordset(std::string("EXPLAIN QUERY PLAN ") + sql);
        // A plan can have several rows, for example one for the table access and one for a sort,
        // so each row is checked.
        for (; !rs->IsEOF(); rs->MoveNext()) {
            std::string detail = rs->Field("detail").ToString();
            // SQLite writes SEARCH where it seeks through an index or key and SCAN where it walks
            // through a table or a whole index. A SCAN over a covering index therefore fails too.
            // The message shows the statement and the plan row that failed.
            EXPECT_EQ(detail.find("SCAN"), std::string::npos) << sql << "\n  " << detail;
        }
    }
}
