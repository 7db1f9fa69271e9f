// The database connection as an automation object: open, execute, read the
// recordset's fields by position and name, and the errors of a closed object.
#include "platform/RuntimeError.h"
#include "platform/com/AdoObjects.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/Dispatch.h"

#include "support/ErrorNumber.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

namespace {

class AdoTest : public ::testing::Test {
protected:
    // Two rows go in through a direct connection, which is then closed, so that the tests reach
    // the database through the automation object alone.
    AdoTest() {
        db_.Con().Execute("INSERT INTO qbnav_tEVEChar (EVEcharID, EVEcharName) VALUES (91830001, "
                          "'Ilsa Tarn')");
        db_.Con().Execute("INSERT INTO qbnav_tEVEChar (EVEcharID, EVEcharName) VALUES (91830002, "
                          "'Beren Coldwater')");
        db_.Con().Close();
    }

    com::Var Get(IDispatch* o, const char* name) {
        return com::CallByName(o, name, DISPATCH_PROPERTYGET);
    }
    // The arguments are pointers to VARIANTs owned by the caller, which is why the tests keep each
    // com::Var in a named local until the call is over.
    com::Var Call(IDispatch* o, const char* name, std::vector<const VARIANT*> args = {}) {
        return com::CallByName(o, name, DISPATCH_METHOD, args);
    }
    // The error as an HRESULT: a late-bound caller sees the provider's
    // 0x800A.... numbers by their low word, as it sees its own.
    static long NumberOf(const std::function<void()>& f) {
        const long number = ErrorNumberOf(f);
        // A call that raises nothing gives a plain 0, so a test can compare with 0 to ask whether
        // there was an error at all.
        return number ? com::HResultOfNumber(number) : 0;
    }

    // The order matters: db_ is built inside dir_, so dir_ has to be declared first and is
    // destroyed last.
    TempDir dir_;
    TestDatabase db_{dir_};
    com::ComPtr<IDispatch> con_ = com::ado::CreateConnection();
};

TEST_F(AdoTest, ACallerQueriesTheDatabaseThroughTheConnectionObject) {
    EXPECT_EQ(Get(con_.Get(), "State").Get().lVal, com::ado::kStateClosed);
    com::Var cs = com::Var::Text(db_.ConnectionString());
    Call(con_.Get(), "Open", {&cs.Get()});
    EXPECT_EQ(Get(con_.Get(), "State").Get().lVal, com::ado::kStateOpen);
    // Nothing has set the two timeouts, so these are the defaults, the same 30 and 15 seconds as
    // in ADO.
    EXPECT_EQ(Get(con_.Get(), "CommandTimeout").Get().lVal, 30);
    EXPECT_EQ(Get(con_.Get(), "ConnectionTimeout").Get().lVal, 15);
    ASSERT_NE(com::ado::ConnectionOf(con_.Get()), nullptr);
    EXPECT_TRUE(com::ado::ConnectionOf(con_.Get())->IsOpen());

    com::Var sql = com::Var::Text("SELECT EVEcharID, EVEcharName FROM qbnav_tEVEChar ORDER BY "
                                  "EVEcharID");
    com::Var rs = Call(con_.Get(), "Execute", {&sql.Get()});
    // Checked with ASSERT because the next line reads pdispVal, which holds an object pointer only
    // for this type.
    ASSERT_EQ(rs.Type(), VT_DISPATCH);
    // A borrowed pointer: rs owns the reference and has to outlive rows.
    IDispatch* rows = rs.Get().pdispVal;
    com::Var fields = Get(rows, "Fields");
    EXPECT_EQ(Get(fields.Get().pdispVal, "Count").Get().lVal, 2);

    std::vector<std::string> seen;
    // The name differs in case from the column EVEcharName, so the lookup by name must ignore
    // case.
    com::Var byIndex = com::Var::Long(0), byName = com::Var::Text("evecharname");
    // VARIANT_TRUE is -1 and not 1, so the flag is compared with the named constant. The loop ends
    // only because MoveNext advances the recordset.
    while (Get(rows, "EOF").Get().boolVal == VARIANT_FALSE) {
        com::Var first =
            com::CallByName(fields.Get().pdispVal, "Item", DISPATCH_PROPERTYGET, {&byIndex.Get()});
        com::Var second =
            com::CallByName(fields.Get().pdispVal, "Item", DISPATCH_PROPERTYGET, {&byName.Get()});
        seen.push_back(com::ToVariant(Get(first.Get().pdispVal, "Value").Get()).ToString() + " " +
                       com::ToVariant(Get(second.Get().pdispVal, "Value").Get()).ToString());
        Call(rows, "MoveNext");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"91830001 Ilsa Tarn", "91830002 Beren Coldwater"}));
    Call(rows, "Close");
    // A closed recordset still answers State, while asking it for EOF raises an error.
    EXPECT_EQ(Get(rows, "State").Get().lVal, com::ado::kStateClosed);
    EXPECT_EQ(NumberOf([&] { Get(rows, "EOF"); }), errnum::DbConnectionClosed);
}

TEST_F(AdoTest, AStatementWithoutRowsCountsTheRowsItChanged) {
    com::Var cs = com::Var::Text(db_.ConnectionString());
    Call(con_.Get(), "Open", {&cs.Get()});
    // No row count can be -5, so the 2 checked below must have been written by the call, through
    // the reference in byRef.
    int32_t affected = -5;
    com::Var sql =
        com::Var::Text("UPDATE qbnav_tEVEChar SET EVEcharName = 'X' WHERE EVEcharID > 0");
    com::Var byRef = com::Var::ByRef(&affected);
    com::Var rs = Call(con_.Get(), "Execute", {&sql.Get(), &byRef.Get()});
    EXPECT_EQ(affected, 2);
    // Even an UPDATE returns a recordset object. It has no rows to read and is therefore already
    // closed.
    EXPECT_EQ(Get(rs.Get().pdispVal, "State").Get().lVal, com::ado::kStateClosed);
}

TEST_F(AdoTest, ThePasswordOfAConnectionStringIsNeverHandedOut) {
    com::Var cs = com::Var::Text("Provider=SQLite;Data Source=" + db_.Path() + ";Password=hunter2");
    // The string is set as a property here, so the Open below runs without an argument and has to
    // take it from there.
    com::CallByName(con_.Get(), "ConnectionString", DISPATCH_PROPERTYPUT, {&cs.Get()});
    std::string closed = com::ToVariant(Get(con_.Get(), "ConnectionString").Get()).ToString();
    Call(con_.Get(), "Open");
    std::string open = com::ToVariant(Get(con_.Get(), "ConnectionString").Get()).ToString();
    // Checked before and after opening. The path must still appear, so an empty string would not
    // pass as a hidden password.
    for (const std::string& shown : {closed, open}) {
        EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
        EXPECT_NE(shown.find(db_.Path()), std::string::npos) << shown;
    }
}

TEST_F(AdoTest, ErrorsOfTheProviderReachTheCaller) {
    // The file does not exist: opening it has to fail and leave the connection closed, not create
    // a new database.
    com::Var missing = com::Var::Text("Provider=SQLite;Data Source=" + (dir_ / "none.db").string());
    EXPECT_NE(NumberOf([&] { Call(con_.Get(), "Open", {&missing.Get()}); }), 0);
    EXPECT_EQ(Get(con_.Get(), "State").Get().lVal, com::ado::kStateClosed);
    com::Var sql = com::Var::Text("SELECT 1");
    EXPECT_EQ(NumberOf([&] { Call(con_.Get(), "Execute", {&sql.Get()}); }),
              errnum::DbConnectionClosed);

    com::Var cs = com::Var::Text(db_.ConnectionString());
    Call(con_.Get(), "Open", {&cs.Get()});
    com::Var bad = com::Var::Text("SELECT nothing FROM qbnav_tEVEChar");
    EXPECT_EQ(NumberOf([&] { Call(con_.Get(), "Execute", {&bad.Get()}); }), errnum::DbSqlError);
    // The statement refused above now succeeds, and it does so after a failed one, so an SQL error
    // leaves the connection usable.
    com::Var rs = Call(con_.Get(), "Execute", {&sql.Get()});
    com::Var fields = Get(rs.Get().pdispVal, "Fields");
    // SELECT 1 has a single column, so position 9 is out of range.
    com::Var nine = com::Var::Long(9);
    EXPECT_EQ(NumberOf([&] {
                  com::CallByName(fields.Get().pdispVal, "Item", DISPATCH_PROPERTYGET,
                                  {&nine.Get()});
              }),
              errnum::DbItemNotFound);
    // reopening an open connection is refused; the connection stays open
    EXPECT_NE(NumberOf([&] { Call(con_.Get(), "Open", {&cs.Get()}); }), 0);
    EXPECT_EQ(Get(con_.Get(), "State").Get().lVal, com::ado::kStateOpen);
}

} // namespace
