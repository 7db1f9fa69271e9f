/*
 * Checks the shared routines through which record classes build their SQL, load, save, delete and
 * collect rows, and log what they did. RefType stands in for a record class: its Load and Save
 * hand a table, columns and a log prefix to the record functions, which run the statements and
 * report failure as false. The fixture supplies a database and a captured log, so the tests can
 * compare both the stored rows and the exact sequence of events. The keyed collection that holds
 * loaded records is tested first on its own, and the statement texts without a database.
 */
#include "platform/Database.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "support/ErrorNumber.h"
#include "support/PgCluster.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

// A small record class written the way the system's record classes use the pattern.
struct RefType {
    // Save writes the new row's number here after an insert and uses it to find the row in an
    // update.
    int32_t ID = 0;
    int32_t refTypeID = 0;
    std::string refTypeName;
    static inline const std::string table = schema::Table("tRefType");

    // The key a record gets in a collection, for example REFT3 for ID 3; it is unique as long as
    // the IDs are.
    std::string Key() const { return "REFT" + std::to_string(ID); }
    // The order here is the order of the columns and placeholders in the INSERT and UPDATE texts,
    // which the tests compare literally.
    record::Columns Columns() const {
        return {{"refTypeID", db::DataType::Integer, Variant(refTypeID)},
                {"refTypeName", db::DataType::BSTR, Variant(refTypeName)}};
    }
    bool Load(int32_t id) {
        Log().Trace("cRefType:Load->", id);
        // An id of -1 means reload the current record. Any other id is stored before the read, so
        // it stays in ID even when no such row exists.
        if (id != -1) ID = id;
        // The callback fills the fields from the row found; without a row they keep their old
        // values.
        return record::LoadByID(*con, table, ID, "cRefType:Load->", [&](const db::Recordset& rs) {
            refTypeID = rs["refTypeID"].ToLong();
            refTypeName = record::Text(rs, "refTypeName");
        });
    }
    bool Save(bool insert) {
        Log().Trace("cRefType:Save->", insert);
        return record::Save(*con, table, insert, Columns(), ID, "cRefType:Save->");
    }
    // Not owned, and it must be set before Load or Save, which dereference it without a check.
    db::Connection* con = nullptr;
};

class RecordPatternTest : public ::testing::Test {
protected:
    // The database is created in the context's folder, so ctx has to be declared before tdb:
    // members are constructed in the order of declaration.
    RecordPatternTest() : tdb(ctx.Dir()) {}
    RefType Make(int32_t refTypeID, const std::string& name) {
        RefType r;
        r.con = &tdb.Con();
        r.refTypeID = refTypeID;
        r.refTypeName = name;
        return r;
    }
    // Returns the messages logged under one event number, oldest first, as the tests on statement
    // order rely on.
    std::vector<std::string> Messages(long event) {
        std::vector<std::string> out;
        for (auto& e : ctx.Events(event))
            out.push_back(e.message);
        return out;
    }
    TestContext ctx;
    TestDatabase tdb;
};

} // namespace

TEST(KeyedCollection, KeepsInsertionOrderAndFindsKeysWithoutRegardToCase) {
    KeyedCollection<std::string> c;
    c.Add(std::string("one"), "WALT1");
    c.Add(std::string("two"), "WALT2");
    c.Add(std::string("three"), "WALT3");
    EXPECT_EQ(c.Count(), 3u);
    // Positions count from 1, which is why 0 is out of range further down and 3 would be the last
    // valid one.
    EXPECT_EQ(c.Item(1), "one");
    EXPECT_EQ(c.Item("walt3"), "three");
    // Differs from the stored key only in case and still counts as a duplicate.
    EXPECT_EQ(ErrorNumberOf([&] { c.Add(std::string("again"), "Walt2"); }), errnum::DuplicateKey);
    EXPECT_EQ(ErrorNumberOf([&] { c.Item(4); }), errnum::SubscriptOutOfRange);
    EXPECT_EQ(ErrorNumberOf([&] { c.Item(0); }), errnum::SubscriptOutOfRange);
    // An unknown key raises a different error from a position out of range, for Item and Remove
    // alike.
    EXPECT_EQ(ErrorNumberOf([&] { c.Item("nope"); }), errnum::InvalidProcedureCall);
    EXPECT_EQ(ErrorNumberOf([&] { c.Remove("nope"); }), errnum::InvalidProcedureCall);
    c.Remove("WALT2");
    std::vector<std::string> seen(c.begin(), c.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(c.Item("WALT3"), "three"); // keys still found after a removal
    // The removal moved the third entry to position 2, and its key moved with it in its original
    // spelling.
    EXPECT_EQ(c.KeyAt(2), "WALT3");
    c.Remove(1);
    EXPECT_EQ(c.Item(1), "three");
    c.Clear();
    EXPECT_EQ(c.Count(), 0u);
    EXPECT_FALSE(c.Contains("WALT3"));
}

TEST(RecordPatternTexts, AreTheTextsTheSystemLogs) {
    record::Columns cols = {{"refTypeName", db::DataType::BSTR, Variant("Bounty")},
                            {"refTypeID", db::DataType::Integer, Variant(int32_t(85))}};
    EXPECT_EQ(record::InsertText("qbnav_tRefType", cols),
              "INSERT INTO qbnav_tRefType (refTypeName, refTypeID) VALUES (?, ?);");
    // The ID placeholder comes last, so its parameter has to be appended after those of the
    // columns.
    EXPECT_EQ(record::UpdateText("qbnav_tRefType", cols),
              "UPDATE qbnav_tRefType SET refTypeName = ?, refTypeID = ? WHERE ID = ?;");
    EXPECT_EQ(record::IdentityText("t"), "SELECT @@IDENTITY AS ID FROM t;");
    EXPECT_EQ(record::LoadText("t", 17), "SELECT * FROM t WHERE ID = 17;");
    // A filter of blanks counts as none and leaves no stray spaces in the statement.
    EXPECT_EQ(record::CollectionText("t", "  ", ""), "SELECT ID FROM t;");
    EXPECT_EQ(record::CollectionText("t", "WHERE a = 1", "ORDER BY b"),
              "SELECT ID FROM t WHERE a = 1 ORDER BY b;");
}

TEST_F(RecordPatternTest, InsertReturnsTheNewIDAndLogsBothStatements) {
    RefType first = Make(1, "Player Trading");
    ASSERT_TRUE(first.Save(true));
    RefType second = Make(85, "Bounty Prize");
    ASSERT_TRUE(second.Save(true));
    EXPECT_EQ(first.ID, 1);
    EXPECT_EQ(second.ID, 2);
    // Each insert logs two events: the statement, then the query for the new ID with its result
    // appended. The column values are not in the log, only their placeholders.
    EXPECT_EQ(Messages(logevent::DBNewRecord),
              (std::vector<std::string>{
                  "INSERT INTO qbnav_tRefType (refTypeID, refTypeName) VALUES (?, ?);",
                  "SELECT @@IDENTITY AS ID FROM qbnav_tRefType; ID: 1",
                  "INSERT INTO qbnav_tRefType (refTypeID, refTypeName) VALUES (?, ?);",
                  "SELECT @@IDENTITY AS ID FROM qbnav_tRefType; ID: 2"}));

    second.refTypeName = "Bounty Prizes";
    ASSERT_TRUE(second.Save(false));
    EXPECT_EQ(Messages(logevent::DBUpdateRecord),
              (std::vector<std::string>{
                  "UPDATE qbnav_tRefType SET refTypeID = ?, refTypeName = ? WHERE ID = ?;"}));
    // Starts from other values, so what is compared below can only have come from the row.
    RefType loaded = Make(0, "");
    ASSERT_TRUE(loaded.Load(2));
    EXPECT_EQ(loaded.refTypeID, 85);
    EXPECT_EQ(loaded.refTypeName, "Bounty Prizes");
}

TEST_F(RecordPatternTest, FieldReadersGuardNulls) {
    // The first row sets only one of the three columns read below and the second sets none, so
    // each reader meets a Null.
    tdb.Con().Execute("INSERT INTO qbnav_tEVEChar (EVEuserID, SLAccounting) VALUES (7, 4);");
    tdb.Con().Execute("INSERT INTO qbnav_tEVEChar (EVEuserID) VALUES (8);");
    int16_t accounting = 0, broker = 3;
    std::string name = "x";
    DateTime when = DateTime(5);
    // A fresh table numbers its rows from 1, so these are the two rows just inserted, in that
    // order.
    for (int id : {1, 2}) {
        ASSERT_TRUE(record::LoadByID(tdb.Con(), schema::Table("tEVEChar"), id, "cX:Load->",
                                     [&](const db::Recordset& rs) {
                                         record::IfNotNull(rs, "SLAccounting", accounting);
                                         record::IfNotNull(rs, "SLBrokerRelations", broker);
                                         name = record::Text(rs, "EVECharName");
                                     }));
    }
    EXPECT_EQ(accounting, 4); // the second row's Null left it as the first row set it
    EXPECT_EQ(broker, 3);
    // Text differs from IfNotNull: a Null replaces the old "x" with an empty string instead of
    // leaving it.
    EXPECT_EQ(name, "");
    // The member table is empty, so the only row is the Null from the second SELECT. Date then
    // overwrites the earlier value with the zero date.
    ASSERT_TRUE(record::LoadFirstRow(
        tdb.Con(),
        "SELECT DateImported FROM qbnav_tCorpMemberList "
        "UNION ALL SELECT NULL AS DateImported;",
        "cX:Load->", [&](const db::Recordset& rs) { when = record::Date(rs, "DateImported"); }));
    EXPECT_EQ(when.Format(), "1899-12-30 00:00:00");
}

TEST_F(RecordPatternTest, LoadOfAMissingIDIsFalseAndLogsNothing) {
    RefType r = Make(7, "kept");
    EXPECT_FALSE(r.Load(42));
    EXPECT_EQ(r.ID, 42);
    EXPECT_EQ(r.refTypeName, "kept");
    // A missing row is an ordinary outcome: false is returned, and apart from the trace written by
    // Load itself nothing is logged.
    EXPECT_TRUE(ctx.EventsBesidesTraces().empty());
}

TEST_F(RecordPatternTest, ReadErrorsAreLoggedAs1001Then104And105) {
    tdb.Con().ExecuteNative("DROP TABLE qbnav_tRefType;");
    RefType r = Make(0, "");
    EXPECT_FALSE(r.Load(1));
    auto events = ctx.EventsBesidesTraces();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].id, logevent::ApplicationError);
    // the engine's own words for a missing table
    const bool pg = TestsUsePostgres();
    const std::string missing =
        pg ? "relation \"qbnav_treftype\" does not exist" : "no such table: qbnav_tRefType";
    // rfind with position 0 tests for a prefix. Whatever follows the engine's words in the message
    // is left open.
    EXPECT_EQ(events[0].message.rfind(std::string("cRefType:Load->-2147217900, ") +
                                          (pg ? "PostgreSQL, " : "SQLite, ") + missing,
                                      0),
              0u)
        << events[0].message;
    EXPECT_EQ(events[1].id, logevent::DBGetError);
    EXPECT_EQ(events[1].message, "cRefType:Load->");
    EXPECT_EQ(events[2].id, logevent::DBError);
    EXPECT_EQ(events[2].message, missing);
    EXPECT_EQ(tdb.Con().GetErrors().Count(), 0u); // the operation that found them cleared them

    // a failure that is no provider error: the handler's 1001 alone
    EXPECT_FALSE(record::LoadFirstRow(tdb.Con(), "SELECT 1 AS x;", "cX:Load->",
                                      [](const db::Recordset& rs) { rs["missing"]; }));
    EXPECT_EQ(ctx.EventsBesidesTraces().size(), 4u);
}

TEST_F(RecordPatternTest, SaveFailuresAreLoggedAndReportFalse) {
    RefType r = Make(0, "x");
    // 70000 exceeds 32767, the largest value of a 16-bit integer, so the declared parameter type
    // makes the save fail although the table exists.
    record::Columns cols = {{"refTypeID", db::DataType::SmallInt, Variant(int32_t(70000))}};
    int32_t id = 0;
    record::SaveOptions opts;
    // With this option the failed statement is logged between the handler's message and the
    // provider error.
    opts.logStatementOnError = true;
    EXPECT_FALSE(record::Save(tdb.Con(), RefType::table, true, cols, id, "cRefType:Save->", opts));
    auto events = ctx.EventsBesidesTraces();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].message.rfind(std::string("cRefType:Save->-2147217833, ") +
                                          (TestsUsePostgres() ? "PostgreSQL, " : "SQLite, "),
                                      0),
              0u);
    EXPECT_EQ(events[1].message, "INSERT INTO qbnav_tRefType (refTypeID) VALUES (?);");
    EXPECT_EQ(events[2].id, logevent::DBError);
    // The failed insert must leave no row behind.
    auto rs = tdb.Con().OpenRecordset("SELECT COUNT(*) AS n FROM qbnav_tRefType;");
    EXPECT_EQ(rs->Field("n").ToLong(), 0);
}

TEST_F(RecordPatternTest, DeleteRemovesTheRowAndLogsItsID) {
    RefType r = Make(5, "gone");
    ASSERT_TRUE(r.Save(true));
    EXPECT_TRUE(record::DeleteByID(tdb.Con(), RefType::table, r.ID, "cRefType:Delete->"));
    EXPECT_EQ(Messages(logevent::DBDeleteRecord), (std::vector<std::string>{"ID: 1"}));
    // The row is gone, so the load misses, and a miss adds no database error to the count checked
    // at the end.
    EXPECT_FALSE(r.Load(1));
    // On failure the event that otherwise carries the deleted ID carries the log prefix instead,
    // and the engine's error follows under its own event.
    EXPECT_FALSE(record::DeleteByID(tdb.Con(), "qbnav_nosuchtable", 1, "cRefType:Delete->"));
    auto deletes = Messages(logevent::DBDeleteRecord);
    EXPECT_EQ(deletes.back(), "cRefType:Delete->");
    EXPECT_EQ(Messages(logevent::DBError).size(), 1u);
}

TEST_F(RecordPatternTest, CollectionsLoadByFilterAndOrderAndStopAtTheFirstFailure) {
    // The rows get IDs 1, 2 and 3 in this order, which differs from the order by name and by type
    // number.
    for (auto [id, name] : {std::pair{30, "c"}, {10, "a"}, {20, "b"}}) {
        RefType r = Make(id, name);
        ASSERT_TRUE(r.Save(true));
    }
    KeyedCollection<RefType> all;
    // Supplies an empty record for each ID found. The connection must be set here, because loading
    // the record reads through it.
    auto make = [&] {
        auto r = std::make_unique<RefType>();
        r->con = &tdb.Con();
        return r;
    };
    // The filter keeps c (30) and b (20), and descending names put c first. The second entry is
    // the row with ID 3, hence its key REFT3.
    ASSERT_TRUE(record::LoadCollection(tdb.Con(), RefType::table, "WHERE refTypeID >= 20",
                                       "ORDER BY refTypeName DESC", "cRefTypes:Get->", all, make));
    ASSERT_EQ(all.Count(), 2u);
    EXPECT_EQ(all.Item(1).refTypeName, "c");
    EXPECT_EQ(all.Item("REFT3").refTypeName, "b");

    // a record that fails to load ends the walk; the ones before it stay
    std::vector<int32_t> seen;
    EXPECT_FALSE(record::ForEachID(tdb.Con(), RefType::table, "", "ORDER BY ID", "cRefTypes:Get->",
                                   [&](int32_t id) {
                                       seen.push_back(id);
                                       // True for 1 and false for 2, so the walk ends there and ID
                                       // 3 is never visited; the result is false although no error
                                       // occurred.
                                       return id < 2;
                                   }));
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2}));

    // the load starts from an empty collection
    KeyedCollection<RefType> dup;
    // This key is the one the row with ID 1 will get. If the load did not clear the collection
    // first, adding that record would fail as a duplicate.
    dup.Add(RefType{}, "REFT1");
    EXPECT_TRUE(
        record::LoadCollection(tdb.Con(), RefType::table, "", "", "cRefTypes:Get->", dup, make));
    EXPECT_EQ(dup.Count(), 3u);
    // two records under one key: the duplicate is a run-time error, logged as 1001
    EXPECT_FALSE(
        record::ForEachID(tdb.Con(), RefType::table, "", "", "cRefTypes:Get->", [&](int32_t) {
            // The first row adds the key; the second raises error 457, which ForEachID catches,
            // logs under its prefix and turns into false.
            dup.Add(RefType{}, "SAME");
            return true;
        }));
    auto errors = Messages(logevent::ApplicationError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("cRefTypes:Get->457, ", 0), 0u) << errors[0];
}
