#include "platform/Database.h"
#include "platform/RuntimeError.h"
#include "platform/db/StatementShape.h"
#include "support/ErrorNumber.h"
#include "support/PgCluster.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// A fresh database (a file, or a database on the test cluster) with one
// scratch table of every column kind.
class DatabaseTest : public ::testing::Test {
protected:
    // Leaves con open on a database that holds the empty table t. The file is created first,
    // because Open refuses a path where there is none.
    void SetUp() override {
        if (TestsUsePostgres()) {
            pg = std::make_unique<PgTestDatabase>();
            connectionString = pg->ConnectionString();
        } else {
            path = (dir / "test.db").string();
            ASSERT_TRUE(db::CreateDatabaseFile(path));
            connectionString = db::ConnectionStringForFile(path);
        }
        con.Open(connectionString);
        con.ExecuteNative(R"(
            CREATE TABLE t (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, qty INTEGER,
                            small SMALLINT, flag TINYINT, big BIGINT, price CURRENCY REAL,
                            ratio DOUBLE, stamp DATETIME, yes BOOLEAN);
        )");
    }
    // Adds one row and leaves the other columns Null. The ID comes from the database, so in a
    // fresh table the rows get 1, 2, 3 in the order of the calls.
    void Insert(const std::string& name, int qty,
                const std::string& stamp = "2011-01-05 07:08:09") {
        db::Command cmd(con, "INSERT INTO t (name, qty, stamp) VALUES (?, ?, ?);");
        cmd.AppendParameter("name", db::DataType::BSTR, Variant(name));
        cmd.AppendParameter("qty", db::DataType::Integer, Variant(int32_t(qty)));
        cmd.AppendParameter("stamp", db::DataType::Date, Variant(DateTime::Parse(stamp)));
        cmd.Execute();
    }
    // Collects the column "name" in the order of the result, so the query has to deliver a column
    // of that name.
    std::vector<std::string> Names(const std::string& sql) {
        std::vector<std::string> out;
        auto rs = con.OpenRecordset(sql);
        // A recordset opens on its first row, so the end is tested before the first move.
        for (; !rs->IsEOF(); rs->MoveNext())
            out.push_back(rs->Field("name").ToString());
        return out;
    }

    // Members are destroyed from the last to the first, so con goes before the server database and
    // the folder it works on.
    TempDir dir;
    std::unique_ptr<PgTestDatabase> pg;
    std::string path, connectionString;
    db::Connection con;
};

} // namespace

TEST(DatabaseOpen, AcceptsSQLiteConnectionStringsAndRefusesOthers) {
    SKIP_UNLESS_SQLITE();
    TempDir dir;
    // The semicolon also separates the parts of a connection string, so this path works only if it
    // is quoted there.
    std::string path = (dir / "a b;c.db").string();
    ASSERT_TRUE(db::CreateDatabaseFile(path));
    // An existing database gives false and no exception; a file of another kind throws, as the
    // next test shows.
    EXPECT_FALSE(db::CreateDatabaseFile(path)); // already a database
    // The string from the helper, one without a provider, and one with spaces, small letters and a
    // time-out are all accepted.
    for (const std::string& cs :
         {db::ConnectionStringForFile(path), "Data Source=\"" + path + "\"",
          " provider = sqlite3 ; data source=\"" + path + "\";Busy Timeout=100"}) {
        db::Connection con;
        con.Open(cs);
        EXPECT_TRUE(con.IsOpen()) << cs;
        // Open itself sets the journal mode and the synchronous level, whatever the connection
        // string says.
        auto rs = con.OpenRecordset("PRAGMA journal_mode");
        EXPECT_EQ(rs->Field(0).ToString(), "wal");
        rs = con.OpenRecordset("PRAGMA synchronous");
        EXPECT_EQ(rs->Field(0).ToLong(), 1); // NORMAL
    }

    db::Connection con;
    // The path leads to a good database, so it is the provider name alone that is refused.
    EXPECT_EQ(
        ErrorNumberOf([&] { con.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path); }),
        errnum::DbProviderNotFound);
    ASSERT_EQ(con.GetErrors().Count(), 1u);
    EXPECT_NE(con.GetErrors().Item(0).description.find("Microsoft.Jet.OLEDB.4.0"),
              std::string::npos);
    EXPECT_FALSE(con.IsOpen());
}

TEST(DatabaseOpen, FailsAtOnceForMissingFilesFoldersAndNonDatabases) {
    SKIP_UNLESS_SQLITE();
    TempDir dir;
    std::string junk = (dir / "junk.db").string();
    std::ofstream(junk) << "this is a text file and no database, long enough to have a header";
    std::filesystem::create_directory(dir / "folder.db");
    struct Case {
        std::string path;
        const char* says;
    };
    // The four causes share one error number. The description is what tells them apart, so its
    // wording is tested too.
    for (const auto& [path, says] :
         {Case{(dir / "missing.db").string(), "Could not find file"},
          Case{(dir / "nofolder" / "x.db").string(), "does not exist"},
          Case{junk, "not a database"}, Case{(dir / "folder.db").string(), "is a folder"}}) {
        db::Connection con;
        EXPECT_EQ(ErrorNumberOf([&] { con.Open(db::ConnectionStringForFile(path)); }),
                  errnum::DbCannotOpen)
            << path;
        ASSERT_EQ(con.GetErrors().Count(), 1u) << path;
        EXPECT_NE(con.GetErrors().Item(0).description.find(says), std::string::npos)
            << con.GetErrors().Item(0).description;
        EXPECT_FALSE(con.IsOpen());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.db")); // Open never creates a file
    EXPECT_THROW(db::CreateDatabaseFile(junk), RuntimeError);
    EXPECT_THROW(db::CreateDatabaseFile((dir / "nofolder" / "x.db").string()), RuntimeError);
    db::Connection con;
    // A connection that was never opened gives an error of its own instead of reaching for a
    // database.
    EXPECT_EQ(ErrorNumberOf([&] { con.Execute("SELECT 1;"); }), errnum::DbConnectionClosed);
}

// Looks at the translation alone, without a database. Each case gives the SQL, the shape it must
// become and the literals taken out of it.
TEST(StatementShape, TranslatesTheAccessDialectAndLiftsValues) {
    struct Case {
        const char* sql;
        const char* shape;
        std::vector<std::string> values; // lifted literals as text
    };
    // A literal is lifted where it is compared or stored, and a minus sign stays in the text: "x =
    // -1.5" becomes "x = -?" with the value 1.5. TOP n leaves its place and returns as LIMIT n at
    // the end of its own SELECT, which is why two blanks remain after SELECT.
    const Case cases[] = {
        {"DELETE * FROM t WHERE ID = 5;", "DELETE FROM t WHERE ID = ?;", {"5"}},
        {"SELECT * FROM t WHERE stamp < #2011-12-31 23:59:59# AND x = -1.5;",
         "SELECT * FROM t WHERE stamp < ? AND x = -?;",
         {"2011-12-31 23:59:59", "1.5"}},
        {"SELECT * FROM t WHERE d = #2011-01-05#",
         "SELECT * FROM t WHERE d = ?",
         {"2011-01-05 00:00:00"}},
        {"SELECT TOP 1 price AS ItemPrice FROM t WHERE typeID = 34 ORDER BY d DESC;",
         "SELECT  price AS ItemPrice FROM t WHERE typeID = ? ORDER BY d DESC LIMIT 1;",
         {"34"}},
        {"SELECT COUNT(typeID) AS RecCount FROM (SELECT DISTINCT TOP 10 typeID FROM t WHERE q = "
         "2);",
         "SELECT COUNT(typeID) AS RecCount FROM (SELECT DISTINCT  typeID FROM t WHERE q = ? LIMIT "
         "10);",
         {"2"}},
        {"SELECT @@IDENTITY AS ID FROM qbnav_tAssets;", "SELECT last_insert_rowid() AS ID;", {}},
        // quoted texts stay as they are, '#' and TOP included
        {"SELECT ID FROM t WHERE name = 'O''Brien #1 TOP 5' AND [x y] = 3;",
         "SELECT ID FROM t WHERE name = ? AND [x y] = ?;",
         {"O'Brien #1 TOP 5", "3"}},
        {"SELECT 'TOP 2 #x#', 7 FROM t", "SELECT 'TOP 2 #x#', 7 FROM t", {}},
        // not values: ORDER BY and GROUP BY positions, LIMIT, IS, column lists
        {"SELECT a, 1 FROM t WHERE b IS NOT 4 GROUP BY 1 ORDER BY 2 LIMIT 3 OFFSET 1;",
         "SELECT a, 1 FROM t WHERE b IS NOT 4 GROUP BY 1 ORDER BY 2 LIMIT 3 OFFSET 1;",
         {}},
        {"INSERT INTO t (a, b, c) VALUES (?, 0.005, ?);",
         "INSERT INTO t (a, b, c) VALUES (?, ?, ?);",
         {"0.005"}},
        {"UPDATE t SET security = 500 WHERE col2 = ?;",
         "UPDATE t SET security = ? WHERE col2 = ?;",
         {"500"}},
        {"CREATE TABLE x (a INTEGER DEFAULT 0, d DATETIME DEFAULT '1899-12-30 00:00:00')",
         "CREATE TABLE x (a INTEGER DEFAULT 0, d DATETIME DEFAULT '1899-12-30 00:00:00')",
         {}},
        {"SELECT * FROM t WHERE id = 99999999999999999999",
         "SELECT * FROM t WHERE id = ?",
         {"1E+20"}},
        // the dialect's text concatenation, outside literals only
        {"SELECT name & ' & ' & qty AS x FROM t WHERE a = 'R&D'",
         "SELECT name || ' & ' || qty AS x FROM t WHERE a = ?",
         {"R&D"}},
        // TOP in a subquery of a compound SELECT limits only that subquery
        {"SELECT a FROM t UNION SELECT a FROM (SELECT TOP 2 a FROM u)",
         "SELECT a FROM t UNION SELECT a FROM (SELECT  a FROM u LIMIT 2)",
         {}},
    };
    // One object parses the texts one after another, so Parse must drop the slots and literals of
    // the text before.
    db::detail::StatementShape shape;
    for (const Case& c : cases) {
        ASSERT_TRUE(shape.Parse(c.sql)) << c.sql;
        EXPECT_EQ(shape.Text(), c.shape) << c.sql;
        std::vector<std::string> lifted;
        for (const auto& slot : shape.Slots()) {
            // Slots stand in the order of the question marks. Those of the caller have no literal:
            // of the three in "VALUES (?, 0.005, ?)" just the middle one is lifted.
            if (slot.user) continue;
            const auto& l = shape.LiteralAt(slot.index);
            // Dates and quoted texts come as text, in the last branch. 99999999999999999999 is too
            // large for 64 bits, so it arrives as a real and prints as 1E+20.
            if (l.kind == db::detail::Literal::Integer)
                lifted.push_back(std::to_string(l.integer));
            else if (l.kind == db::detail::Literal::Real)
                lifted.push_back(Variant(l.real).ToString());
            else
                lifted.push_back(l.text);
        }
        EXPECT_EQ(lifted, c.values) << c.sql;
    }
    // February has no 31st day. The date is checked while parsing, so the mistake is found before
    // any database sees the text.
    EXPECT_FALSE(shape.Parse("SELECT * FROM t WHERE d < #2011-02-31 00:00:00#"));
    EXPECT_NE(shape.Error().find("date"), std::string::npos);
    // its LIMIT would bound the whole compound: refused with a word why
    for (const char* compound : {"SELECT TOP 1 a FROM t UNION SELECT a FROM u",
                                 "SELECT a FROM t UNION ALL SELECT TOP 1 a FROM u",
                                 "SELECT TOP 1 a FROM t EXCEPT SELECT a FROM u"}) {
        EXPECT_FALSE(shape.Parse(compound)) << compound;
        EXPECT_NE(shape.Error().find("TOP is not supported"), std::string::npos) << compound;
    }
    // The semicolon ends the compound, so the TOP after it belongs to a plain SELECT and is
    // allowed.
    EXPECT_TRUE(shape.Parse("SELECT a FROM t UNION SELECT a FROM u; SELECT TOP 1 a FROM t"));
}

TEST_F(DatabaseTest, RunsTheAccessDialect) {
    Insert("a", 1, "2011-01-01 00:00:00");
    Insert("b", 2, "2011-06-01 12:00:00");
    Insert("c", 3, "2012-01-01 00:00:00");
    // By falling quantity the rows are c, b, a, and the limit applies after the sorting.
    EXPECT_EQ(Names("SELECT TOP 2 name FROM t ORDER BY qty DESC;"),
              (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(Names("SELECT name FROM t WHERE stamp >= #2011-06-01 12:00:00# ORDER BY [name];"),
              (std::vector<std::string>{"b", "c"}));
    // Execute gives the number of rows changed. Just "a" lies before February 2011.
    EXPECT_EQ(con.Execute("DELETE * FROM t WHERE stamp < #2011-02-01 00:00:00#;"), 1);
    Insert("d", 4);
    auto rs = con.OpenRecordset("SELECT @@IDENTITY AS ID FROM t;");
    // The IDs 1 to 3 went to a, b and c, and the deleted 1 is not used again.
    EXPECT_EQ(rs->Field("ID").ToLong(), 4);
    EXPECT_FALSE((rs->MoveNext(), !rs->IsEOF())); // one row, whatever the table holds
    // a second statement after the first is refused, not run
    EXPECT_EQ(ErrorNumberOf([&] { con.Execute("DELETE FROM t WHERE ID = 2; DROP TABLE t;"); }),
              errnum::DbSqlError);
    // Row 2, "b", is still there, so the first statement was not run either.
    EXPECT_EQ(Names("SELECT name FROM t ORDER BY ID;"), (std::vector<std::string>{"b", "c", "d"}));
}

// Literals are lifted before the cache is asked, so texts that differ just in their values find
// the same statement.
TEST_F(DatabaseTest, TextsOfOneShapeShareOneCompiledStatement) {
    for (int i = 0; i < 3; ++i)
        Insert("n" + std::to_string(i), i);
    // The counters run on for the life of the connection, so differences are compared, here
    // without the inserts and the set-up.
    auto before = con.Stats();
    for (int i = 1; i <= 50; ++i) {
        // The ID goes through 2, 3, 1 and the text differs each time. The recordset ends with each
        // pass and gives its statement back; while it was open, the next pass could not use it.
        auto rs = con.OpenRecordset("SELECT * FROM t WHERE ID = " + std::to_string(i % 3 + 1) +
                                    " AND name <> 'x" + std::to_string(i) + "';");
        EXPECT_FALSE(rs->IsEOF());
        EXPECT_EQ(rs->Field("ID").ToLong(), i % 3 + 1);
    }
    auto after = con.Stats();
    // 50 texts of one shape: the first is compiled and the other 49 find it.
    EXPECT_EQ(after.statementsCompiled - before.statementsCompiled, 1u);
    EXPECT_EQ(after.cacheHits - before.cacheHits, 49u);

    // nested use of one shape gets a statement of its own, and both read right
    auto outer = con.OpenRecordset("SELECT name FROM t WHERE ID = 1;");
    auto inner = con.OpenRecordset("SELECT name FROM t WHERE ID = 2;");
    EXPECT_EQ(outer->Field("name").ToString(), "n0");
    EXPECT_EQ(inner->Field("name").ToString(), "n1");

    before = con.Stats();
    for (int i = 0; i < 20; ++i)
        Insert("m", i);
    // The INSERT was compiled for the first rows of this test, so 20 more need no new statement.
    EXPECT_EQ(con.Stats().statementsCompiled - before.statementsCompiled, 0u);
}

// A command run again and again writes each run's values, dates and texts
// made from dates among them, whatever ran between its runs: another
// statement of two dates, a change of the schema, the connection opened anew.
TEST_F(DatabaseTest, ACommandRunAgainWritesTheValuesOfEachRun) {
    const DateTime first = DateTime::Parse("2011-01-05 07:08:09");
    // Parameters are appended once and then just get new values, so nothing of an earlier run may
    // remain in the statement.
    db::Command insert(con, "INSERT INTO t (name, qty, stamp) VALUES (?, ?, ?);");
    insert.AppendParameter("name", db::DataType::BSTR, Variant());
    insert.AppendParameter("qty", db::DataType::Integer, Variant());
    insert.AppendParameter("stamp", db::DataType::Date, Variant());
    auto add = [&](int i) {
        // The parameter is a text, so the date is stored in its written form, which the end of the
        // test compares.
        insert.Param(0).value = Variant(first.AddDays(i)); // a date for a text
        insert.Param(1).value = Variant(int32_t(i));
        // Even rows get the first day and odd rows the day after, which gives each UPDATE below a
        // known number of rows.
        insert.Param(2).value = Variant(first.AddDays(i % 2));
        insert.Execute();
    };
    db::Command move(con, "UPDATE t SET stamp = ? WHERE stamp = ?;");
    move.AppendParameter("to", db::DataType::Date, Variant(first.AddDays(10)));
    move.AppendParameter("from", db::DataType::Date, Variant(first.AddDays(1)));
    for (int i = 0; i < 4; ++i)
        add(i);
    // Rows 1 and 3 have the second day and move to day 10.
    EXPECT_EQ(move.Execute(), 2);
    // A change of the schema can make compiled statements out of date, and the next run of insert
    // has to cope with that.
    con.ExecuteNative("CREATE TABLE u (x INTEGER);");
    add(4);
    // Closing ends the compiled statements, while both commands live on and must be compiled again
    // on the new connection.
    con.Close();
    con.Open(connectionString);
    add(5);
    move.Param(0).value = Variant(first.AddDays(20));
    move.Param(1).value = Variant(first);
    // Rows 0, 2 and 4 still have the first day. Row 5 was added with the second day after the
    // first UPDATE and stays there.
    EXPECT_EQ(move.Execute(), 3);

    // The day each row ends on, counted from first: 20 for the even rows, 10 for rows 1 and 3, and
    // 1 for row 5.
    const int stampDays[] = {20, 10, 20, 10, 20, 1};
    auto rs = con.OpenRecordset("SELECT name, qty, stamp FROM t ORDER BY qty;");
    for (int i = 0; i < 6; ++i, rs->MoveNext()) {
        ASSERT_FALSE(rs->IsEOF()) << i;
        EXPECT_EQ(rs->Field("qty").ToLong(), i);
        EXPECT_EQ(rs->Field("name").ToString(), first.AddDays(i).Format()) << i;
        EXPECT_EQ(rs->Field("stamp").ToDate().Format(), first.AddDays(stampDays[i]).Format()) << i;
    }
    // Six rows and no more, so no run was written twice.
    EXPECT_TRUE(rs->IsEOF());
}

// The first row takes values at the edge of their types, the second a Null and the zero date. Both
// are read back for value and type.
TEST_F(DatabaseTest, BindsEveryParameterTypeAndReadsValuesBackTyped) {
    db::Command cmd(con, "INSERT INTO t (name, qty, small, flag, big, price, ratio, stamp, yes) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);");
    cmd.AppendParameter("name", db::DataType::LongVarWChar, Variant("long text ü"));
    // Written as a difference because 2147483648 does not fit an int, so the lowest value cannot
    // be written directly.
    cmd.AppendParameter("qty", db::DataType::Integer, Variant(int32_t(-2147483647 - 1)));
    cmd.AppendParameter("small", db::DataType::SmallInt, Variant(int16_t(-32768)));
    cmd.AppendParameter("flag", db::DataType::TinyInt, Variant(uint8_t(1)));
    // An amount goes through a decimal parameter into a column of whole numbers and must come back
    // exact.
    cmd.AppendParameter("big", db::DataType::Decimal, Variant(Money::FromWhole(2345678901234LL)));
    cmd.AppendParameter("price", db::DataType::Currency, Variant(Money::Parse("1234.56")));
    cmd.AppendParameter("ratio", db::DataType::Double, Variant(0.005));
    // A text is accepted for a date parameter when it can be read as a date.
    cmd.AppendParameter("stamp", db::DataType::Date, Variant("2011-01-05 07:08:09"));
    cmd.AppendParameter("yes", db::DataType::Boolean, Variant(true));
    cmd.Execute();
    cmd.SetCommandText("INSERT INTO t (qty, big, price, stamp) VALUES (?, ?, ?, ?);");
    // Parameters belong to the command and not to its text. Without this the four new ones would
    // follow the nine old ones.
    cmd.ClearParameters();
    cmd.AppendParameter("qty", db::DataType::SmallInt, Variant(int32_t(7)));
    cmd.AppendParameter("big", db::DataType::BigInt, Variant(int64_t(12)));
    cmd.AppendParameter("price", db::DataType::Currency, Variant::Null());
    cmd.AppendParameter("stamp", db::DataType::Date, Variant(DateTime(0)));
    cmd.Execute();

    auto rs = con.OpenRecordset("SELECT * FROM t ORDER BY ID;");
    EXPECT_EQ(rs->Field("name"), Variant("long text ü"));
    // The declared type of the column decides what comes back: an INTEGER is 32 bits wide, a
    // SMALLINT 16.
    EXPECT_EQ(rs->Field("qty").VarType(), vt::I4);
    EXPECT_EQ(rs->Field("qty").ToLong(), -2147483647 - 1);
    EXPECT_EQ(rs->Field("small").VarType(), vt::I2);
    // names match without regard to case; the server has no one-byte integer
    EXPECT_EQ(rs->Field("FLAG").VarType(), TestsUsePostgres() ? vt::I2 : vt::UI1);
    // A BIGINT takes the width its value needs. 2345678901234 needs 64 bits, while the 12 in the
    // second row comes back as 32.
    EXPECT_EQ(rs->Field("big").VarType(), vt::I8);
    EXPECT_EQ(rs->Field("big").ToInt64(), 2345678901234LL);
    EXPECT_EQ(rs->Field("price").VarType(), vt::CY);
    EXPECT_EQ(rs->Field("price").ToMoney(), Money::Parse("1234.56"));
    EXPECT_DOUBLE_EQ(rs->Field("ratio").ToDouble(), 0.005);
    EXPECT_EQ(rs->Field("stamp").VarType(), vt::Date);
    EXPECT_EQ(rs->Field("stamp").ToDate().Format(), "2011-01-05 07:08:09");
    EXPECT_EQ(rs->Field("yes"), Variant(true));
    rs->MoveNext();
    EXPECT_EQ(rs->Field("big").VarType(), vt::I4); // an ID that fits 32 bits
    EXPECT_TRUE(rs->Field("price").IsNull());
    EXPECT_TRUE(rs->Field("name").IsNull());
    // A date value of 0 is the zero point of automation dates and not a Null.
    EXPECT_EQ(rs->Field("stamp").ToDate().Format(), "1899-12-30 00:00:00");
    EXPECT_EQ(ErrorNumberOf([&] { rs->Field("nosuchcolumn"); }), errnum::DbItemNotFound);
    // The recordset is finished before rs is given a new one.
    rs->Close();

    // aggregates over dates and amounts read back as dates and numbers
    rs = con.OpenRecordset("SELECT MAX(stamp) AS Last, COUNT(ID) AS RecCount, SUM(price) AS Total "
                           "FROM t;");
    // The result of MAX is no column of the table and has no declared type, yet it must still come
    // back as a date.
    EXPECT_EQ(rs->Field("Last").VarType(), vt::Date);
    EXPECT_EQ(rs->Field("RecCount").VarType(), vt::I4);
    // SUM passes over the Null of the second row.
    EXPECT_EQ(rs->Field("Total").ToMoney(), Money::Parse("1234.56"));
}

// Values are checked against the type of the parameter, not that of the column: 32768 would fit
// qty but not a SmallInt. A number out of range is an overflow, while a text that cannot be read
// as the type is a mismatch.
TEST_F(DatabaseTest, AValueBeyondItsParameterTypeIsAnOverflow) {
    struct Case {
        db::DataType type;
        Variant value;
        long number;
    };
    const Case cases[] = {
        {db::DataType::SmallInt, Variant(int32_t(32768)), errnum::DbNumericOverflow},
        {db::DataType::Integer, Variant(int64_t(2147483648LL)), errnum::DbNumericOverflow},
        {db::DataType::Integer, Variant(3e10), errnum::DbNumericOverflow},
        {db::DataType::TinyInt, Variant(int32_t(200)), errnum::DbNumericOverflow},
        {db::DataType::Currency, Variant(1e300), errnum::DbNumericOverflow},
        {db::DataType::Single, Variant(1e39), errnum::DbNumericOverflow},
        {db::DataType::Integer, Variant("twelve"), errnum::DbTypeMismatch},
        {db::DataType::Date, Variant("not a date"), errnum::DbTypeMismatch},
    };
    for (const Case& c : cases) {
        // The check takes place in Execute. Appending the parameter accepts the value.
        db::Command cmd(con, "INSERT INTO t (qty) VALUES (?);");
        cmd.AppendParameter("qty", c.type, c.value);
        EXPECT_EQ(ErrorNumberOf([&] { cmd.Execute(); }), c.number) << static_cast<int>(c.type);
        ASSERT_EQ(con.GetErrors().Count(), 1u);
        // The message names the parameter, so that the wrong one among several can be found.
        EXPECT_NE(con.GetErrors().Item(0).description.find("'qty'"), std::string::npos);
    }
    auto rs = con.OpenRecordset("SELECT COUNT(*) AS n FROM t;");
    // None of the refused values reached the table.
    EXPECT_EQ(rs->Field("n").ToLong(), 0);
    EXPECT_EQ(con.GetErrors().Count(), 0u); // cleared by the next operation
    db::Command missing(con, "INSERT INTO t (qty, name) VALUES (?, ?);");
    missing.AppendParameter("qty", db::DataType::Integer, Variant(int32_t(1)));
    // Two question marks and one parameter: the run must fail instead of writing a Null for the
    // missing one.
    EXPECT_NE(ErrorNumberOf([&] { missing.Execute(); }), 0);
}

// A static recordset knows its size and moves freely. The default one just goes forward, and both
// report an invalid position or column.
TEST_F(DatabaseTest, ScrollableRecordsetsMoveBothWays) {
    for (int i = 1; i <= 5; ++i)
        Insert("r" + std::to_string(i), i);
    auto rs = con.OpenRecordset("SELECT qty FROM t ORDER BY qty;", db::CursorType::Static);
    EXPECT_EQ(rs->RecordCount(), 5);
    rs->MoveLast();
    EXPECT_EQ(rs->Field(0).ToLong(), 5);
    // Three back from row 5 is row 2.
    rs->Move(-3);
    EXPECT_EQ(rs->Field(0).ToLong(), 2);
    rs->MovePrevious();
    EXPECT_EQ(rs->Field("qty").ToLong(), 1);
    rs->MovePrevious();
    // One step before the first row is still allowed. There is no current row then, so reading a
    // field or going further back fails.
    EXPECT_TRUE(rs->IsBOF());
    EXPECT_EQ(ErrorNumberOf([&] { rs->Field(0); }), errnum::DbBofEof);
    EXPECT_EQ(ErrorNumberOf([&] { rs->MovePrevious(); }), errnum::DbBofEof);
    // A move past the last row ends at EOF and is no error.
    rs->Move(10);
    EXPECT_TRUE(rs->IsEOF());
    rs->MoveFirst();
    EXPECT_EQ(rs->Field(0).ToLong(), 1);
    // a column position outside the row is no column, not a value of the next row
    EXPECT_EQ(ErrorNumberOf([&] { rs->Field(1); }), errnum::DbItemNotFound);
    EXPECT_EQ(ErrorNumberOf([&] { rs->Field(-1); }), errnum::DbItemNotFound);

    auto fwd = con.OpenRecordset("SELECT qty FROM t ORDER BY qty;");
    // A forward recordset has not read its rows yet, so it cannot know how many there are.
    EXPECT_EQ(fwd->RecordCount(), -1);
    fwd->Move(2);
    // Opened on row 1, two steps on is row 3.
    EXPECT_EQ(fwd->Field(0).ToLong(), 3);
    EXPECT_EQ(ErrorNumberOf([&] { fwd->Field(1); }), errnum::DbItemNotFound);
    EXPECT_EQ(ErrorNumberOf([&] { fwd->MovePrevious(); }), db::errnum::FeatureNotAvailable);
    EXPECT_EQ(ErrorNumberOf([&] { fwd->MoveLast(); }), db::errnum::FeatureNotAvailable);

    auto none = con.OpenRecordset("SELECT qty FROM t WHERE qty > 99;", db::CursorType::Static);
    // With no rows, both ends are true at once.
    EXPECT_TRUE(none->IsBOF() && none->IsEOF());
    EXPECT_EQ(none->RecordCount(), 0);
}

// The exception and the collection must tell the same story. A successful operation afterwards
// empties the collection.
TEST_F(DatabaseTest, ProviderErrorsFillTheErrorsCollectionAndThrow) {
    try {
        con.OpenRecordset("SELECT nosuchcolumn FROM t;");
        // Reached just when the query did not throw.
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.Number(), errnum::DbSqlError);
        ASSERT_EQ(con.GetErrors().Count(), 1u);
        const db::Error& err = con.GetErrors().Item(0);
        EXPECT_EQ(err.number, errnum::DbSqlError);
        EXPECT_EQ(err.description, e.Description());
        EXPECT_NE(err.description.find("nosuchcolumn"), std::string::npos);
    }
    // Makes a second row of the same name an error of its own number.
    con.ExecuteNative("CREATE UNIQUE INDEX u ON t (name);");
    Insert("x", 1);
    EXPECT_EQ(ErrorNumberOf([&] { Insert("x", 2); }), errnum::DbConstraint);
    EXPECT_EQ(con.GetErrors().Count(), 1u);
    Insert("y", 3);
    // The insert before this one succeeded and cleared the error of the refused row.
    EXPECT_EQ(con.GetErrors().Count(), 0u);
}

TEST_F(DatabaseTest, StdevpIsThePopulationDeviation) {
    // The mean is 5 and the squared distances add up to 32. Divided by 8 that is 4, whose root is
    // 2; the sample form STDEV divides by 7 and gives 2.13809.
    for (int v : {2, 4, 4, 4, 5, 5, 7, 9})
        Insert("v", v);
    // A row with a Null quantity must not count. As a ninth value it would change both results.
    con.Execute("INSERT INTO t (name) VALUES ('null qty');");
    auto rs = con.OpenRecordset("SELECT STDEVP(qty) AS p, STDEV(qty) AS s FROM t;");
    EXPECT_DOUBLE_EQ(rs->Field("p").ToDouble(), 2.0);
    EXPECT_NEAR(rs->Field("s").ToDouble(), 2.13809, 1e-5);
    rs = con.OpenRecordset("SELECT STDEVP(qty) AS p FROM t WHERE qty > 100;");
    // With no rows there is no deviation, and the result is Null instead of 0.
    EXPECT_TRUE(rs->Field("p").IsNull());
}

TEST_F(DatabaseTest, SavedQueriesRunByNameWithPositionalArguments) {
    // Saved queries are rows of this table. Parameters lists the names in the order in which a
    // call passes its values, so the first argument goes to prmQty and the second to prmMin.
    con.ExecuteNative(R"(
        CREATE TABLE sysSavedQueries (Name TEXT PRIMARY KEY COLLATE NOCASE, Parameters TEXT,
                                      QueryText TEXT);
        INSERT INTO sysSavedQueries VALUES ('spNameByQty', 'prmQty, prmMin',
            'SELECT name FROM t WHERE qty = :prmQty AND ID >= :prmMin;');
    )");
    Insert("a", 1);
    Insert("b", 2);
    auto rs = con.ExecuteSavedQuery("spNameByQty", {Variant(int32_t(2)), Variant(int32_t(1))});
    ASSERT_FALSE(rs->IsEOF());
    EXPECT_EQ(rs->Field("name").ToString(), "b");
    // The name is found without regard to case.
    db::Command cmd(con, "SPNAMEBYQTY");
    // Makes the command take its text as the name of a saved query and not as SQL.
    cmd.SetCommandType(db::CommandType::StoredProc);
    cmd.AppendParameter("prmQty", db::DataType::Integer, Variant(int32_t(1)));
    cmd.AppendParameter("prmMin", db::DataType::Integer, Variant(int32_t(1)));
    rs = cmd.ExecuteQuery();
    EXPECT_EQ(rs->Field("name").ToString(), "a");
    EXPECT_EQ(ErrorNumberOf([&] { con.ExecuteSavedQuery("spMissing", {}); }), errnum::DbSqlError);
    EXPECT_EQ(con.GetErrors().Count(), 1u);
    // a call with fewer arguments leaves the others Null, not the last call's values
    rs = con.ExecuteSavedQuery("spNameByQty", {Variant(int32_t(1))});
    // prmMin is Null, and a comparison with Null is never true. Had the 1 of the last call
    // remained, "a" would have been found.
    EXPECT_TRUE(rs->IsEOF());
}

TEST_F(DatabaseTest, DiskFullIOErrorAndReadOnlyHaveTheirOwnNumbers) {
    SKIP_UNLESS_SQLITE();
    Insert("a", 1);
    // a database that may not grow stands for a full disk
    con.ExecuteNative("PRAGMA max_page_count = " +
                      std::to_string(con.OpenRecordset("PRAGMA page_count;")->Field(0).ToLong()) +
                      ";");
    // Far more than the free space in the existing pages can hold.
    const std::string big(100000, 'x');
    EXPECT_EQ(ErrorNumberOf([&] { Insert(big, 2); }), errnum::DbDiskFull);
    EXPECT_NE(con.GetErrors().Item(0).description.find("The disk is full"), std::string::npos);

    db::Connection reader;
    reader.Open(db::ConnectionStringForFile(path));
    // Puts a second connection into read-only mode without touching the rights of the file.
    reader.ExecuteNative("PRAGMA query_only = 1;");
    EXPECT_EQ(ErrorNumberOf([&] { reader.Execute("DELETE FROM t;"); }), errnum::DbReadOnly);
    EXPECT_NE(reader.GetErrors().Item(0).description.find("read-only"), std::string::npos);
}

// The statement cache keeps the statements in use when composed filters fill it.
TEST_F(DatabaseTest, AFullStatementCacheEvictsTheLeastRecentlyUsed) {
    Insert("a", 1);
    // Close gives the statement back to the cache. It is the same query each time, so it should be
    // compiled just once.
    auto steady = [&] { con.OpenRecordset("SELECT name FROM t WHERE ID = 1;")->Close(); };
    steady();
    // Many more shapes than the 512 the cache may hold, so old ones have to go.
    for (int i = 0; i < 2000; ++i) {
        // a new shape each time: another column list
        con.OpenRecordset("SELECT name, " + std::to_string(i) + " AS c" + std::to_string(i) +
                          " FROM t WHERE ID = 1;")
            ->Close();
        // Read after the new shape was compiled, so any rise from here on comes from steady. Its
        // use in each pass keeps it among the recent ones; a cache that dropped the oldest first
        // would lose it.
        const uint64_t compiled = con.Stats().statementsCompiled;
        steady();
        ASSERT_EQ(con.Stats().statementsCompiled, compiled) << i;
    }
    EXPECT_LE(con.Stats().cachedStatements, 512u);
}

// A write transaction takes the write lock when it begins (BEGIN IMMEDIATE),
// so that it waits the busy time-out for another program's lock instead of
// failing at its first write.
TEST_F(DatabaseTest, AWriteTransactionWaitsForAnotherProgramsLock) {
    SKIP_UNLESS_SQLITE(); // the server locks rows, not the database
    db::Connection other;
    other.Open(db::ConnectionStringForFile(path));
    // Holds the write lock until the thread below commits.
    other.BeginTrans();
    other.Execute("INSERT INTO t (name) VALUES ('theirs');");
    // From here to the join, other belongs to this thread alone.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.CommitTrans();
    });
    const auto before = std::chrono::steady_clock::now();
    try {
        // Waits here until the other connection commits. The transaction starts after that and so
        // sees the row "theirs".
        db::Transaction mine(con);
        // a read first: in a deferred transaction the write after it could not wait
        EXPECT_EQ(Names("SELECT name FROM t;"), std::vector<std::string>{"theirs"});
        Insert("mine", 1);
        mine.Commit();
    } catch (const RuntimeError& e) {
        ADD_FAILURE() << e.Number() << " " << e.Description();
    }
    release.join();
    // Less than the 300 ms of the sleep, because the thread may have started a little before the
    // time was taken.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
    EXPECT_EQ(Names("SELECT name FROM t ORDER BY ID;"),
              (std::vector<std::string>{"theirs", "mine"}));
}

TEST_F(DatabaseTest, TransactionsCommitRollBackAndNest) {
    {
        // The transaction begins with the object. Commit keeps the work, and leaving the block
        // without it rolls back.
        db::Transaction t(con);
        Insert("kept", 1);
        t.Commit();
    }
    {
        db::Transaction t(con);
        Insert("dropped", 2);
    } // no Commit: rolled back
    {
        db::Transaction outer(con);
        Insert("outer", 3);
        {
            // Begun inside another, it undoes just its own work: "inner" goes and "outer" stays.
            db::Transaction inner(con);
            EXPECT_EQ(con.TransactionLevel(), 2);
            Insert("inner", 4);
        }
        outer.Commit();
    }
    EXPECT_FALSE(con.InTransaction());
    EXPECT_EQ(Names("SELECT name FROM t ORDER BY ID;"),
              (std::vector<std::string>{"kept", "outer"}));
    // All levels are closed by now, so there is nothing left to commit.
    EXPECT_EQ(ErrorNumberOf([&] { con.CommitTrans(); }), db::errnum::NoTransaction);
}

// A second connection counts the rows while the first has a row written but not committed.
TEST_F(DatabaseTest, ReadersOfTheFileSeeOnlyCommittedRows) {
    Insert("old", 1);
    db::Connection reader;
    reader.Open(connectionString);
    con.BeginTrans();
    Insert("new", 2);
    auto rs = reader.OpenRecordset("SELECT COUNT(*) AS n FROM t;");
    EXPECT_EQ(rs->Field("n").ToLong(), 1); // WAL: the writer does not block the reader
    // An open query would keep the reader on its old view of the data, so it is closed before the
    // second count.
    rs->Close();
    con.CommitTrans();
    rs = reader.OpenRecordset("SELECT COUNT(*) AS n FROM t;");
    EXPECT_EQ(rs->Field("n").ToLong(), 2);
}

// The recordset notices that its connection is closed and reports it, instead of using a statement
// that no longer exists.
TEST_F(DatabaseTest, ARecordsetOutlivingItsConnectionFailsCleanly) {
    Insert("a", 1);
    Insert("b", 2);
    auto rs = con.OpenRecordset("SELECT name FROM t;");
    EXPECT_EQ(rs->Field(0).ToString(), "a");
    con.Close();
    EXPECT_EQ(ErrorNumberOf([&] { rs->Field(0); }), errnum::DbConnectionClosed);
    EXPECT_EQ(ErrorNumberOf([&] { rs->MoveNext(); }), errnum::DbConnectionClosed);
    // Closing is allowed even now, after the connection.
    rs->Close();
    con.Close(); // twice is harmless
}

TEST_F(DatabaseTest, ABulkInsertStoresEveryValueAndARefusedBatchLeavesTheTransactionUsable) {
    con.ExecuteNative("CREATE UNIQUE INDEX t_name ON t (name);");
    // Writes one row for each name through a bulk insert and gives the number of rows stored.
    auto bulk = [&](std::initializer_list<Variant> names) {
        db::BulkInsert rows(con, "t",
                            {{"name", db::DataType::BSTR, 0, Variant::Null()},
                             {"qty", db::DataType::Integer, 0, Variant::Null()},
                             {"price", db::DataType::Currency, 0, Variant::Null()},
                             {"stamp", db::DataType::Date, 0, Variant::Null()}});
        int32_t qty = 0;
        for (const Variant& name : names) {
            rows.Param(0).value = name;
            // Rows alternate between a number and a Null: the four rows below get 0, Null, 2 and
            // Null.
            rows.Param(1).value = qty % 2 ? Variant::Null() : Variant(qty);
            rows.Param(2).value = Variant(Money::Parse("12.3456"));
            rows.Param(3).value = Variant(DateTime::Parse("2011-01-05 07:08:09"));
            // Takes the values the parameters have at this moment as one row, and they are then
            // overwritten for the next.
            rows.Add();
            ++qty;
        }
        // Rows count as stored just after this call, and it is also where a test below expects the
        // batch to be refused.
        return rows.Finish();
    };
    {
        db::Transaction t(con);
        Insert("before", 9);
        // the separators of the server's bulk text, a backslash and a null survive
        EXPECT_EQ(bulk({Variant(std::string("tab\there")), Variant(std::string("line\nbreak\r")),
                        Variant(std::string("back\\slash \\N")), Variant::Null()}),
                  4);
        // a duplicate fails the batch as a whole, not the transaction around it
        EXPECT_EQ(ErrorNumberOf([&] {
                      bulk({Variant(std::string("fresh")), Variant(std::string("before"))});
                  }),
                  errnum::DbConstraint);
        Insert("after", 10);
        t.Commit();
    }
    EXPECT_EQ(Names("SELECT name FROM t WHERE name IS NOT NULL ORDER BY ID;"),
              (std::vector<std::string>{"before", "tab\there", "line\nbreak\r", "back\\slash \\N",
                                        "after"}));
    // The condition leaves out "before" with 9 and "after" with 10, so the four bulk rows remain.
    // Their quantities add up to 0 + 2, as the Nulls do not count.
    auto rs = con.OpenRecordset("SELECT COUNT(*) AS n, SUM(qty) AS q, MIN(price) AS p, "
                                "MAX(stamp) AS s FROM t WHERE qty IS NULL OR qty < 9;");
    EXPECT_EQ(rs->Field("n").ToLong(), 4);
    EXPECT_EQ(rs->Field("q").ToLong(), 2);
    EXPECT_EQ(rs->Field("p").ToMoney(), Money::Parse("12.3456"));
    EXPECT_EQ(rs->Field("s").ToDate().Format(), "2011-01-05 07:08:09");
    rs->Close();
    // a batch not finished stores nothing
    {
        // Goes out of scope with a row added but without Finish.
        db::BulkInsert unfinished(con, "t", {{"name", db::DataType::BSTR, 0, Variant::Null()}});
        unfinished.Param(0).value = Variant(std::string("unfinished"));
        unfinished.Add();
    }
    EXPECT_TRUE(Names("SELECT name FROM t WHERE name = 'unfinished';").empty());
}

// 5.31 has no exact binary form. The amount as stored and the real number it is compared with must
// still come out equal, whether the number stands in the SQL or comes as a parameter.
TEST_F(DatabaseTest, ARealLiteralOrParameterEqualsTheMoneyItWrites) {
    db::Command insert(con, "INSERT INTO t (name, price) VALUES ('a', ?);");
    insert.AppendParameter("price", db::DataType::Currency, Variant(Money::Parse("5.31")));
    insert.Execute();
    // A COUNT without GROUP BY gives exactly one row, so the field is read without a test for the
    // end.
    auto count = [&](db::Command& cmd) {
        auto rs = cmd.ExecuteQuery();
        return rs->Field(0).ToLong();
    };
    // The literal is lifted out of the text, so this query too compares with a bound value.
    db::Command literal(con, "SELECT COUNT(*) FROM t WHERE price = 5.31;");
    EXPECT_EQ(count(literal), 1);
    db::Command param(con, "SELECT COUNT(*) FROM t WHERE price = ?;");
    param.AppendParameter("p", db::DataType::Double, Variant(5.31));
    EXPECT_EQ(count(param), 1);
}
