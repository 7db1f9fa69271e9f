/*
 * Checks the helpers that turn values into SQL literals and the one that computes a median in the
 * database. The literal tests compare returned text and need no database. The median test fills
 * one table with the rows of all its groups before it asks for anything, so a filtered call has to
 * pick its group out of the others and the unfiltered call sees them all.
 */
#include "platform/Database.h"
#include "shell/DBUtil.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <optional>

TEST(DBUtil, SQLTextTrimsDoublesApostrophesAndEncloses) {
    struct Case {
        const char* text;
        bool enclose;
        const char* sql;
    };
    // Spaces are trimmed but a tab is not, so a tab in front of the text survives.
    for (auto [text, enclose, sql] :
         {Case{"O'Brien", true, "'O''Brien'"}, Case{"  it's   ", false, "it''s"},
          Case{"", true, "''"}, Case{"''", false, "''''"}, Case{"\ttab ", false, "\ttab"}}) {
        EXPECT_EQ(SQLText(std::string(text), enclose), sql) << text;
    }
    // Null gives no text at all even when quotes are asked for, unlike the empty string above,
    // which gives a pair of quotes.
    EXPECT_EQ(SQLText(Variant::Null(), true), "");
    EXPECT_EQ(SQLText(Variant(int32_t(42)), true), "'42'");
}

TEST(DBUtil, SQLDateTimeWritesTheAccessDateLiteral) {
    DateTime d = DateTime::FromParts(2011, 1, 5, 7, 8, 9);
    EXPECT_EQ(SQLDateTime(d, true), "#2011-01-05 07:08:09#");
    EXPECT_EQ(SQLDateTime(d, false), "2011-01-05 07:08:09");
    EXPECT_EQ(SQLDateTime(DateTime(0), true), "#1899-12-30 00:00:00#");
    EXPECT_EQ(SQLDateTime(DateTime::FromParts(2011, 12, 31, 23, 59, 59), true),
              "#2011-12-31 23:59:59#");
}

TEST(DBUtil, GetMedianTakesTheMiddleOfTheNonNullValues) {
    TestContext ctx;
    TestDatabase tdb(ctx.Dir(), "median.db", false);
    db::Connection& con = tdb.Con();
    con.ExecuteNative("CREATE TABLE p (ID INTEGER PRIMARY KEY, grp INTEGER, price CURRENCY REAL);");
    struct Case {
        int group;
        std::vector<std::optional<double>> values;
        double median;
    };
    // An even count averages the two middle values, so group 1 gives (2 + 3) / 2 = 2.5. Nulls are
    // dropped before the middle is taken: group 4 leaves 1, 7, 9 and gives 7. Groups 3 and 5 have
    // no value left and give 0.
    const Case cases[] = {
        {1, {1, 2, 3, 4}, 2.5},
        {2, {5, 1, 3}, 3},
        {3, {}, 0},
        {4, {std::nullopt, 7, std::nullopt, 9, 1}, 7},
        {5, {std::nullopt}, 0},
        {6, {12.5}, 12.5},
        {7, {10, 20, 30, 40}, 25},
    };
    for (const Case& c : cases) {
        for (const auto& v : c.values) {
            db::Command cmd(con, "INSERT INTO p (grp, price) VALUES (?, ?);");
            cmd.AppendParameter("grp", db::DataType::Integer, Variant(int32_t(c.group)));
            cmd.AppendParameter("price", db::DataType::Currency, v ? Variant(*v) : Variant::Null());
            cmd.Execute();
        }
    }
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(GetMedian("p", "price", con, "grp = " + std::to_string(c.group)), c.median)
            << "group " << c.group;
    // Sorted, the eighth of the 15 is 5.
    EXPECT_DOUBLE_EQ(GetMedian("p", "price", con, ""), 5.0); // the 15 values of all groups
    EXPECT_THROW(GetMedian("p", "nosuchcolumn", con, ""), RuntimeError);
}
