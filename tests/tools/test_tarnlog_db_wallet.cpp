// End to end: tarnlog-db report and check-journal on a database the test
// fills (trades stored through the record class, journal rows as stored by
// the import), output compared whole with the locale and time zone pinned.
#include "platform/Database.h"
#include "platform/DateTime.h"
#include "shell/RunControl.h"
#include "wallet/cEVEWalletTransaction.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

#include <ctime>

namespace fs = std::filesystem;

namespace {

// kIlsa and kBeren are characters and kCorp is the corporation the constructor gives them both.
// kJita and kAmarr match rows it puts into staStations. kUnknownStation has no row there, so the
// report has to fall back to "(unknown)" and region -1.
constexpr int32_t kIlsa = 91830001, kBeren = 91830002, kCorp = 98123456;
constexpr int32_t kJita = 60003760, kAmarr = 60008494, kUnknownStation = 60099999;

// Each test gets its own temporary directory with an INI file and a database set up by the tool's
// own init command. A test stores rows through con_, then runs tarnlog-db as a separate process on
// the same database and judges it by exit status, output and error text.
class WalletCommands : public ::testing::Test {
protected:
    // The order matters: Tool passes the INI path on, so the file is written before init runs, and
    // the inserts need the tables that init has set up. The status is checked with EXPECT_EQ
    // because gtest's ASSERT macros cannot be used in a constructor.
    WalletCommands() {
        fs::create_directories(dir_ / "run");
        ini_ = (dir_ / "Tarnlog.ini").string();
        WriteFileText(ini_, "[EVEApi]\nEVEApiBaseURL=http://127.0.0.1:9\n");
        EXPECT_EQ(Tool({"init"}).status, 0);
        con_.Open(db::ConnectionStringForFile((dir_ / "data" / "Tarnlog" / "Tarnlog.db").string()));
        con_.Execute("INSERT INTO invTypes (typeID, groupID, typeName, marketGroupID) VALUES "
                     "(34, 18, 'Tritanium', 1857), (35, 18, 'Pyerite', 1857), "
                     "(44, 1136, 'Enriched Uranium', 1334);");
        con_.Execute("INSERT INTO staStations (stationID, stationName, solarSystemID, regionID) "
                     "VALUES (60003760, 'Jita IV - Moon 4 - Caldari Navy Assembly Plant', "
                     "30000142, 10000002), (60008494, 'Amarr VIII (Oris) - Emperor Family "
                     "Academy', 30002187, 10000043);");
        con_.Execute("INSERT INTO mapRegions (regionID, regionName) VALUES (10000002, 'The "
                     "Forge'), (10000043, 'Domain');");
        // Both characters share one user ID and one corporation. The shared corporation is why
        // check-journal for Beren alone also covers the corporation's journal further down.
        for (const auto& [name, id] :
             {std::pair{"Ilsa Tarn", kIlsa}, std::pair{"Beren Coldwater", kBeren}})
            con_.Execute("INSERT INTO qbnav_tEVEChar (EVEuserID, EVECharName, EVEcharID, "
                         "EVECorpName, EVECorpID, IsVirtual) VALUES (7001, '" +
                         std::string(name) + "', " + std::to_string(id) +
                         ", 'Tarn Mercantile Exchange', " + std::to_string(kCorp) + ", 0);");
    }

    // Both inserts go to the front, so the second one ends up first: {"report", "--csv"} becomes
    // the program path, --config=..., report, --csv. The XDG variables keep the tool's data and
    // run files inside dir_, which is also where the constructor opens the database.
    ProgramResult Tool(std::vector<std::string> args) {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath("tarnlog-db"));
        return RunToEnd(args,
                        {{"XDG_DATA_HOME", (dir_ / "data").string()},
                         {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                         {"LC_ALL", "C.UTF-8"},
                         {"TZ", "UTC"}},
                        dir_ / "out");
    }

    // A trade `daysAgo` days before now (UTC, as the tool sees it).
    void Trade(int32_t character, const std::string& characterName, int32_t type, uint8_t direction,
               const char* price, int32_t quantity, int32_t station, const std::string& client,
               int daysAgo) {
        cEVEWalletTransaction t(con_);
        // Ages are relative to the moment of the call, so the --days tests keep working on
        // whatever day they run.
        t.TransactionDateTime = UtcNow().AddDays(-daysAgo);
        t.TransactionDateTimeStr = t.TransactionDateTime.Format();
        // The counter is raised before use, so the first trade gets 4000000001, a value that no
        // longer fits a signed 32-bit integer.
        t.TransactionID = Money::FromWhole(++nextID_);
        t.CharacterID = character;
        t.CharacterName = characterName;
        t.TypeID = type;
        // 1 is a sale and 2 a purchase, as the Sold and Bought totals of the report tests show.
        t.TransactionType = direction;
        t.SetPrice(Money::Parse(price));
        t.Quantity = quantity;
        t.StationID = station;
        t.ClientName = client;
        // A failed ASSERT leaves just this helper; the calling test goes on and then fails on its
        // totals too.
        ASSERT_TRUE(t.Save(true));
    }
    // Five trades count. The sales are 5 x 1000, 6 x 3000 and 12000 x 2, together 47,000; the
    // purchases are 10.5 x 100 and 4 x 500, together 3,050. The report tests compare these sums
    // literally, so a change here means recalculating every table and CSV line below.
    void StoreTrades() {
        Trade(kIlsa, "Ilsa Tarn", 34, 1, "5", 1000, kJita, "Ann Buyer", 1);
        Trade(kIlsa, "Ilsa Tarn", 34, 1, "6", 3000, kJita, "Ann Buyer", 2);
        Trade(kIlsa, "Ilsa Tarn", 35, 2, "10.5", 100, kAmarr, "Smith, John", 3);
        // a client name with a terminal title sequence and an 8-bit CSI in it
        Trade(kIlsa, "Ilsa Tarn", 44, 1, "12000", 2, kUnknownStation,
              "Evil\x1b]0;pwned\x07\u009b2J", 30);
        Trade(kBeren, "Beren Coldwater", 34, 2, "4", 500, kJita, "Quote \"Q\" Trader", 1);
        // excluded by the user: counts nowhere
        Trade(kBeren, "Beren Coldwater", 35, 1, "1000000", 1, kJita, "Ann Buyer", 1);
        // The row is picked by its price, so no other trade may cost 1000000. If it counted, the
        // Sold total would be 1,047,000.00 and Ann Buyer would lead the clients.
        con_.Execute("UPDATE qbnav_tWalletTransactions SET WTIgnore = 1 WHERE Price = 1000000;");
    }

    // The tm structure counts years from 1900 and months from 0, hence the two additions. UTC
    // matches the TZ that Tool sets for the child process.
    static DateTime UtcNow() {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        return DateTime::FromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                   tm.tm_min, tm.tm_sec);
    }

    // charOrCorp is 1 for a character's wallet and 2 for a corporation's. The amount and balance
    // go into the statement as they are written, so they must be plain numbers, and the owner name
    // must not contain a single quote.
    void Journal(int32_t charOrCorp, int32_t owner, const std::string& ownerName, int32_t wallet,
                 const std::string& when, int64_t refID, const char* amount, const char* balance) {
        std::string stamp = when;
        // The unique reference is the time's digits followed by the refID: entry 100 of 2011-03-01
        // 10:00:00 gets 20110301100000100. Entries that share a second stay distinct through their
        // refIDs.
        std::erase_if(stamp, [](char c) { return c == '-' || c == ' ' || c == ':'; });
        con_.Execute("INSERT INTO qbnav_tWalletJournal (journalDateTimeStr, journalDateTime, "
                     "refID, refIDUnique, refTypeID, amount, balance, CharOrCorp, characterID, "
                     "characterName, WalletID) VALUES ('" +
                     when + "', #" + when + "#, " + std::to_string(refID) + ", '" + stamp +
                     std::to_string(refID) + "', 10, " + amount + ", " + balance + ", " +
                     std::to_string(charOrCorp) + ", " + std::to_string(owner) + ", '" + ownerName +
                     "', " + std::to_string(wallet) + ");");
    }

    // Members are destroyed in reverse order, so the connection goes before the temporary
    // directory that holds its database file.
    TestContext ctx_;
    TempDir dir_;
    std::string ini_;
    db::Connection con_;
    int64_t nextID_ = 4000000000LL;
};

} // namespace

TEST_F(WalletCommands, ReportShowsTotalsTopListsAndItemPricesAsAnAlignedTable) {
    StoreTrades();
    ProgramResult r = Tool({"report"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"(Wallet report: all characters, every stored transaction

Totals
          Trades  Turnover ISK
  ------  ------  ------------
  Bought       2      3,050.00
  Sold         3     47,000.00
  All          5     50,050.00

Top 10 items by turnover
  #  Item              ID  Trades  Turnover ISK    Average     Median  Std. dev.
  -  ----------------  --  ------  ------------  ---------  ---------  ---------
  1  Tritanium         34       3     25,000.00       5.56       5.00       0.03
  2  Enriched Uranium  44       1     24,000.00  12,000.00  12,000.00       0.00
  3  Pyerite           35       1      1,050.00      10.50      10.50       0.00

Top 10 stations by turnover
  #  Station                                               ID  Trades  Turnover ISK
  -  ----------------------------------------------  --------  ------  ------------
  1  Jita IV - Moon 4 - Caldari Navy Assembly Plant  60003760       3     25,000.00
  2  (unknown)                                       60099999       1     24,000.00
  3  Amarr VIII (Oris) - Emperor Family Academy      60008494       1      1,050.00

Top 10 regions by turnover
  #  Region           ID  Trades  Turnover ISK
  -  ---------  --------  ------  ------------
  1  The Forge  10000002       3     25,000.00
  2  (unknown)        -1       1     24,000.00
  3  Domain     10000043       1      1,050.00

Top 10 clients by turnover
  #  Client                        Trades  Turnover ISK
  -  ----------------------------  ------  ------------
  1  Evil\x1b]0;pwned\x07\u009b2J       1     24,000.00
  2  Ann Buyer                          2     23,000.00
  3  Quote "Q" Trader                   1      2,000.00
  4  Smith, John                        1      1,050.00
)");
}

TEST_F(WalletCommands, ReportForOneCharacterAndTheLastDaysAsCsv) {
    StoreTrades();
    // The name is given in lower case on purpose, as the lookup must ignore case. Seven days drop
    // the 30-day-old uranium sale, which leaves 5,000 + 18,000 sold and 1,050 bought.
    ProgramResult r = Tool({"report", "--character=ilsa tarn", "--days=7", "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // CSV amounts carry no thousands separators, lines end in CRLF, and the sections without price
    // figures keep their empty columns so that each row has nine fields. Tritanium is now 23,000 /
    // 4,000 = 5.75 with a median of 5.50, halfway between 5 and 6.
    EXPECT_EQ(r.out, "section,rank,id,name,trades,turnover,average,median,stddev\r\n"
                     "totals,,,bought,1,1050.00,,,\r\n"
                     "totals,,,sold,2,23000.00,,,\r\n"
                     "totals,,,all,3,24050.00,,,\r\n"
                     "item,1,34,Tritanium,2,23000.00,5.75,5.50,0.01\r\n"
                     "item,2,35,Pyerite,1,1050.00,10.50,10.50,0.00\r\n"
                     "station,1,60003760,Jita IV - Moon 4 - Caldari Navy Assembly "
                     "Plant,2,23000.00,,,\r\n"
                     "station,2,60008494,Amarr VIII (Oris) - Emperor Family "
                     "Academy,1,1050.00,,,\r\n"
                     "region,1,10000002,The Forge,2,23000.00,,,\r\n"
                     "region,2,10000043,Domain,1,1050.00,,,\r\n"
                     "client,1,,Ann Buyer,2,23000.00,,,\r\n"
                     "client,2,,\"Smith, John\",1,1050.00,,,\r\n");

    // Beren's buy is quoted as RFC 4180 asks
    ProgramResult beren = Tool({"report", "--character=Beren Coldwater", "--csv"});
    ASSERT_EQ(beren.status, 0) << beren.err;
    EXPECT_NE(beren.out.find("client,1,,\"Quote \"\"Q\"\" Trader\",1,2000.00,,,\r\n"),
              std::string::npos)
        << beren.out;

    // the heading names the character and the first day
    ProgramResult text = Tool({"report", "--character=Ilsa Tarn", "--days=7"});
    ASSERT_EQ(text.status, 0) << text.err;
    // Just the first line is compared, because the table below it is covered by the other tests.
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
              "Wallet report: Ilsa Tarn (character 91830001), since " +
                  DaysBack(7, UtcNow()).Format());
}

TEST_F(WalletCommands, ReportRefusesAnUnknownCharacterAndAWrongDayCount) {
    // Wrong input must end with status 2, a message on the error stream and nothing on standard
    // output. The first message stops at "stored in " because what follows is not compared.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"report", "--character=Nobody"},
         "tarnlog-db report: no character named \"Nobody\" is "
         "stored in "},
        {{"report", "--days=-1"}, "tarnlog-db report: --days must be a whole number"},
        {{"report", "--days=seven"}, "tarnlog-db report: --days must be a whole number"},
        {{"report", "extra"}, "tarnlog-db report: takes no arguments but options"},
        {{"check-journal", "--character=Nobody"},
         "tarnlog-db check-journal: no character named \"Nobody\""},
    };
    for (const auto& c : cases) {
        ProgramResult r = Tool(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back();
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // prefix test.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(WalletCommands, ReportOfAnEmptyWalletShowsZeroTotalsAndEmptyLists) {
    ProgramResult r = Tool({"report"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without trades the totals still appear as zeros, and a list without entries prints "none" in
    // place of a table.
    EXPECT_NE(r.out.find("  All          0          0.00\n\nTop 10 items by turnover\n  none\n"),
              std::string::npos)
        << r.out;
}

TEST_F(WalletCommands, CheckJournalFindsTheGapsOfEachJournalAndIsQuietWithoutThem) {
    // Ilsa's personal wallet: the entry of 3 March (+500) is missing
    Journal(1, kIlsa, "Ilsa Tarn", 1000, "2011-03-01 10:00:00", 100, "1000", "1000");
    Journal(1, kIlsa, "Ilsa Tarn", 1000, "2011-03-02 10:00:00", 101, "-200", "800");
    Journal(1, kIlsa, "Ilsa Tarn", 1000, "2011-03-04 10:00:00", 106, "-50", "1300");
    // This entry has the same time as 106 but is stored after it. The check has to order equal
    // times by refID: 800 + 50 against 1350 is the one gap, and 1350 - 50 = 1300 then fits.
    Journal(1, kIlsa, "Ilsa Tarn", 1000, "2011-03-04 10:00:00", 105, "50", "1350");
    // the corporation's division: a rounding difference below 0.01 is no gap
    Journal(2, kCorp, "Tarn Mercantile Exchange", 1001, "2011-03-01 09:00:00", 200, "10", "10");
    // 10 + 5 gives 15, and the stored 15.009 is off by 0.009.
    Journal(2, kCorp, "Tarn Mercantile Exchange", 1001, "2011-03-01 09:05:00", 201, "5", "15.009");
    // Beren's wallet, whole
    Journal(1, kBeren, "Beren Coldwater", 1000, "2011-03-01 08:00:00", 300, "100", "100");
    Journal(1, kBeren, "Beren Coldwater", 1000, "2011-03-02 08:00:00", 301, "100", "200");

    ProgramResult all = Tool({"check-journal"});
    EXPECT_EQ(all.status, 1) << all.err;
    // Exit status 1 reports gaps, as opposed to 2 for wrong usage. The 500.00 is the stored
    // 1,350.00 less the 850.00 that follows from the previous balance. The eight entries are
    // Ilsa's four, the corporation's two and Beren's two.
    EXPECT_EQ(all.out, "Ilsa Tarn, personal wallet 1000: gap between 2011-03-02 10:00:00 (refID "
                       "101) and 2011-03-04 10:00:00 (refID 105): balance 800.00 + amount 50.00 "
                       "= 850.00 ISK, but 1,350.00 ISK stored; 500.00 ISK in entries missing\n"
                       "1 gap in 1 of 3 journals (8 entries).\n");

    ProgramResult beren = Tool({"check-journal", "--character=Beren Coldwater"});
    EXPECT_EQ(beren.status, 0) << beren.err;
    // The two journals are Beren's own and his corporation's, with two entries each.
    EXPECT_EQ(beren.out,
              "No gaps: every balance follows from the one before in 2 journals (4 entries).\n");

    // The missing entry closes the chain: 800 + 500 = 1300, and 1300 + 50 = 1350. It is inserted
    // last, so the check cannot rely on the order of insertion.
    Journal(1, kIlsa, "Ilsa Tarn", 1000, "2011-03-03 10:00:00", 103, "500", "1300");
    ProgramResult mended = Tool({"check-journal"});
    EXPECT_EQ(mended.status, 0) << mended.err;
    EXPECT_EQ(mended.out,
              "No gaps: every balance follows from the one before in 3 journals (9 entries).\n");
}
