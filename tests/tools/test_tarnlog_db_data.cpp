// End to end: tarnlog-db shows the stored asset tree and market orders, and
// exports the imported tables as CSV.
#include "platform/Database.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Each test gets a new fixture object, so it starts from its own folder, settings file and freshly
// filled database. A test may therefore change stored rows without disturbing the others.
class DataCommands : public ::testing::Test {
protected:
    DataCommands() {
        // XDG_RUNTIME_DIR points here for each run, so the folder is made before the first one.
        // The data folder is left to the init command.
        fs::create_directories(dir_ / "run");
        ini_ = (dir_ / "Tarnlog.ini").string();
        // own trades, median of all: the values the listing shows
        WriteFileText(ini_, "[AssetOptions]\nItemValueSource=0\nItemValueType=3\n");
        // init has to come first, because the inserts below need its tables. EXPECT is used since
        // a constructor cannot hold ASSERT, which expands to a return statement.
        EXPECT_EQ(Run({"init"}).status, 0);
        db::Connection con;
        con.Open(db::ConnectionStringForFile((dir_ / "data" / "Tarnlog" / "Tarnlog.db").string()));
        // An itemIDParent of -1 marks the top of a tree. Rifter 11 holds container 12, which holds
        // the Tritanium of row 13, and corporation office 21 holds row 22. Row 14 sits in a solar
        // system instead of a station. Row 15 has a station, region and type that no table names,
        // which exercises the fallback texts. Of the item values, Tritanium alone has a non-zero
        // price under source 0, the source set in the ini. The transactions carry a comma, quotes
        // and a line break in ClientName for the export test.
        con.ExecuteNative(R"sql(
            INSERT INTO staStations (stationID, stationName, solarSystemID, regionID) VALUES
                (60003760, 'Jita IV - Moon 4 - Caldari Navy Assembly Plant', 30000142, 10000002);
            INSERT INTO mapSolarSystems (solarSystemID, solarSystemName, regionID) VALUES
                (30000142, 'Jita', 10000002);
            INSERT INTO mapRegions (regionID, regionName) VALUES (10000002, 'The Forge');
            INSERT INTO invTypes (typeID, typeName, groupID) VALUES
                (27, 'Office', 16), (34, 'Tritanium', 18), (587, 'Rifter', 25),
                (3467, 'Small Secure Container', 12);
            INSERT INTO invFlags (flagID, flagName, flagText) VALUES
                (0, 'None', 'None'), (4, 'Hangar', 'Hangar'), (5, 'Cargo', 'Cargo');
            INSERT INTO qbnav_tItemValue (typeID, ItemValue, ValueSource, ValueType, ValueDateTime,
                UserSet) VALUES (34, 5.5, 0, 3, '2012-10-05 15:00:00', 0),
                (587, 0, 0, 3, '2012-10-05 15:00:00', 1), (3467, 9, 1, 3, '2012-10-05 15:00:00', 0);
            INSERT INTO qbnav_tAssets (itemID, itemIDParent, locationID, stationID, solarSystemID,
                regionID, typeID, quantity, flag, characterID, characterName, EVEUserID, corpID,
                corpName, CharOrCorp) VALUES
                (11, -1, 60003760, 60003760, 30000142, 10000002, 587, 1, 4, 91830001, 'Ilsa Tarn',
                 1234567, -1, '', 1),
                (12, 11, 0, 60003760, 30000142, 10000002, 3467, 1, 5, 91830001, 'Ilsa Tarn',
                 1234567, -1, '', 1),
                (13, 12, 0, 60003760, 30000142, 10000002, 34, 1000, 5, 91830001, 'Ilsa Tarn',
                 1234567, -1, '', 1),
                (14, -1, 30000142, 0, 30000142, 10000002, 587, 1, 0, 91830001, 'Ilsa Tarn',
                 1234567, -1, '', 1),
                (15, -1, 60099999, 0, -1, -1, 999, 3, 4, 91830002, 'Beren Coldwater', 1234567,
                 -1, '', 1),
                (21, -1, 66003761, 60003760, 30000142, 10000002, 27, 1, 0, 91830001, 'Ilsa Tarn',
                 1234567, 98123456, 'Tarn Mercantile Exchange', 2),
                (22, 21, 0, 60003760, 30000142, 10000002, 34, 20, 4, 91830001, 'Ilsa Tarn',
                 1234567, 98123456, 'Tarn Mercantile Exchange', 2);
            INSERT INTO qbnav_tEVEChar (EVEuserID, EVECharName, EVEcharID, EVECorpName, EVECorpID)
                VALUES (1234567, 'Ilsa Tarn', 91830001, 'Tarn Mercantile Exchange', 98123456),
                (1234567, 'Beren Coldwater', 91830002, 'Tarn Mercantile Exchange', 98123456);
            INSERT INTO qbnav_tMarketOrders (orderID, stationID, characterName, volEntered,
                volRemaining, orderState, typeID, price, bid, issuedStr, DateValidThru, CharOrCorp)
                VALUES (3125564018, 60003760, 'Ilsa Tarn', 2000000, 1350000, 0, 34, 5.49, 0,
                        '2012-10-02 15:00:00', '2012-12-31 15:00:00', 1),
                (3125560477, 60003760, 'Beren Coldwater', 500, 500, 0, 587, 399000, 1,
                 '2012-10-04 15:00:00', '2012-10-18 15:00:00', 2),
                (3125549902, 60003760, 'Ilsa Tarn', 5, 0, 2, 3467, 1299.5, 0,
                 '2012-09-01 15:00:00', '2012-09-15 15:00:00', 1);
            INSERT INTO qbnav_tWalletTransactions (TransactionID, Quantity, TypeID, Price,
                ClientName, TransactionDateTime) VALUES
                (2345678901234, 10, 34, 5.25, 'Smith, "J"', '2012-10-01 12:00:00'),
                (2345678901235, 3, 587, 400000, 'Line
Break', '2012-10-02 12:00:00');
        )sql");
    }

    // Puts the program path and the settings file ahead of the given arguments and waits for the
    // program to end. Both inserts go to the front, so the second one lands first: {"assets"}
    // becomes tarnlog-db, --config=..., assets.
    ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath("tarnlog-db"));
        // XDG_DATA_HOME makes the program open the same Tarnlog.db under dir_ that the constructor
        // filled, and keeps it away from the data of the user who runs the tests.
        return RunToEnd(args,
                        {{"XDG_DATA_HOME", (dir_ / "data").string()},
                         {"XDG_RUNTIME_DIR", (dir_ / "run").string()}},
                        dir_ / "out");
    }
    // The path as the program prints it at the end of its listings. It has to be spelled exactly
    // as the program builds it from XDG_DATA_HOME, since the tests compare whole lines.
    std::string Database() const { return (dir_ / "data" / "Tarnlog" / "Tarnlog.db").string(); }

    TempDir dir_;
    std::string ini_;
};

} // namespace

// Compares the full listing first, so indentation, sorting and fallback names are all pinned, and
// then checks only the start and the summary for the filtered calls.
TEST_F(DataCommands, AssetsShowTheTreeByOwnerRegionAndStation) {
    ProgramResult r = Run({"assets"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Tritanium shows 1,000 x 5.50 = 5,500.00 ISK, and the corporation's 20 units give 110.00. The
    // Rifter has a stored value of 0 and the container's 9 belongs to source 1, so both lines end
    // without a value. Row 15 falls back to its raw location and type numbers. The summary counts
    // contained items too: four of Ilsa Tarn, one of Beren Coldwater and two of the corporation
    // make 7.
    EXPECT_EQ(r.out, "Beren Coldwater\n"
                     "  Unknown region\n"
                     "    Location 60099999\n"
                     "      Type 999 x 3 [Hangar]\n"
                     "Ilsa Tarn\n"
                     "  The Forge\n"
                     "    Jita (in space)\n"
                     "      Rifter x 1 [None]\n"
                     "    Jita IV - Moon 4 - Caldari Navy Assembly Plant\n"
                     "      Rifter x 1 [Hangar]\n"
                     "        Small Secure Container x 1 [Cargo]\n"
                     "          Tritanium x 1,000 [Cargo] 5,500.00 ISK (5.50 ISK each)\n"
                     "Tarn Mercantile Exchange (corporation)\n"
                     "  The Forge\n"
                     "    Jita IV - Moon 4 - Caldari Navy Assembly Plant\n"
                     "      Office x 1 [None]\n"
                     "        Tritanium x 20 [Hangar] 110.00 ISK (5.50 ISK each)\n"
                     "7 items of 3 owners in " +
                         Database() + ".\n");

    // The station filter matches part of a name regardless of case and keeps the contents of what
    // it finds: rows 11, 12, 13, 21 and 22, but neither the ship in space nor the unknown
    // location. A character filter also brings in the assets of that character's corporation, so
    // Beren Coldwater gives row 15 plus rows 21 and 22. Adding --corporation leaves only the
    // latter two.
    const struct {
        std::vector<std::string> args;
        const char* firstLine;
        const char* outcome;
    } cases[] = {
        {{"assets", "--station=caldari navy"}, "Ilsa Tarn\n", "5 items of 2 owners"},
        {{"assets", "--corporation"},
         "Tarn Mercantile Exchange (corporation)\n",
         "2 items of 1 owner"},
        {{"assets", "--character=Beren Coldwater", "--corporation"},
         "Tarn Mercantile Exchange (corporation)\n",
         "2 items of 1 owner"},
        {{"assets", "--character=beren coldwater"}, "Beren Coldwater\n", "3 items of 2 owners"},

    };
    for (const auto& [args, firstLine, outcome] : cases) {
        r = Run(args);
        EXPECT_EQ(r.status, 0) << args.back();
        // rfind with position 0 can match only at the very start, so this asks whether the output
        // begins with the expected owner.
        EXPECT_EQ(r.out.rfind(firstLine, 0), 0u) << args.back() << "\n" << r.out;
        EXPECT_NE(r.out.find(outcome), std::string::npos) << args.back() << "\n" << r.out;
    }
    // An unknown character, an option without its value and a stray argument all end with status
    // 2.
    EXPECT_EQ(Run({"assets", "--character=Nobody"}).status, 2);
    EXPECT_EQ(Run({"assets", "--station"}).status, 2);
    EXPECT_EQ(Run({"assets", "everything"}).status, 2);
}

TEST_F(DataCommands, AssetsAsCsvGiveEachItemWithThePathOfItsContainers) {
    ProgramResult r = Run({"assets", "--csv", "--character=Ilsa Tarn"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Path names the containers from the outermost inwards, joined by " > ", and stays empty for
    // an item at the top of its tree. Numbers come without thousands separators (1000 and 5500,
    // where the listing has 1,000 and 5,500.00), and an item without a value leaves both value
    // cells empty. Records end in CRLF. The corporation's rows follow because the character filter
    // includes them.
    EXPECT_EQ(r.out,
              "Owner,Region,Location,Path,Item,TypeID,ItemID,Quantity,Flag,UnitValue,Value\r\n"
              "Ilsa Tarn,The Forge,Jita (in space),,Rifter,587,14,1,None,,\r\n"
              "Ilsa Tarn,The Forge,Jita IV - Moon 4 - Caldari Navy Assembly Plant,,Rifter,587,11,"
              "1,Hangar,,\r\n"
              "Ilsa Tarn,The Forge,Jita IV - Moon 4 - Caldari Navy Assembly Plant,Rifter,Small "
              "Secure Container,3467,12,1,Cargo,,\r\n"
              "Ilsa Tarn,The Forge,Jita IV - Moon 4 - Caldari Navy Assembly Plant,Rifter > Small "
              "Secure Container,Tritanium,34,13,1000,Cargo,5.5,5500\r\n"
              "Tarn Mercantile Exchange (corporation),The Forge,Jita IV - Moon 4 - Caldari Navy "
              "Assembly Plant,,Office,27,21,1,None,,\r\n"
              "Tarn Mercantile Exchange (corporation),The Forge,Jita IV - Moon 4 - Caldari Navy "
              "Assembly Plant,Office,Tritanium,34,22,20,Hangar,5.5,110\r\n");
}

// Uses one set of three orders twice: the plain listing must leave out the one with orderState 2,
// and --all must bring it back.
TEST_F(DataCommands, OrdersShowTheOpenOrdersOrAll) {
    ProgramResult r = Run({"orders"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A bid of 1 reads as Buy and 0 as Sell. A CharOrCorp of 2 adds "for the corporation" to the
    // name. The sequence of the lines is part of the comparison and does not follow the order IDs.
    EXPECT_EQ(r.out,
              "Buy Rifter at Jita IV - Moon 4 - Caldari Navy Assembly Plant: 399,000.00 ISK, "
              "500 of 500 left, open, expires 2012-10-18 15:00:00 (Beren Coldwater for the "
              "corporation)\n"
              "Sell Tritanium at Jita IV - Moon 4 - Caldari Navy Assembly Plant: 5.49 ISK, "
              "1,350,000 of 2,000,000 left, open, expires 2012-12-31 15:00:00 (Ilsa Tarn)\n"
              "2 open market orders in " +
                  Database() + ".\n");

    // With --all the order in state 2 appears as "expired or fulfilled" with 0 of 5 left. As in
    // the assets CSV, prices and volumes are plain numbers: 399000 instead of 399,000.00 ISK.
    r = Run({"orders", "--all", "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "OrderID,Owner,Kind,Item,TypeID,Station,StationID,Price,VolumeRemaining,"
              "VolumeEntered,State,Issued,Expires\r\n"
              "3125560477,Beren Coldwater for the corporation,Buy,Rifter,587,Jita IV - Moon 4 - "
              "Caldari Navy Assembly Plant,60003760,399000,500,500,open,2012-10-04 15:00:00,"
              "2012-10-18 15:00:00\r\n"
              "3125549902,Ilsa Tarn,Sell,Small Secure Container,3467,Jita IV - Moon 4 - Caldari "
              "Navy Assembly Plant,60003760,1299.5,0,5,expired or fulfilled,2012-09-01 15:00:00,"
              "2012-09-15 15:00:00\r\n"
              "3125564018,Ilsa Tarn,Sell,Tritanium,34,Jita IV - Moon 4 - Caldari Navy Assembly "
              "Plant,60003760,5.49,1350000,2000000,open,2012-10-02 15:00:00,2012-12-31 "
              "15:00:00\r\n");
    // Open orders are the default and have no option of their own, so --open is refused as
    // unknown.
    EXPECT_EQ(Run({"orders", "--open"}).status, 2);
}

TEST_F(DataCommands, ExportWritesEveryColumnOfTheTableWithQuotesWhereNeeded) {
    ProgramResult r = Run({"export", "transactions", "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The header ends at the first CRLF. Searching for the pair, not for a lone \n, matters
    // because a quoted cell may hold a bare line feed.
    const std::string header = r.out.substr(0, r.out.find("\r\n"));
    // Only the first and last few column names are pinned, so the middle of the table can change
    // without touching this test.
    EXPECT_EQ(header.rfind("ID,TransactionDateTimeStr,TransactionDateTime,TransactionID,", 0), 0u)
        << header;
    EXPECT_NE(header.find(",HexID,WTIgnore"), std::string::npos) << header;
    // The transaction ID is larger than 32 bits can hold, so this also shows that it comes through
    // whole.
    EXPECT_NE(r.out.find(",2012-10-01 12:00:00,2345678901234,10,34,"), std::string::npos) << r.out;
    // A cell with a comma or a quote is wrapped in quotes and its inner quotes are doubled: Smith,
    // "J" becomes "Smith, ""J""". The two commas after 5.25 enclose a column the fixture never
    // fills, so NULL is written as an empty cell.
    EXPECT_NE(r.out.find(",5.25,,\"Smith, \"\"J\"\"\","), std::string::npos) << r.out;
    // The line feed inside the client name is kept as it is within the quotes, and is not turned
    // into the CRLF that ends a record.
    EXPECT_NE(r.out.find(",\"Line\nBreak\","), std::string::npos) << r.out;
    // The last record is terminated too, not just separated from the one before.
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\r\n");

    // assets has to stay last in this list: the line count after the loop reads the output that
    // the final pass left in r.
    for (const char* kind : {"journal", "orders", "assets"}) {
        r = Run({"export", kind, "--csv"});
        EXPECT_EQ(r.status, 0) << kind << r.err;
        EXPECT_EQ(r.out.rfind("ID,", 0), 0u) << kind;
    }
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 8); // header and seven assets
    // A kind that does not exist, a missing --csv and a missing kind are each refused with status
    // 2.
    EXPECT_EQ(Run({"export", "balances", "--csv"}).status, 2);
    EXPECT_EQ(Run({"export", "orders"}).status, 2);
    EXPECT_EQ(Run({"export", "--csv"}).status, 2);
}

// Client names come from other players: a spreadsheet must not run them.
TEST_F(DataCommands, CsvCellsThatASpreadsheetWouldRunAreGuardedUnlessRaw) {
    {
        // The connection lives in a block of its own, so it is gone before the export runs in
        // another process.
        db::Connection con;
        con.Open(db::ConnectionStringForFile((dir_ / "data" / "Tarnlog" / "Tarnlog.db").string()));
        // char(9), char(27) and char(7) put a tab, an escape and a bell into the stored names
        // without having such bytes in this source. The first row also has a price of -2.5, a real
        // negative number beside the text '-2+3'.
        con.ExecuteNative(
            "INSERT INTO qbnav_tWalletTransactions (TransactionID, Quantity, TypeID, Price, "
            "ClientName, TransactionDateTime) VALUES "
            "(2345678901240, 1, 34, -2.5, '=HYPERLINK(\"http://x\")', '2012-10-03 12:00:00'),"
            "(2345678901241, 1, 34, 1, '@SUM(A1)', '2012-10-03 12:00:00'),"
            "(2345678901242, 1, 34, 1, '+49 1', '2012-10-03 12:00:00'),"
            "(2345678901243, 1, 34, 1, '-2+3', '2012-10-03 12:00:00'),"
            "(2345678901244, 1, 34, 1, char(9) || 'tab', '2012-10-03 12:00:00'),"
            "(2345678901245, 1, 34, 1, 'red' || char(27) || '[31m' || char(7), "
            "'2012-10-03 12:00:00');");
    }
    // A cell that starts with =, @, +, - or a tab gets an apostrophe in front, which makes a
    // spreadsheet take it as text. The apostrophe goes inside the quotes when the cell needs
    // quoting as well. Escape and bell become the visible characters \x1b and \x07, which keeps
    // them from acting on a terminal.
    const struct {
        const char* stored;
        const char* guarded;
    } cases[] = {
        {"=HYPERLINK(\"\"http://x\"\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"+49 1", "'+49 1"},
        {"-2+3", "'-2+3"},
        {"\ttab", "'\ttab"},
        {"red\x1b[31m\x07", "red\\x1b[31m\\x07"},
    };
    // Both exports read the same rows, so any difference between the outputs comes from --raw
    // alone.
    ProgramResult guarded = Run({"export", "transactions", "--csv"});
    ProgramResult raw = Run({"export", "transactions", "--csv", "--raw"});
    ASSERT_EQ(guarded.status, 0) << guarded.err;
    ASSERT_EQ(raw.status, 0) << raw.err;
    for (const auto& c : cases) {
        // The commas on both sides make the match cover a whole cell. Without them, a guarded text
        // that is only part of a longer cell would pass.
        EXPECT_NE(guarded.out.find("," + std::string(c.guarded) + ","), std::string::npos)
            << c.guarded << "\n"
            << guarded.out;
        EXPECT_EQ(raw.out.find("," + std::string(c.guarded) + ","), std::string::npos) << c.guarded;
    }
    // --raw drops the apostrophe but not the CSV quoting, so the file still parses into the same
    // columns.
    EXPECT_NE(raw.out.find(",\"=HYPERLINK(\"\"http://x\"\")\","), std::string::npos) << raw.out;
    // Here the bytes themselves are searched for, not their written-out form.
    EXPECT_NE(raw.out.find("red\x1b[31m\x07"), std::string::npos);
    // a negative amount stays a number
    EXPECT_NE(guarded.out.find(",-2.5,"), std::string::npos) << guarded.out;
}

// Reads the totals, recomputes them from the stored transactions and reads them again. The steps
// depend on each other: the first totals must be taken before --from-trades replaces the values.
TEST_F(DataCommands, ValuesTotalEachOwnersAssetsBySourceAndFromTradesComputesThemAnew) {
    const std::string header = "Asset values (median of all, per unit times quantity):\n";
    ProgramResult before = Run({"values"});
    ASSERT_EQ(before.status, 0) << before.err;
    // Each total is quantity times unit value over one owner's items: 1000 x 5.5 = 5,500.00 from
    // own trades and 1 x 9 = 9.00 from EVE Central for Ilsa Tarn, 20 x 5.5 = 110.00 for the
    // corporation. Type 999 has no value, which leaves Beren Coldwater at zero. Only the start is
    // compared, so the rest of the last line stays open.
    EXPECT_EQ(before.out.rfind(header +
                                   "  Ilsa Tarn: own trades 5,500.00 ISK, EVE Central 9.00 ISK, "
                                   "EVE Marketdata 0.00 ISK, market aggregates 0.00 ISK, ESI "
                                   "prices 0.00 ISK\n"
                                   "  Beren Coldwater: own trades 0.00 ISK, EVE Central 0.00 ISK, "
                                   "EVE Marketdata 0.00 ISK, market aggregates 0.00 ISK, ESI "
                                   "prices 0.00 ISK\n"
                                   "  Tarn Mercantile Exchange (corporation): own trades 110.00 "
                                   "ISK, EVE Central 0.00 ISK, EVE Marketdata 0.00 ISK, market "
                                   "aggregates 0.00 ISK, ESI prices 0.00 ISK\n"
                                   "Values of the assets of 3 owners in ",
                               0),
              0u)
        << before.out;

    // trades of 2012, more than 0 days back: nothing
    ProgramResult today = Run({"values", "--from-trades", "--days=0"});
    EXPECT_EQ(today.status, 0) << today.err;
    // The five types are 27, 34, 587, 999 and 3467. Rifter and Tritanium are owned more than once
    // but count once each.
    EXPECT_EQ(today.out, "0 of 5 item types in the assets got values from own trades.\n");

    ProgramResult trades = Run({"values", "--from-trades"});
    ASSERT_EQ(trades.status, 0) << trades.err;
    // Only types 34 and 587 have transactions. The default span must reach back to 2012 for them
    // to be found.
    EXPECT_EQ(trades.out, "2 of 5 item types in the assets got values from own trades.\n");
    EXPECT_EQ(trades.err, ""); // no progress bar without a terminal
    ProgramResult after = Run({"values"});
    // Each type has a single trade, so its median is that price. Tritanium gives 1000 x 5.25 =
    // 5,250 and the two Rifters 2 x 400,000 = 800,000, together 805,250. The Rifter's stored 0 was
    // replaced although its row has UserSet 1. The EVE Central total stays at 9.00, because only
    // the own-trades values are computed anew.
    EXPECT_NE(after.out.find("  Ilsa Tarn: own trades 805,250.00 ISK, EVE Central 9.00 ISK"),
              std::string::npos)
        << after.out;
    // 20 x 5.25 = 105.00. The office has no trades and adds nothing.
    EXPECT_NE(after.out.find("  Tarn Mercantile Exchange (corporation): own trades 105.00 ISK"),
              std::string::npos)
        << after.out;
}

TEST_F(DataCommands, ValuesRefuseAWrongDaysValue) {
    // --days=2 is a good number but is refused because it has no meaning without --from-trades.
    // The other calls have a negative number, a word and a stray argument.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"values", "--from-trades", "--days=-1"},
          std::vector<std::string>{"values", "--from-trades", "--days=two"},
          std::vector<std::string>{"values", "--days=2"},
          std::vector<std::string>{"values", "extra"}}) {
        ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 2) << args.back();
        // The message names the subcommand, so the refusal is known to come from values itself and
        // not from the general option parsing.
        EXPECT_NE(r.err.find("tarnlog-db values: "), std::string::npos) << r.err;
    }
}
