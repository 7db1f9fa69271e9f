// End to end: tarnlog-db values totals each owner's assets by value source,
// and computes the values from own trades anew.
#include "platform/Database.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// No sandbox here: assets, trades and one price are inserted directly, so the expected totals can
// be worked out by hand. ItemValueType=3 in the INI file picks the median of all, the same type as
// the stored price.
class TarnlogDbValues : public ::testing::Test {
protected:
    TarnlogDbValues() {
        fs::create_directories(dir_ / "run");
        ini_ = (dir_ / "Tarnlog.ini").string();
        WriteFileText(ini_, "[AssetOptions]\nItemValueType=3\n");
        // init has to come first, as it creates the file and tables that the inserts use. EXPECT
        // is used because an ASSERT returns from its function, which a constructor does not allow.
        EXPECT_EQ(Run({"init"}).status, 0);
        db::Connection con;
        con.Open(db::ConnectionStringForFile((dir_ / "data" / "Tarnlog" / "Tarnlog.db").string()));
        // Type 34 belongs to two owners, 1000 units to the character and 50 to the corporation;
        // type 587 is a single unit of the character's.
        con.Execute("INSERT INTO qbnav_tAssets (itemID, typeID, quantity, characterName, corpName, "
                    "CharOrCorp) VALUES (1, 34, 1000, 'Ilsa Tarn', '', 1), (2, 587, 1, 'Ilsa "
                    "Tarn', '', 1), (3, 34, 50, 'Ilsa Tarn', 'Tarn Mercantile Exchange', 2);");
        // One trade of each transaction type, both over 10 units of type 34. The median of 5.31
        // and 5.51 is 5.41.
        con.Execute("INSERT INTO qbnav_tWalletTransactions (TransactionDateTime, TransactionID, "
                    "Quantity, TypeID, Price, TransactionType) VALUES ('2011-03-14 10:00:00', 1, "
                    "10, 34, 5.31, 2), ('2011-03-14 11:00:00', 2, 10, 34, 5.51, 1);");
        // EVE Marketdata's value of the ship, median of all
        con.Execute("INSERT INTO qbnav_tItemValue (typeID, ItemValue, ValueSource, ValueType, "
                    "ValueDateTime, UserSet) VALUES (587, 409750, 2, 3, '2011-03-14 12:00:00', "
                    "0);");
    }

    ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath("tarnlog-db"));
        return RunToEnd(args,
                        {{"XDG_DATA_HOME", (dir_ / "data").string()},
                         {"XDG_RUNTIME_DIR", (dir_ / "run").string()}},
                        dir_ / "out");
    }

    TempDir dir_;
    std::string ini_;
};

} // namespace

TEST_F(TarnlogDbValues, FromTradesValuesTheAssetTypesAndTheTotalsFollow) {
    ProgramResult trades = Run({"values", "--from-trades"});
    ASSERT_EQ(trades.status, 0) << trades.err;
    // Three asset rows hold two types, 34 and 587, and there are trades for 34 alone.
    EXPECT_EQ(trades.out, "1 of 2 item types in the assets got values from own trades.\n");
    // not a terminal: no progress bar
    EXPECT_EQ(trades.err, "");

    ProgramResult totals = Run({"values"});
    ASSERT_EQ(totals.status, 0) << totals.err;
    // Own trades give 1000 times 5.41, or 5,410.00, for the character and 50 times 5.41, or
    // 270.50, for the corporation. The 409,750.00 is the one unit of type 587 at its stored price.
    // These totals need the values that --from-trades stored just before.
    EXPECT_NE(totals.out.find("Asset values (median of all, per unit times quantity):\n"
                              "  Ilsa Tarn: own trades 5,410.00 ISK, EVE Central 0.00 ISK, EVE "
                              "Marketdata 409,750.00 ISK\n"
                              "  Tarn Mercantile Exchange (corporation): own trades 270.50 ISK, "
                              "EVE Central 0.00 ISK, EVE Marketdata 0.00 ISK\n"
                              "Values of the assets of 2 owners in "),
              std::string::npos)
        << totals.out;

    // trades from midnight 0 days back: none of them
    ProgramResult today = Run({"values", "--from-trades", "--days=0"});
    EXPECT_EQ(today.status, 0) << today.err;
    // The trades date from 2011, before today's midnight. The 2 stays, because it counts the types
    // in the assets and not those traded.
    EXPECT_EQ(today.out, "0 of 2 item types in the assets got values from own trades.\n");
}

TEST_F(TarnlogDbValues, AWrongDaysValueIsRefused) {
    // A negative number, a word, --days without --from-trades and a stray argument: each is a
    // wrong command line, so status 2 and a message that names the command.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"values", "--from-trades", "--days=-1"},
          std::vector<std::string>{"values", "--from-trades", "--days=two"},
          std::vector<std::string>{"values", "--days=2"},
          std::vector<std::string>{"values", "extra"}}) {
        ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("tarnlog-db values: "), std::string::npos) << r.err;
    }
}
