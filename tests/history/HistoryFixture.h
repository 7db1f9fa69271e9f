// A real database with the schema and a few rows of two characters of one
// corporation: assets, item values, market orders, and helpers that write
// wallet transactions and journal entries the way the imports store them.
#pragma once

#include "history/WealthHistory.h"
#include "platform/Database.h"
#include "shell/DBUtil.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <string>

// A fresh database for each test, seeded by the constructor. Derived fixtures add their own rows
// in their constructors, which run after this one and so can use Con(), Exec(), Trade() and
// Journal().
class HistoryTest : public ::testing::Test {
protected:
    // The seeding statements and the inserts below repeat 7001 and the character and corporation
    // IDs as literals, so a change here has to be made there as well.
    static constexpr int32_t kAccount = 7001;
    static constexpr int64_t kIlsa = 91830001, kBeren = 91830002, kCorp = 98123456;

    HistoryTest() : tdb_(ctx_.Dir()) {
        Exec("INSERT INTO qbnav_tEVEChar (EVEuserID, EVECharName, EVEcharID, EVECorpName, "
             "EVECorpID, IsVirtual) VALUES (7001, 'Ilsa Tarn', 91830001, "
             "'Tarn Mercantile Exchange', 98123456, 0), (7001, 'Beren Coldwater', 91830002, "
             "'Tarn Mercantile Exchange', 98123456, 0);");
        Exec("INSERT INTO invTypes (typeID, typeName) VALUES (34, 'Tritanium'), (35, 'Pyerite'), "
             "(36, 'Mexallon');");
    }

    db::Connection& Con() { return tdb_.Con(); }
    void Exec(const std::string& sql) { Con().ExecuteNative(sql); }

    static history::Owner Ilsa() {
        return {history::OwnerKind::Character, kIlsa, "Ilsa Tarn", kAccount};
    }
    static history::Owner Corp() {
        return {history::OwnerKind::Corporation, kCorp, "Tarn Mercantile Exchange", kAccount};
    }

    // One stored wallet transaction (type 1 sell, 2 buy) at "yyyy-mm-dd hh:nn:ss".
    void Trade(const std::string& when, int typeID, int quantity, double price, int type,
               int charOrCorp = 1, int64_t character = kIlsa, int transactionFor = 1,
               int ignore = 0) {
        static int64_t nextID = 5000;
        // The values are pasted into the statement text, so the time must not contain a quote.
        // std::to_string writes a price with six decimals, 4.0 as 4.000000. Only a corporation's
        // trade gets a corpID, any other gets -1.
        Exec("INSERT INTO qbnav_tWalletTransactions (TransactionDateTime, TransactionID, "
             "Quantity, TypeID, Price, CharacterID, TransactionType, TransactionFor, EVEUserID, "
             "WalletID, CharOrCorp, corpID, WTIgnore) VALUES ('" +
             when + "', " + std::to_string(++nextID) + ", " + std::to_string(quantity) + ", " +
             std::to_string(typeID) + ", " + std::to_string(price) + ", " +
             std::to_string(character) + ", " + std::to_string(type) + ", " +
             std::to_string(transactionFor) + ", 7001, 1000, " + std::to_string(charOrCorp) + ", " +
             (charOrCorp == 2 ? std::to_string(kCorp) : "-1") + ", " + std::to_string(ignore) +
             ");");
    }

    // One stored journal entry of the character (or, charOrCorp 2, the corporation).
    void Journal(const std::string& when, int refTypeID, double amount, int charOrCorp = 1) {
        static int64_t nextRef = 9000;
        // Unlike Trade(), a corporation's entry carries the corporation's ID in characterID too:
        // charOrCorp 2 writes 98123456 there, not the character's ID.
        const std::string owner = charOrCorp == 2 ? std::to_string(kCorp) : std::to_string(kIlsa);
        // Taken once, because the same number goes into refID and, as text, into refIDUnique. The
        // first entry gets 9001.
        const int64_t ref = ++nextRef;
        Exec("INSERT INTO qbnav_tWalletJournal (journalDateTime, refID, refIDUnique, refTypeID, "
             "amount, EVEUserID, CharOrCorp, characterID, WalletID, corpID) VALUES ('" +
             when + "', " + std::to_string(ref) + ", '" + std::to_string(ref) + "', " +
             std::to_string(refTypeID) + ", " + std::to_string(amount) + ", 7001, " +
             std::to_string(charOrCorp) + ", " + owner + ", 1000, " +
             (charOrCorp == 2 ? std::to_string(kCorp) : "-1") + ");");
    }

    // Must stay above tdb_: members are built in the order of declaration, and the constructor
    // passes ctx_.Dir() to tdb_. Destruction runs the other way, so the database goes first.
    TestContext ctx_;
    TestDatabase tdb_;
};
