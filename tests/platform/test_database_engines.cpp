// What the two engines must do alike where they differ underneath, and what
// only the server engine has: its statement dialect, its connection string
// and password rules, and a connection it loses.
#include "platform/Database.h"
#include "platform/RuntimeError.h"
#include "platform/db/StatementShape.h"
#include "support/ErrorNumber.h"
#include "support/PgCluster.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

// A fresh database of the engine under test with a table of the schema's words.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (TestsUsePostgres()) {
            pg = std::make_unique<PgTestDatabase>();
            cs = pg->ConnectionString();
        } else {
            const std::string path = (dir / "t.db").string();
            db::CreateDatabaseFile(path);
            cs = db::ConnectionStringForFile(path);
        }
        con.Open(cs);
        con.ExecuteNative("CREATE TABLE t (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "name TEXT COLLATE NOCASE, amount CURRENCY REAL, n INTEGER);"
                          "CREATE UNIQUE INDEX ux_t_n ON t (n);");
    }
    void Insert(const std::string& name, int n) {
        db::Command cmd(con, "INSERT INTO t (name, n) VALUES (?, ?);");
        cmd.AppendParameter("name", db::DataType::BSTR, Variant(name));
        cmd.AppendParameter("n", db::DataType::Integer, Variant(int32_t(n)));
        cmd.Execute();
    }
    long Count(const std::string& sql) {
        auto rs = con.OpenRecordset(sql);
        return rs->Field(0).ToLong();
    }
    TempDir dir;
    std::unique_ptr<PgTestDatabase> pg;
    std::string cs;
    db::Connection con;
};

} // namespace

TEST(StatementShape, WritesTheDialectForThePostgreSQLTarget) {
    struct Case {
        const char* sql;
        const char* shape;
    };
    const Case cases[] = {
        {"DELETE * FROM t WHERE ID = 5;", "DELETE FROM t WHERE ID = $1;"},
        {"SELECT TOP 3 a FROM t WHERE d < #2011-12-31 23:59:59# ORDER BY a;",
         "SELECT  a FROM t WHERE d < $1 ORDER BY a LIMIT 3;"},
        {"SELECT a & '-' & b AS x FROM t WHERE c = ? AND e = 'x'",
         "SELECT a || '-' || b AS x FROM t WHERE c = $1 AND e = $2"},
        {"SELECT @@IDENTITY AS ID FROM qbnav_tAssets;", "SELECT CAST($1 AS BIGINT) AS ID;"},
        {"SELECT STDEVP(price) AS p, STDEV(price) AS s FROM t",
         "SELECT stddev_pop(price) AS p, stddev_samp(price) AS s FROM t"},
        {"SELECT IIf(a > 1, 'big', 'small') AS k, Now() AS t0 FROM t",
         "SELECT (CASE WHEN a > 1 THEN  'big' ELSE  'small' END) AS k, LOCALTIMESTAMP(0) AS t0 "
         "FROM t"},
        // the tables were created unquoted: a quoted name is found in lower case
        {"SELECT [Price] FROM [qbnav_tAssets] WHERE \"typeID\" = 1",
         "SELECT \"price\" FROM \"qbnav_tassets\" WHERE \"typeid\" = $1"},
        // a minus before a value goes into the value; a subtraction stays
        {"SELECT a FROM t WHERE b = -1 AND c IN (2, -3) AND d = e - 4",
         "SELECT a FROM t WHERE b = $1 AND c IN ($2, $3) AND d = e - $4"},
        // a derived table gets the name the server wants
        {"SELECT COUNT(x) AS n FROM (SELECT DISTINCT x FROM t);",
         "SELECT COUNT(x) AS n FROM (SELECT DISTINCT x FROM t) AS tf_derived1;"},
        {"SELECT q.x FROM (SELECT x FROM t) q", "SELECT q.x FROM (SELECT x FROM t) q"},
    };
    db::detail::StatementShape shape;
    for (const auto& [sql, want] : cases) {
        ASSERT_TRUE(shape.Parse(sql, db::detail::Target::PostgreSQL)) << sql;
        EXPECT_EQ(shape.Text(), want) << sql;
    }
    ASSERT_TRUE(shape.Parse("SELECT a FROM t WHERE b = -1", db::detail::Target::PostgreSQL));
    EXPECT_EQ(shape.LiteralAt(0).integer, -1);
    // only an INSERT of one row of values may be kept from ending a transaction
    for (const auto& [sql, table] : std::initializer_list<std::pair<const char*, const char*>>{
             {"INSERT INTO qbnav_tAssets (a, b) VALUES (?, 'x');", "qbnav_tAssets"},
             {"INSERT INTO t (a) VALUES (1), (2)", ""},
             {"INSERT INTO t (a) SELECT a FROM u", ""},
             {"UPDATE t SET a = 1", ""}}) {
        ASSERT_TRUE(shape.Parse(sql, db::detail::Target::PostgreSQL));
        EXPECT_EQ(shape.SingleRowInsertTable(), table) << sql;
    }
    EXPECT_FALSE(
        shape.Parse("SELECT TOP 1 a FROM t UNION SELECT a FROM u", db::detail::Target::PostgreSQL));
}

TEST_F(EngineTest, TextsCompareWithoutRegardToCaseAndAmountsStayExact) {
    Insert("Tritanium", 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM t WHERE name = 'TRITANIUM';"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM t WHERE name LIKE 'trit%';"), 1);
    db::Command cmd(con, "UPDATE t SET amount = ? WHERE n = 1;");
    cmd.AppendParameter("amount", db::DataType::Currency, Variant(Money::Parse("1234567.8901")));
    cmd.Execute();
    auto rs = con.OpenRecordset("SELECT amount FROM t WHERE n = 1;");
    EXPECT_EQ(rs->Field("AMOUNT").ToMoney(), Money::Parse("1234567.8901"));
    EXPECT_TRUE(con.HasTable("T"));
    EXPECT_FALSE(con.HasTable("nosuchtable"));
}

// A duplicate, or any row the database refuses, undoes that statement alone:
// the rows stored before it in the transaction are still committed.
TEST_F(EngineTest, ARefusedRowLeavesTheTransactionUsable) {
    db::Transaction t(con);
    Insert("first", 1);
    EXPECT_EQ(ErrorNumberOf([&] { Insert("again", 1); }), errnum::DbConstraint);
    ASSERT_EQ(con.GetErrors().Count(), 1u);
    EXPECT_EQ(con.GetErrors().Item(0).sqlState, "23505"); // what the importers look for
    EXPECT_EQ(ErrorNumberOf([&] { con.Execute("UPDATE t SET nosuchcolumn = 1;"); }),
              errnum::DbSqlError);
    Insert("second", 2);
    auto rs = con.OpenRecordset("SELECT @@IDENTITY AS ID FROM t;");
    const long second = rs->Field("ID").ToLong();
    rs->Close();
    t.Commit();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM t;"), 2);
    EXPECT_EQ(Count("SELECT ID FROM t WHERE n = 2;"), second);
}

// What an import asks for when the unique key is its duplicate test: a
// duplicate is no change and no error; any other refusal still fails.
TEST_F(EngineTest, AnInsertWhoseDuplicateIsNoChangeChangesNoRowAndRaisesNothing) {
    con.ExecuteNative("CREATE TABLE u (k INTEGER NOT NULL);");
    db::Transaction t(con);
    Insert("first", 1);
    db::Command cmd(con, "INSERT INTO t (name, n) VALUES (?, ?);");
    cmd.SetDuplicateIsNoChange(true);
    cmd.AppendParameter("name", db::DataType::BSTR, Variant(std::string("again")));
    cmd.AppendParameter("n", db::DataType::Integer, Variant(int32_t(1)));
    EXPECT_EQ(cmd.Execute(), 0);
    EXPECT_EQ(con.GetErrors().Count(), 0u);
    cmd.Param(1).value = Variant(int32_t(2));
    EXPECT_EQ(cmd.Execute(), 1);
    db::Command null(con, "INSERT INTO u (k) VALUES (?);");
    null.SetDuplicateIsNoChange(true);
    null.AppendParameter("k", db::DataType::Integer, Variant());
    EXPECT_EQ(ErrorNumberOf([&] { null.Execute(); }), errnum::DbConstraint);
    t.Commit();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM t;"), 2);
    EXPECT_EQ(Count("SELECT n FROM t WHERE name = 'again';"), 2);
}

TEST(PostgreSQLProvider, TakesThePasswordOnlyFromThePasswordFile) {
    if (!TestsUsePostgres()) GTEST_SKIP() << "a test of the server engine";
    PgCluster& cluster = PgCluster::Shared();
    PgTestDatabase database;
    cluster.Run("postgres", "DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                            "'pwuser') THEN CREATE ROLE pwuser LOGIN PASSWORD 'Secret-42'; "
                            "END IF; END$$");
    const std::string cs = "Provider=PostgreSQL;Host=" + cluster.Host() +
                           ";Port=" + std::to_string(cluster.Port()) +
                           ";Database=" + database.Name() + ";User=pwuser";
    {
        db::Connection con;
        EXPECT_EQ(ErrorNumberOf([&] { con.Open(cs + ";Password=Secret-42"); }),
                  errnum::DbCannotOpen);
        ASSERT_EQ(con.GetErrors().Count(), 1u);
        const std::string says = con.GetErrors().Item(0).description;
        EXPECT_NE(says.find(".pgpass"), std::string::npos) << says;
        EXPECT_NE(says.find("PGPASSFILE"), std::string::npos) << says;
        EXPECT_EQ(says.find("Secret-42"), std::string::npos) << says;
        EXPECT_FALSE(con.IsOpen());
    }
    TempDir home;
    const std::string passFile = (home / "pgpass").string();
    {
        ScopedEnv noFile("PGPASSFILE", passFile);
        db::Connection con;
        EXPECT_EQ(ErrorNumberOf([&] { con.Open(cs); }), errnum::DbCannotOpen);
        EXPECT_NE(con.GetErrors().Item(0).description.find("password file"), std::string::npos)
            << con.GetErrors().Item(0).description;
    }
    std::ofstream(passFile) << "*:*:*:pwuser:Secret-42\n";
    ::chmod(passFile.c_str(), 0600);
    ScopedEnv withFile("PGPASSFILE", passFile);
    db::Connection con;
    con.Open(cs);
    EXPECT_EQ(con.ConnectionString(), cs);
    auto rs = con.OpenRecordset("SELECT current_user AS u;");
    EXPECT_EQ(rs->Field("u").ToString(), "pwuser");
}

// The server drops the connection (a restart, an administrator): between
// statements the provider connects again; inside a transaction the caller
// learns that the transaction is gone.
TEST(PostgreSQLProvider, ALostConnectionIsOpenedAgainOutsideATransaction) {
    if (!TestsUsePostgres()) GTEST_SKIP() << "a test of the server engine";
    PgTestDatabase database;
    db::Connection con;
    con.Open(database.ConnectionString());
    con.ExecuteNative("CREATE TABLE t (n INTEGER);");
    auto kill = [&] {
        PgCluster::Shared().Run(database.Name(),
                                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                "application_name = 'tarnfetch' AND datname = current_database()");
    };
    kill();
    EXPECT_EQ(con.Execute("INSERT INTO t (n) VALUES (1);"), 1);
    con.BeginTrans();
    con.Execute("INSERT INTO t (n) VALUES (2);");
    kill();
    EXPECT_EQ(ErrorNumberOf([&] { con.Execute("INSERT INTO t (n) VALUES (3);"); }),
              errnum::DbConnectionLost);
    // until the caller ends the lost transaction nothing runs: on a new
    // connection its later rows would be committed alone
    EXPECT_TRUE(con.InTransaction());
    EXPECT_EQ(ErrorNumberOf([&] { con.Execute("INSERT INTO t (n) VALUES (4);"); }),
              errnum::DbConnectionLost);
    EXPECT_EQ(ErrorNumberOf([&] { con.CommitTrans(); }), errnum::DbConnectionLost);
    EXPECT_FALSE(con.InTransaction());
    auto rs = con.OpenRecordset("SELECT COUNT(*) AS c FROM t;");
    EXPECT_EQ(rs->Field("c").ToLong(), 1);
    // a rollback ends a lost transaction as well, nested levels one by one
    con.BeginTrans();
    con.BeginTrans();
    con.Execute("INSERT INTO t (n) VALUES (5);");
    kill();
    EXPECT_EQ(ErrorNumberOf([&] { con.Execute("INSERT INTO t (n) VALUES (6);"); }),
              errnum::DbConnectionLost);
    con.RollbackTrans();
    EXPECT_EQ(ErrorNumberOf([&] { con.Execute("INSERT INTO t (n) VALUES (7);"); }),
              errnum::DbConnectionLost);
    con.RollbackTrans();
    EXPECT_EQ(con.Execute("INSERT INTO t (n) VALUES (8);"), 1);
    rs = con.OpenRecordset("SELECT COUNT(*) AS c FROM t;");
    EXPECT_EQ(rs->Field("c").ToLong(), 2);
}

// A row another connection holds is waited for up to the lock time-out, then
// it is the same "time-out expired" as a locked SQLite file.
TEST(PostgreSQLProvider, ALockHeldTooLongIsATimeOut) {
    if (!TestsUsePostgres()) GTEST_SKIP() << "a test of the server engine";
    PgTestDatabase database;
    db::Connection holder, waiter;
    holder.Open(database.ConnectionString());
    holder.ExecuteNative("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1);");
    waiter.Open(database.ConnectionString() + ";Lock Timeout=200");
    holder.BeginTrans();
    holder.Execute("UPDATE t SET n = 2;");
    EXPECT_EQ(ErrorNumberOf([&] { waiter.Execute("UPDATE t SET n = 3;"); }), errnum::DbBusy);
    holder.CommitTrans();
    EXPECT_EQ(waiter.Execute("UPDATE t SET n = 3;"), 1);
}
