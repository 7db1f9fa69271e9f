// The wallet transaction import against the sandbox and over a real SQLite
// file: paging, the cache, duplicates, the import filter, lookups, Pause and
// failures in the middle of a walk.
#include "WalletFixture.h"

#include "support/GermanLocale.h"
#include "support/RecordingProgress.h"
#include "support/RefuseRows.h"
#include "support/TestApi.h"
#include "wallet/cEVEWalletTransactions.h"

#include <string>
#include <vector>

namespace {

// The sandbox's requests are looked up by these paths, so personal and corporation downloads can
// be counted apart.
const char* const kCharPath = "/char/WalletTransactions.xml.aspx";
const char* const kCorpPath = "/corp/WalletTransactions.xml.aspx";

// count rows of Tritanium sold in Jita, ids from firstID downwards.
std::string Rows(long long firstID, int count, bool corporation = false) {
    std::string rows;
    // Ids fall by one per row, as the walk expects of a page: 2600 rows from 5000000000 end at
    // 4999997401.
    for (int i = 0; i < count; ++i) {
        rows += "<row transactionDateTime=\"2012-10-05 14:21:07\" transactionID=\"" +
                std::to_string(firstID - i) +
                "\" quantity=\"10\" typeName=\"Tritanium\" typeID=\"34\" price=\"5.47\" "
                "clientID=\"91900011\" clientName=\"Kirra Vell\" ";
        // Corporation rows name the character who traded. In a personal row these attributes are
        // absent.
        if (corporation) rows += "characterID=\"91830002\" characterName=\"Beren Coldwater\" ";
        rows += "stationID=\"60003760\" transactionType=\"sell\" transactionFor=\"personal\" />";
    }
    return "<rowset name=\"transactions\">" + rows + "</rowset>";
}

// Gives a complete API answer as text, for tests that call ParseXML directly without a download.
std::string Page(const std::string& rows) {
    return ApiDocument(rows);
}

// Adds the download helpers to the wallet fixture. Settings given to the constructor go on to the
// base, so a derived fixture can choose the import filter before the test body runs.
class TransactionsTest : public WalletTest {
protected:
    explicit TransactionsTest(std::vector<IniSetting> settings = {})
        : WalletTest(std::move(settings)) {}

    // The whole request body as the sandbox records it, with the code masked. Tests compare it as
    // one string, so the order of the parameters counts too.
    std::string CharBody(const std::string& fromID) const {
        return std::string("keyID=") + kKeyID + "&vCode=*****&characterID=91830001&rowCount=2560" +
               "&fromID=" + fromID;
    }
    // Counts the rows of both wallet kinds and all divisions together.
    long Stored() { return QueryLong("SELECT COUNT(*) FROM qbnav_tWalletTransactions;"); }

    // A fresh collection per call, as the cycle's relay makes one per download.
    bool Personal() {
        // The filter is read from the application's settings on each call. Paging and caching must
        // therefore work without anything remembered in the collection object.
        cEVEWalletTransactions wts(Con(), TestApi(), App().WTImportFilter());
        RecordingProgress progress;
        // Counts are appended and not cleared, so counts_ holds those of all personal downloads in
        // a test.
        progress.onCount = [this](int32_t t, int32_t v) { counts_.push_back({t, v}); };
        wts.SetProgress(&progress);
        return wts.GetWalletTransactionCharXML(key_.get(), *ilsa_);
    }
    bool Corporation() {
        cEVEWalletTransactions wts(Con(), TestApi(), App().WTImportFilter());
        return wts.GetWalletTransactionCorpXML(key_.get(), *ilsa_);
    }

    // The progress counts in the order they arrived, as pairs of kind and value. The kind tells
    // wallet, page and row counts apart.
    std::vector<std::pair<int32_t, int32_t>> counts_;
};

TEST_F(TransactionsTest, AFullPageLeadsToThePageBeforeItsLowestIDAndAShortPageEndsTheWalk) {
    // The first page has 2560 rows, down to 5000000000 - 2559 = 4999997441. That id goes out as
    // the second request's fromID and brings the remaining 40, too few for a third request.
    WriteDocument("char/WalletTransactions.char91830001.xml", Rows(5000000000LL, 2600));
    ASSERT_TRUE(Personal());
    // the second page starts below the lowest id of the first
    EXPECT_EQ(Bodies(kCharPath), (std::vector<std::string>{CharBody("0"), CharBody("4999997441")}));
    EXPECT_EQ(Stored(), 2600);
    // wallet 1000, page 1 with its 2560 rows, page 2 with the other 40
    ASSERT_GE(counts_.size(), 4u);
    EXPECT_EQ(counts_[0], std::make_pair(0, 0));
    EXPECT_EQ(counts_[1], std::make_pair(3, 1000));
    EXPECT_EQ(counts_[2], std::make_pair(1, 1));
    // Indexes 3 to 2562 hold the 2560 row counts of the first page, so the second page is
    // announced at 2563.
    EXPECT_EQ(counts_[2 + 2560 + 1], std::make_pair(1, 2));
    // The row count starts again with each page: the last value is 40, not 2600.
    EXPECT_EQ(counts_.back(), std::make_pair(2, 40));

    // a second call while the first page is still valid asks and imports nothing
    Con().Execute("DELETE FROM qbnav_tWalletTransactions;");
    // The table was emptied first, so a page imported again from the cache would show as stored
    // rows even without a new request.
    ASSERT_TRUE(Personal());
    EXPECT_EQ(Bodies(kCharPath).size(), 2u);
    EXPECT_EQ(Stored(), 0);
}

TEST_F(TransactionsTest, EachPageOfADownloadTracesItsImport) {
    WriteDocument("char/WalletTransactions.char91830001.xml", Rows(5000000000LL, 2600));
    ASSERT_TRUE(Personal());
    // ParseXML runs once per page, and 2600 rows make two pages.
    EXPECT_EQ(Traced("cEVEWalletTransactions:ParseXML->"), 2);
}

TEST_F(TransactionsTest, APageOf2559RowsEndsTheWalk) {
    // One row less than the 2560 asked for. This is the largest page that still ends the walk
    // without another request.
    WriteDocument("char/WalletTransactions.char91830001.xml", Rows(5000000000LL, 2559));
    ASSERT_TRUE(Personal());
    EXPECT_EQ(Bodies(kCharPath), std::vector<std::string>{CharBody("0")});
    EXPECT_EQ(Stored(), 2559);
}

TEST_F(TransactionsTest, ATradeIsStoredOncePerWalletKindAndDirection) {
    // the demo's trade 4723108431 is in the personal wallet and in division 1000
    ASSERT_TRUE(Personal());
    ASSERT_TRUE(Corporation());
    // The id alone does not identify a trade: the personal and the corporation copy are separate
    // rows.
    EXPECT_EQ(QueryLong("SELECT COUNT(*) FROM qbnav_tWalletTransactions WHERE TransactionID = "
                        "4723108431;"),
              2);
    // the same page once more: nothing new
    cEVEWalletTransactions wts(Con(), TestApi());
    int32_t rows = 0, wallet = 1000;
    const long before = Stored();
    // Rows makes a sale, while the trade stored above under this id is a buy, so the first call
    // adds a row. The second call meets its own copy and adds none.
    wts.ParseXML(*ilsa_, Page(Rows(4723108431LL, 1)), 1, wallet, rows);
    wts.ParseXML(*ilsa_, Page(Rows(4723108431LL, 1)), 1, wallet, rows);
    EXPECT_EQ(Stored(), before + 1) << "a sell is not the buy of the same id";
    // The count is set by each page and not added up, and it includes a row that was already
    // stored.
    EXPECT_EQ(rows, 1);
}

TEST_F(TransactionsTest, ARowAnotherWriterStoredFirstIsADuplicateNotAFailure) {
    cEVEWalletTransactions wts(Con(), TestApi());
    int32_t rows = 0, wallet = 1000;
    wts.ParseXML(*ilsa_, Page(Rows(7000000000LL, 3)), 1, wallet, rows);
    // the unique key refuses a second copy, whoever writes it
    EXPECT_THROW(Con().Execute("INSERT INTO qbnav_tWalletTransactions (TransactionID, CharOrCorp, "
                               "TransactionType) VALUES (7000000000, 1, 1);"),
                 RuntimeError);
    // The refusal above was provoked on purpose. Its errors are cleared so that the save below
    // starts with none left over on the connection.
    Con().GetErrors().Clear();
    cEVEWalletTransaction t(Con());
    // Nothing but the id is set. The save can be refused only if the new object's own values for
    // wallet kind and direction match those of the stored row.
    t.TransactionID = Money::FromWhole(7000000000LL);
    EXPECT_FALSE(t.Save(true));
    // This flag is how a caller tells a duplicate from a real failure, since Save returns false
    // for it and nothing reaches the log.
    EXPECT_TRUE(t.RefusedAsDuplicate());
    EXPECT_TRUE(Messages(logevent::ApplicationError).empty());
    EXPECT_TRUE(Messages(logevent::DBError).empty());
}

// Without tracing a stored row is told by its unique key (a refused insert)
// rather than looked for first; what is stored and logged is the same.
TEST_F(TransactionsTest, APageMixingStoredAndNewRowsStoresTheNewOnesWithOrWithoutTracing) {
    for (const int traceLevel : {1, 0}) {
        SCOPED_TRACE(traceLevel);
        // Both rounds use the same ids, so the second must start from an empty table.
        Con().Execute("DELETE FROM qbnav_tWalletTransactions;");
        Log().SetTraceLevel(traceLevel);
        // The log carries over from one round to the next, so the check below compares with this
        // count.
        const size_t errorsBefore =
            Messages(logevent::ApplicationError).size() + Messages(logevent::DBError).size();
        int32_t rows = 0, wallet = 1000;
        // stored before: ids 7100000010..08 and 7100000005..03 of a page from ...10 to ...01
        cEVEWalletTransactions(Con(), TestApi())
            .ParseXML(*ilsa_, Page(Rows(7100000010LL, 3)), 1, wallet, rows);
        cEVEWalletTransactions(Con(), TestApi())
            .ParseXML(*ilsa_, Page(Rows(7100000005LL, 3)), 1, wallet, rows);
        ASSERT_EQ(Stored(), 6);
        cEVEWalletTransactions wts(Con(), TestApi());
        // Of the ten ids, those ending in 10, 09, 08, 05, 04 and 03 are stored. The new ones, 07,
        // 06, 02 and 01, lie between and after them, so the import has to go on past a duplicate.
        wts.ParseXML(*ilsa_, Page(Rows(7100000010LL, 10)), 1, wallet, rows);
        // Counts the rows read, including the six that were not stored again.
        EXPECT_EQ(rows, 10);
        EXPECT_EQ(Stored(), 10);
        EXPECT_EQ(QueryLong("SELECT COUNT(DISTINCT TransactionID) FROM qbnav_tWalletTransactions;"),
                  10);
        EXPECT_EQ(Messages(logevent::ApplicationError).size() + Messages(logevent::DBError).size() -
                      errorsBefore,
                  0u);
    }
}

TEST_F(TransactionsTest, LookupsFillGroupsAndPlacesAndUnknownOnesGiveMinusOne) {
    cEVEWalletTransactions wts(Con(), TestApi());
    int32_t rows = 0, wallet = 1000;
    std::string unknown = Rows(8000000001LL, 1);
    // The lengths must match the text replaced: 11 characters for the type attribute here and 8
    // for the station id below.
    unknown.replace(unknown.find("typeID=\"34\""), 11, "typeID=\"99\"");
    unknown.replace(unknown.find("60003760"), 8, "60099999");
    wts.ParseXML(*ilsa_, Page(Rows(8000000000LL, 1)), 1, wallet, rows);
    wts.ParseXML(*ilsa_, Page(unknown), 1, wallet, rows);
    auto rs = Con().OpenRecordset("SELECT groupID, marketGroupID, solarSystemID, regionID FROM "
                                  "qbnav_tWalletTransactions ORDER BY TransactionID;");
    // The item gives group and market group, the station gives system and region. If a lookup
    // finds nothing, the trade is still stored, with -1 in those columns.
    const std::vector<std::vector<long>> expected = {{18, 1857, 30000142, 10000002},
                                                     {-1, -1, -1, -1}};
    for (const auto& row : expected) {
        ASSERT_FALSE(rs->IsEOF());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rs->Field(i).ToLong(), row[i]) << i;
        rs->MoveNext();
    }
}

TEST_F(TransactionsTest, APriceReadsWithAPointUnderAGermanLocaleAndABuyIsNegative) {
    // German uses a comma as the decimal sign, so reading "1234.56" by the locale's rules would
    // not give that price. The locale stays active for both import and read-back.
    GermanLocale german(ctx_.Dir());
    if (!german.Active()) GTEST_SKIP() << "no German locale can be built here";
    std::string rows = Rows(9000000000LL, 1);
    rows.replace(rows.find("5.47"), 4, "1234.56");
    rows.replace(rows.find("\"sell\""), 6, "\"buy\"");
    rows.replace(rows.find("quantity=\"10\""), 13, "quantity=\"3\"");
    cEVEWalletTransactions wts(Con(), TestApi());
    int32_t rows_ = 0, wallet = 1000;
    wts.ParseXML(*ilsa_, Page(rows), 1, wallet, rows_);
    // Loads the row from the database, so the checks below cover the price as it was written,
    // stored and read again.
    ASSERT_TRUE(wts.GetEVEWalletTransactions("", "", true, 0));
    ASSERT_EQ(wts.Count(), 1u);
    // Items are numbered from 1.
    const cEVEWalletTransaction& t = wts.Item(1);
    EXPECT_EQ(t.AbsolutePrice().ToString(), "1234.56");
    // The sign comes from the direction of the trade, while AbsolutePrice stays positive. The
    // total follows the signed price: 3 x -1234.56 = -3703.68.
    EXPECT_EQ(t.Price().ToString(), "-1234.56");
    EXPECT_EQ(t.Total().ToString(), "-3703.68");
    EXPECT_EQ(t.TransactionID.ToString(), "9000000000");
    EXPECT_EQ(t.TransactionDateTimeStr, "2012-10-05 14:21:07");
}

// The test parameter is the value of the import filter setting, which the tests run through from 1
// to 4.
class FilteredTransactionsTest : public TransactionsTest,
                                 public ::testing::WithParamInterface<int> {
protected:
    FilteredTransactionsTest()
        : TransactionsTest({{"WalletOptions", "WTImportFilter", std::to_string(GetParam())}}) {}
};

TEST_P(FilteredTransactionsTest, TheImportFilterChoosesByWhomTheTradeWasDone) {
    // one trade done personally and one for the corporation, in each wallet
    std::string page = Rows(6000000002LL, 2);
    // Searching from the end changes the second row, so the trade for the corporation has the
    // lower id, 6000000001.
    page.replace(page.rfind("\"personal\""), 10, "\"corporation\"");
    cEVEWalletTransactions wts(Con(), TestApi(), App().WTImportFilter());
    int32_t rows = 0, wallet = 1000;
    // The same page is imported as personal and as corporation wallet. An accepted trade is thus
    // stored twice, once per wallet.
    for (int32_t charOrCorp : {1, 2}) {
        EXPECT_EQ(wts.ParseXML(*ilsa_, Page(page), charOrCorp, wallet, rows).ToString(),
                  "6000000001");
        EXPECT_EQ(rows, 2); // filtered rows count and lower the lowest id all the same
    }
    const long personal = QueryLong("SELECT COUNT(*) FROM qbnav_tWalletTransactions WHERE "
                                    "TransactionFor = 1;");
    const long forCorp = QueryLong("SELECT COUNT(*) FROM qbnav_tWalletTransactions WHERE "
                                   "TransactionFor = 2;");
    // Indexed by the filter value, as trades done personally and trades for the corporation.
    // Filter 1 keeps both, 2 the personal ones, 3 the corporation's and 4 neither. Index 0 is a
    // filler that no parameter uses.
    const std::pair<long, long> expected[] = {{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}};
    EXPECT_EQ(std::make_pair(personal, forCorp), expected[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(Filters, FilteredTransactionsTest, ::testing::Values(1, 2, 3, 4));

TEST_F(TransactionsTest, PauseInACorporationImportStopsAfterTheRowAndTheNextCallImportsTheRest) {
    WriteDocument("corp/WalletTransactions.acct1000.xml", Rows(5100000000LL, 60, true));
    // the user pauses while row 25 lets events run
    onPump_ = [this] {
        // Pauses once, when exactly 25 rows are stored. The check for Run keeps the hook from
        // acting again after that.
        if (run_.Command == RunCommand::Run && Stored() == 25) run_.Command = RunCommand::Pause;
    };
    // A pause is not a failure: the call succeeds with part of the page imported.
    ASSERT_TRUE(Corporation());
    EXPECT_EQ(Stored(), 25);
    // no further division was read
    const std::vector<std::string> first = Bodies(kCorpPath);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find("accountKey=1000"), std::string::npos);

    // the page stayed in the cache but expired: the next cycle walks it again
    run_.Command = RunCommand::Run;
    // The hook is taken away before the second run, which would otherwise still be watched by it.
    onPump_ = {};
    ASSERT_TRUE(Corporation());
    // The second walk meets the 25 stored rows as duplicates and adds the other 35.
    EXPECT_EQ(Stored(), 60);
    // One request before the pause, then one for each of the seven divisions. Division 1000 is
    // asked for again because its page had expired.
    EXPECT_EQ(Bodies(kCorpPath).size(), 1u + 7u);
    EXPECT_EQ(QueryLong("SELECT COUNT(*) FROM qbnav_tWalletTransactions WHERE CharacterID = "
                        "91830002 AND CharOrCorp = 2 AND corpID = 98123456;"),
              60);
}

TEST_F(TransactionsTest, ADivisionThatFailsIsSkippedAndTheNextIsRequested) {
    // a key without access to division 1002
    WriteDocument("corp/WalletTransactions.acct1002.xml",
                  "<eveapi version=\"2\"><currentTime>2012-10-05 15:00:00</currentTime>"
                  "<error code=\"200\">Current security level not high enough.</error></eveapi>");
    // The call succeeds although one division was refused.
    ASSERT_TRUE(Corporation());
    const std::vector<std::string> bodies = Bodies(kCorpPath);
    ASSERT_EQ(bodies.size(), 7u);
    // Division 1002 is the third request, so the four after it show that the walk went on, in the
    // order of the account keys.
    for (int k = 0; k < 7; ++k)
        EXPECT_NE(bodies[k].find("accountKey=" + std::to_string(1000 + k)), std::string::npos);
    EXPECT_EQ(Stored(), 3);
}

TEST_F(TransactionsTest, ARowThatCannotBeReadOrStoredEndsTheDownloadKeepsTheRowsAndExpiresThePage) {
    // the 11th row's date is no date, its quantity beyond 32 bits, or the
    // database refuses to store it (good empty)
    const struct {
        const char* good;
        const char* bad;
    } cases[] = {
        {"transactionDateTime=\"2012-10-05 14:21:07\"", "transactionDateTime=\"yesterday\""},
        {"quantity=\"10\"", "quantity=\"99999999999\""},
        {"", "refused by a trigger"}};
    // An empty first text marks the case where the page itself is good and a trigger refuses the
    // row.
    for (const auto& [good, bad] : cases) {
        Con().Execute("DELETE FROM qbnav_tWalletTransactions;");
        std::string page = Rows(5200000000LL, 20);
        size_t row = 0;
        // Moves to the 11th row. The blank in "<row " keeps the enclosing rowset element from
        // being counted. That row's id is 5200000000 - 10 = 5199999990, the one the trigger
        // refuses.
        for (int i = 0; i < 11; ++i)
            row = page.find("<row ", row + 1);
        if (*good)
            page.replace(page.find(good, row), std::string(good).size(), bad);
        else
            RefuseInserts(Con(), "refuse", "qbnav_tWalletTransactions",
                          "NEW.TransactionID = 5199999990");
        // Each case replaces the document under the same name. The next case gets its own page
        // only because the failure before it expired the cached one.
        WriteDocument("char/WalletTransactions.char91830001.xml", page);
        EXPECT_FALSE(Personal()) << bad;
        // The ten rows before the bad one stay: the page is not imported as one unit that is
        // rolled back.
        EXPECT_EQ(Stored(), 10) << bad;
        const std::vector<std::string> errors = Messages(logevent::ApplicationError);
        ASSERT_FALSE(errors.empty()) << bad;
        // The last entry must be the download's own. Other errors may have been logged before it.
        EXPECT_EQ(errors.back().rfind("cEVEWalletTransactionUtil:GetWalletTransactionCharXML->", 0),
                  0u)
            << errors.back();
        // the page expired: the next call fetches it again
        const size_t requests = Bodies(kCharPath).size();
        // Runs in all three cases, although only the last one has set up a refusal.
        AllowInserts(Con(), "refuse", "qbnav_tWalletTransactions");
        // The result is left aside because the first two pages are still bad and fail again. In
        // the third case this call stores the missing ten rows, which the final count relies on.
        Personal();
        EXPECT_EQ(Bodies(kCharPath).size(), requests + 1) << bad;
    }
    // the refused row came with the next call
    EXPECT_EQ(Stored(), 20);
}

TEST_F(TransactionsTest, PagesThatDoNotParseOrHaveNoRowsImportNothing) {
    cEVEWalletTransactions wts(Con(), TestApi());
    // The 77 is a mark: if it is still there after a call, the page was given up before the row
    // count was set.
    int32_t rows = 77, wallet = 1000;
    EXPECT_EQ(wts.ParseXML(*ilsa_, "<eveapi><result>", 1, wallet, rows), Money());
    // A readable document without a rowset is treated like one that cannot be parsed: zero comes
    // back and the count is left alone.
    EXPECT_EQ(wts.ParseXML(*ilsa_, ApiDocument(""), 1, wallet, rows), Money());
    EXPECT_EQ(rows, 77);
    // An empty rowset is a valid page without trades. It returns -1 instead of zero and sets the
    // count to 0.
    EXPECT_EQ(wts.ParseXML(*ilsa_, Page("<rowset name=\"transactions\"/>"), 1, wallet, rows),
              Money::FromWhole(-1));
    EXPECT_EQ(rows, 0);
    // an attribute missing reads as 0 or empty
    wts.ParseXML(*ilsa_,
                 Page("<rowset><row transactionDateTime=\"2012-10-05 14:21:07\" "
                      "transactionID=\"42\" /></rowset>"),
                 1, wallet, rows);
    // One sum covers three attributes that the row lacks. The row is stored all the same.
    EXPECT_EQ(QueryLong("SELECT Quantity + TypeID + StationID FROM qbnav_tWalletTransactions "
                        "WHERE TransactionID = 42;"),
              0);
}

TEST_F(TransactionsTest, WithoutAKeyTheDownloadFailsAndIsLogged) {
    cEVEWalletTransactions wts(Con(), TestApi());
    EXPECT_FALSE(wts.GetWalletTransactionCharXML(nullptr, *ilsa_));
    EXPECT_FALSE(wts.GetWalletTransactionCorpXML(nullptr, *ilsa_));
    // One entry per call, so neither failure goes unnoticed.
    EXPECT_EQ(Messages(logevent::ApplicationError).size(), 2u);
    // The missing key is noticed before a personal request goes out.
    EXPECT_TRUE(Bodies(kCharPath).empty());
}

} // namespace
