/*
 * Checks that one declaration of a table drives its CREATE and INSERT texts and the saving and
 * reading of a record's fields. Bind ties the declared columns to members of Probe; SavedColumns
 * then yields the values to write and ReadFields puts a row back into the object. The column flags
 * decide what is left out of an insert or update and what a Null does when read. The database test
 * saves one record, updates it and then sets its columns to Null step by step, so its steps depend
 * on their order.
 */
#include "platform/Database.h"
#include "shell/RecordTable.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

// A record whose columns show each way a declared column can be saved and read.
struct Probe {
    int32_t ID = 0;
    std::string name = "x";
    int32_t count = 0;
    DateTime added;
    int32_t keep = 5;    // kept when the column holds Null
    int32_t flagged = 0; // the schema's default, never saved
    Money signedPrice;   // saved as its absolute value
    // Only the saving side drops the sign: -25 is stored as 25, and SetPrice takes what it reads
    // unchanged, so the sign does not come back.
    Money Absolute() const { return signedPrice < Money() ? -signedPrice : signedPrice; }
    void SetPrice(Money m) { signedPrice = m; }
};

using namespace record::column;
// The order matters: it is the column order of the generated texts, and Bind below lists the
// members in the same order.
constexpr record::ColumnDecl kProbeColumns[] = {
    Text("name"),
    Integer("count"),
    Date("added", record::kNotUpdated),
    Integer("keep", record::kKeepIfNull),
    {"flagged", db::DataType::Integer, "INTEGER NOT NULL DEFAULT 7", record::kNotSaved},
    Currency("price"),
};
constexpr record::TableDecl kProbe{"tProbe", kAutoID, kProbeColumns};
// Via binds a column to a getter and setter pair instead of a data member, here to store a derived
// value.
constexpr auto kProbeFields =
    record::Bind<Probe, &Probe::name, &Probe::count, &Probe::added, &Probe::keep, &Probe::flagged,
                 record::Via<&Probe::Absolute, &Probe::SetPrice>{}>(kProbe);

Probe LoadProbe(db::Connection& con, int32_t id) {
    // A fresh object on each call, so a field the read leaves alone shows its initial value.
    Probe p;
    EXPECT_TRUE(record::LoadByID(con, record::TableName(kProbe), id, "cProbe:Load->",
                                 [&](const db::Recordset& row) {
                                     p.ID = row.Field("ID").ToLong();
                                     record::ReadFields(row, kProbeFields, p);
                                 }));
    return p;
}

TEST(RecordTable, TextsComeFromTheDeclaration) {
    // The ID column comes from the table's key kind rather than the column list, and the table
    // name gets its prefix here.
    EXPECT_EQ(record::CreateTableText(kProbe), "CREATE TABLE IF NOT EXISTS qbnav_tProbe (\n"
                                               "    ID INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                               "    name TEXT COLLATE NOCASE,\n"
                                               "    count INTEGER,\n"
                                               "    added DATETIME,\n"
                                               "    keep INTEGER,\n"
                                               "    flagged INTEGER NOT NULL DEFAULT 7,\n"
                                               "    price CURRENCY REAL);\n");
    // The column marked as not saved is missing, but the insert-only date is present, since it is
    // left out of updates alone.
    EXPECT_EQ(record::InsertText(kProbe), "INSERT INTO qbnav_tProbe (name, count, added, keep, "
                                          "price) VALUES (?, ?, ?, ?, ?);");
}

TEST(RecordTable, SavesAndReadsEachColumnAsDeclared) {
    TestContext ctx;
    TestDatabase tdb(ctx.Dir());
    db::Connection& con = tdb.Con();
    con.ExecuteNative(record::CreateTableText(kProbe));
    const std::string table = record::TableName(kProbe);

    Probe p;
    p.name = "Tritanium";
    p.count = 12;
    p.added = DateTime::FromParts(2011, 3, 1, 10, 0, 1);
    p.keep = 9;
    p.flagged = 3;
    p.signedPrice = Money::FromWhole(-25);
    // The last argument of SavedColumns must agree with the insert flag of Save, because it
    // decides whether the insert-only date is included.
    ASSERT_TRUE(record::Save(con, table, true, record::SavedColumns(kProbeFields, p, true), p.ID,
                             "cProbe:Save->"));
    Probe stored = LoadProbe(con, p.ID);
    EXPECT_EQ(stored.name, "Tritanium");
    EXPECT_EQ(stored.count, 12);
    EXPECT_EQ(stored.added.Format(), "2011-03-01 10:00:01");
    EXPECT_EQ(stored.keep, 9);
    EXPECT_EQ(stored.flagged, 7); // not saved: the column's default
    EXPECT_EQ(stored.signedPrice, Money::FromWhole(25));

    // an update leaves the insert-only date alone
    p.count = 13;
    // Changed on purpose, so that an update which wrote the date would show 2012 below.
    p.added = DateTime::FromParts(2012, 1, 1, 0, 0, 0);
    ASSERT_TRUE(record::Save(con, table, false, record::SavedColumns(kProbeFields, p, false), p.ID,
                             "cProbe:Save->"));
    stored = LoadProbe(con, p.ID);
    EXPECT_EQ(stored.count, 13);
    EXPECT_EQ(stored.added.Format(), "2011-03-01 10:00:01");

    // Nulls: text reads empty, a date the zero date, a kept column keeps its
    // field, a number otherwise is a read error
    con.Execute("UPDATE " + table + " SET name = NULL, added = NULL, keep = NULL;");
    stored = LoadProbe(con, p.ID);
    EXPECT_EQ(stored.name, "");
    EXPECT_EQ(stored.added.Format(), "1899-12-30 00:00:00");
    // This is the initial value of a new Probe, not the 9 stored before.
    EXPECT_EQ(stored.keep, 5);
    con.Execute("UPDATE " + table + " SET count = NULL;");
    // The plain integer column has no flag for Null, so the read raises an error; LoadByID logs it
    // once and returns false.
    Probe failed;
    EXPECT_FALSE(record::LoadByID(con, table, p.ID, "cProbe:Load->", [&](const db::Recordset& row) {
        record::ReadFields(row, kProbeFields, failed);
    }));
    EXPECT_EQ(ctx.Events(logevent::ApplicationError).size(), 1u);
}

} // namespace
