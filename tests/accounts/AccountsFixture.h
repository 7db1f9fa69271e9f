// A test database with the whole schema and helpers that write key,
// character and member rows the way the desktop application stores them.
#pragma once

#include "platform/Database.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each test gets its own fixture object, so the rows one test writes through these helpers are
// written to the database its own fixture opened. The helpers use plain SQL rather than the
// account classes, so a test can compare what those classes do with rows they did not write.
class AccountsTest : public ::testing::Test {
protected:
    AccountsTest() : tdb(ctx.Dir()) {}

    db::Connection& Con() { return tdb.Con(); }

    // A key row; returns its ID.
    int32_t AddKey(int32_t userID, int32_t keyIDChar, int defaultAccount,
                   const std::string& vCodeCorp = "'corpcode'") {
        // vCodeCorp goes into the statement as SQL text, so the caller brings the quotes:
        // "'corpcode'" stores a text, "NULL" stores a null. keyIDCorp is derived from keyIDChar,
        // so AddKey(7001, 1234567, 0) stores 1234568.
        Con().Execute("INSERT INTO qbnav_tEVEAPIKeys (EVEuserID, EVEapiKeyFull, DefaultAccount, "
                      "AccountName, vCodeChar, keyIDChar, vCodeCorp, keyIDCorp) VALUES (" +
                      std::to_string(userID) + ", NULL, " + std::to_string(defaultAccount) +
                      ", 'Account " + std::to_string(userID) + "', 'charcode', " +
                      std::to_string(keyIDChar) + ", " + vCodeCorp + ", " +
                      std::to_string(keyIDChar + 1) + ");");
        return LastID();
    }

    // A character row (IsVirtual and skill levels left null unless given).
    int32_t AddChar(int32_t userID, int32_t charID, const std::string& name, int defaultChar,
                    const std::string& isVirtual = "NULL") {
        // name is quoted here and must hold no apostrophe, while isVirtual is inserted as raw SQL
        // so that NULL stays possible.
        Con().Execute("INSERT INTO qbnav_tEVEChar (EVEuserID, EVECharName, EVEcharID, DefaultChar, "
                      "EVECorpName, EVECorpID, IsVirtual) VALUES (" +
                      std::to_string(userID) + ", '" + name + "', " + std::to_string(charID) +
                      ", " + std::to_string(defaultChar) + ", 'Tarn Mercantile Exchange', " +
                      "98123456, " + isVirtual + ");");
        return LastID();
    }

    void LinkReal(int32_t virtualRowID, int32_t realCharID, int32_t realUserID) {
        Con().Execute("INSERT INTO qbnav_tRealToVirtChar (IDCharVirtual, IDCharReal, "
                      "IDEVEUserReal) VALUES (" +
                      std::to_string(virtualRowID) + ", " + std::to_string(realCharID) + ", " +
                      std::to_string(realUserID) + ");");
    }

    // Valid only directly after an insert on this same connection; a later insert replaces the
    // value.
    int32_t LastID() { return static_cast<int32_t>(Con().LastInsertId()); }

    // One integer column of every row of table in ID order.
    std::vector<int32_t> Column(const std::string& table, const std::string& column,
                                const std::string& order = "ID") {
        // The fixed order lets a test compare the whole column with a literal list; a table
        // without rows gives an empty vector.
        std::vector<int32_t> out;
        auto rs =
            Con().OpenRecordset("SELECT " + column + " FROM " + table + " ORDER BY " + order + ";");
        for (; !rs->IsEOF(); rs->MoveNext())
            out.push_back(rs->Field(0).ToLong());
        return out;
    }

    long Count(const std::string& table, const std::string& where = "") {
        // where is the bare condition, since the keyword is added here; blank counts the whole
        // table.
        auto rs = Con().OpenRecordset("SELECT COUNT(*) AS n FROM " + table +
                                      (where.empty() ? "" : " WHERE " + where) + ";");
        return rs->Field("n").ToLong();
    }

    std::vector<std::string> Messages(long event) const {
        std::vector<std::string> out;
        for (const LoggedEvent& e : ctx.Events(event))
            out.push_back(e.message);
        return out;
    }

    // Declared before tdb because tdb is built from ctx.Dir(); members are destroyed in reverse,
    // so the database goes before its context.
    TestContext ctx;
    TestDatabase tdb;
};
