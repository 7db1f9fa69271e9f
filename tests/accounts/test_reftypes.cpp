/*
 * Feeds reference type documents to the import and checks what reaches the table qbnav_tRefType,
 * the log and the status line. In most tests Row and Rows build the XML in memory and ParseXML
 * stores it; the download tests let GetRefTypesXML take the list from the sandbox or from its
 * cached copy. The outcome is read back through GetRefNameByID, cEVERefType and plain SQL counts.
 * The result of ParseXML is the refTypeID the walk ended at, not a number of rows, and 0 when
 * nothing was imported.
 */
#include "RefDataTest.h"

#include "accounts/RowsetImport.h"
#include "accounts/cEVERefType.h"
#include "accounts/cEVERefTypes.h"
#include "shell/cAppLog.h"
#include "support/ErrorNumber.h"
#include "support/RefuseRows.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The name goes into the attribute unescaped, so a caller must not pass quotes, ampersands or
// angle brackets unless the document is meant to be broken.
std::string Row(int id, const std::string& name) {
    return "<row refTypeID=\"" + std::to_string(id) + "\" refTypeName=\"" + name + "\" />";
}

// Both ends are included: Rows(1, 3) gives three rows named "Type 1" to "Type 3". With from above
// to the text is empty.
std::string Rows(int from, int to) {
    std::string rows;
    for (int id = from; id <= to; ++id)
        rows += Row(id, "Type " + std::to_string(id));
    return rows;
}

class RefTypesTest : public RefDataTest {
protected:
    std::string Doc(const std::string& rows) { return RowsetDocument("refTypes", rows); }
    long StoredRows() { return QueryLong("SELECT COUNT(*) FROM qbnav_tRefType;"); }
    // Built right after the base class, so Con() and BaseURL() must already work once the
    // constructor of RefDataTest is done.
    cEVERefTypes refTypes_{Con(), BaseURL()};
};

TEST_F(RefTypesTest, ImportInsertsNewTypesAndReplacesTheNamesOfKnownOnes) {
    ASSERT_EQ(refTypes_.ParseXML(Doc(Row(1, "Player Trading") + Row(2, "Market Transaction"))), 2);
    // This document has two rows and still answers 10, the refTypeID of its last row. Row 2 is
    // known by now and becomes an update, row 10 an insert.
    ASSERT_EQ(refTypes_.ParseXML(Doc(Row(2, "Market Deal") + Row(10, "Player Donation"))), 10);

    EXPECT_EQ(StoredRows(), 3);
    EXPECT_EQ(refTypes_.GetRefNameByID(1), "Player Trading");
    EXPECT_EQ(refTypes_.GetRefNameByID(2), "Market Deal");
    EXPECT_EQ(refTypes_.GetRefNameByID(10), "Player Donation");
    EXPECT_EQ(refTypes_.GetRefNameByID(99), "");

    const std::string insert = "INSERT INTO qbnav_tRefType (refTypeName, refTypeID) VALUES (?, ?);";
    // Each insert logs twice, first the bare statement and then the statement with the new ID, so
    // three inserts leave six entries. The update of row 2 shows up under its own event below,
    // with one entry.
    EXPECT_THAT(Messages(logevent::DBNewRecord),
                ElementsAre(insert, insert + " ID: 1", insert, insert + " ID: 2", insert,
                            insert + " ID: 10"));
    EXPECT_THAT(Messages(logevent::DBUpdateRecord),
                ElementsAre("UPDATE qbnav_tRefType SET refTypeName = ? WHERE refTypeID = ?;"));
}

TEST_F(RefTypesTest, EachRowIsCountedInTheStatusLine) {
    refTypes_.ParseXML(Doc(Rows(1, 3)));
    EXPECT_THAT(status_.texts, ElementsAre("Processed ref type #1", "Processed ref type #2",
                                           "Processed ref type #3"));
}

TEST_F(RefTypesTest, DocumentsWithoutRowsImportNothing) {
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"not well-formed", "<eveapi><result><rowset>"},
        {"empty text", ""},
        {"an error answer", "<eveapi version=\"2\"><error code=\"203\">Authentication "
                            "failure.</error></eveapi>"},
        {"an empty rowset", RowsetDocument("refTypes", "")},
        {"a rowset outside result", "<eveapi><rowset>" + Row(1, "x") + "</rowset></eveapi>"},
    };
    // The cases share one table and never clear it, so a row stored by one of them would fail the
    // ones after it too. The last case holds a usable row in the wrong place: rows count only
    // below result.
    for (const auto& [what, xml] : cases) {
        EXPECT_EQ(refTypes_.ParseXML(xml), 0) << what;
        EXPECT_EQ(StoredRows(), 0) << what;
    }
    EXPECT_TRUE(Messages(logevent::ApplicationError).empty());
}

TEST_F(RefTypesTest, MissingOrSloppyNumbersAreReadLeniently) {
    // A missing refTypeID reads as 0 and the row is stored under that number. In " 42abc" the
    // blank is skipped and the digits are read up to the first letter, which gives 42.
    refTypes_.ParseXML(Doc("<row refTypeName=\"No number\" />"
                           "<row refTypeID=\" 42abc\" refTypeName=\"  Trailing text  \" />"));
    EXPECT_EQ(refTypes_.GetRefNameByID(0), "No number");
    // the stored name keeps its blanks; the lookup reads it trimmed
    EXPECT_EQ(refTypes_.GetRefNameByID(42), "Trailing text");
    EXPECT_EQ(QueryLong("SELECT COUNT(*) FROM qbnav_tRefType WHERE refTypeName = "
                        "'  Trailing text  ';"),
              1);
}

TEST(ApiValues, ReadLongReadsTheLeadingNumberAsAWholeNumber) {
    // Fractions are rounded, with halves going to the even neighbour: 12.5 gives 12 but 13.5 gives
    // 14, and 12.9 gives 13. Text after the number is ignored, and text without a leading number
    // gives 0.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"", 0},
                 {"abc", 0},
                 {"  17", 17},
                 {"-5", -5},
                 {"+8", 8},
                 {"12.9", 13},
                 {"12.5", 12},
                 {"13.5", 14},
                 {"7abc", 7},
                 {"61000042 ", 61000042},
                 {"2147483647", 2147483647},
                 {"-2147483648", INT32_MIN}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(apivalues::ReadLong(text), value) << text;
    // The first two lie one beyond each end of the 32-bit range; the third does not fit into 64
    // bits either, so the overflow has to be noticed at that size as well.
    for (const char* text : {"2147483648", "-2147483649", "99999999999999999999"})
        EXPECT_EQ(ErrorNumberOf([&] { apivalues::ReadLong(text); }), errnum::Overflow) << text;
}

TEST_F(RefTypesTest, PauseOrExitStopsAfterTheCurrentRowAndKeepsTheRowsStored) {
    for (RunCommand command : {RunCommand::Pause, RunCommand::Exit}) {
        // Both rounds share the table. Rows left from the first would be visible to the reader in
        // the second, and visibleDuringImport would be 25 instead of 0.
        Con().Execute("DELETE * FROM qbnav_tRefType;");
        run_.Command = RunCommand::Run;
        // No count can be -1, so the check for 0 below also fails if the pump callback never ran.
        long visibleDuringImport = -1;
        // the user presses Pause (or closes) while row 25 lets events run
        onPump_ = [&] {
            // Counted through Reader() because Con() would see the uncommitted rows of its own
            // transaction.
            visibleDuringImport = QueryLong(*Reader(), "SELECT COUNT(*) FROM qbnav_tRefType;");
            run_.Command = command;
        };
        EXPECT_EQ(refTypes_.ParseXML(Doc(Rows(1, 60))), 25);

        auto reader = Reader();
        EXPECT_EQ(QueryLong(*reader, "SELECT COUNT(*) FROM qbnav_tRefType;"), 25);
        EXPECT_EQ(QueryLong(*reader, "SELECT MAX(refTypeID) FROM qbnav_tRefType;"), 25);
        // one transaction for the document: nothing shows before it is done
        EXPECT_EQ(visibleDuringImport, 0);
        EXPECT_FALSE(Con().InTransaction());
    }
}

TEST_F(RefTypesTest, RunningCommandLetsTheWholeDocumentThroughWithEventsEvery25Rows) {
    EXPECT_EQ(refTypes_.ParseXML(Doc(Rows(1, 60))), 60);
    EXPECT_EQ(StoredRows(), 60);
    // Events run after rows 25 and 50; the ten rows left over do not reach another turn.
    EXPECT_EQ(pumps_, 2);
}

TEST_F(RefTypesTest, ARowThatFailsToStoreIsLoggedAndTheWalkGoesOn) {
    RefuseInserts(Con(), "refuse_two", "qbnav_tRefType", "NEW.refTypeID = 2");
    // The result is still 3, since it names the last row walked and not the rows stored, of which
    // there are two.
    EXPECT_EQ(refTypes_.ParseXML(Doc(Rows(1, 3))), 3);

    EXPECT_EQ(StoredRows(), 2);
    EXPECT_EQ(refTypes_.GetRefNameByID(3), "Type 3");
    auto errors = Messages(logevent::ApplicationError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("cEVERefType:Save->"));
    EXPECT_THAT(Messages(logevent::DBError), ElementsAre(HasSubstr("refused")));
}

TEST_F(RefTypesTest, LoadReadsNumberAndNameAndFailsQuietlyForAnUnknownNumber) {
    refTypes_.ParseXML(Doc(Row(46, "Brokers Fee")));
    // Taken after the import, whose own entries must not count. The comparison at the end shows
    // that looking up unknown numbers adds nothing but traces.
    size_t eventsBefore = MessagesBesidesTraces().size();

    cEVERefType known(Con());
    EXPECT_TRUE(known.Load(46));
    EXPECT_EQ(known.refTypeID, 46);
    EXPECT_EQ(known.refTypeName, "Brokers Fee");

    cEVERefType unknown(Con());
    unknown.refTypeID = 47;
    EXPECT_FALSE(unknown.Load(-1));
    EXPECT_FALSE(unknown.LoadDetail(1));
    EXPECT_EQ(unknown.refTypeName, "");
    EXPECT_FALSE(unknown.RefTypeIDExists(47));
    EXPECT_TRUE(unknown.RefTypeIDExists(46));
    EXPECT_EQ(MessagesBesidesTraces().size(), eventsBefore);
}

TEST_F(RefTypesTest, ADatabaseFailureIsLoggedNotRaised) {
    Con().ExecuteNative("DROP TABLE qbnav_tRefType;");
    cEVERefType refType(Con());
    refType.refTypeID = 5;
    refType.refTypeName = "Gone";
    EXPECT_FALSE(refType.Save());
    EXPECT_FALSE(refType.Load(5));
    EXPECT_EQ(refTypes_.GetRefNameByID(5), "");

    auto errors = Messages(logevent::ApplicationError);
    // A lower bound, because the name lookup may log its own failure after the two entries checked
    // here. The second one names LoadDetail although Load was called, as Load does its reading
    // there.
    ASSERT_GE(errors.size(), 2u);
    EXPECT_THAT(errors[0], HasSubstr("cEVERefType:Save->"));
    EXPECT_THAT(errors[1], HasSubstr("cEVERefType:LoadDetail->"));
    EXPECT_THAT(Messages(logevent::DBGetError), ::testing::Contains("cEVERefType:LoadDetail->"));
}

TEST_F(RefTypesTest, GetRefTypesXMLImportsTheValidStoredCopyEachTime) {
    StoreValidCopy(refTypes_.RefTypesURL(),
                   Doc(Row(1, "Player Trading") + Row(85, "Bounty Prizes")), 7);
    refTypes_.GetRefTypesXML();
    refTypes_.GetRefTypesXML();

    EXPECT_EQ(StoredRows(), 2);
    EXPECT_EQ(refTypes_.GetRefNameByID(85), "Bounty Prizes");
    // The first call inserts the two rows and the second updates both, which shows that the stored
    // copy is parsed again and not skipped as already known.
    EXPECT_EQ(Messages(logevent::DBUpdateRecord).size(), 2u);
}

class RefTypesDownloadTest : public RefDataTest {
protected:
    // The fault text goes to the base constructor, so a derived fixture settles how the sandbox
    // misbehaves before refTypes_ exists.
    explicit RefTypesDownloadTest(const std::string& faults = "") : RefDataTest(true, faults) {}
    long StoredRows() { return QueryLong("SELECT COUNT(*) FROM qbnav_tRefType;"); }
    cEVERefTypes refTypes_{Con(), BaseURL()};
};

TEST_F(RefTypesDownloadTest, TheListIsDownloadedOnceAndImportedAgainFromTheCache) {
    refTypes_.GetRefTypesXML();
    EXPECT_EQ(StoredRows(), 11);
    EXPECT_EQ(refTypes_.GetRefNameByID(85), "Bounty Prizes");

    refTypes_.GetRefTypesXML();
    // One request serves both calls, while the eleven updates below prove that the second call
    // imported the whole list again.
    EXPECT_EQ(SandboxRequests("/eve/RefTypes.xml.aspx"), 1);
    EXPECT_EQ(StoredRows(), 11);
    EXPECT_EQ(Messages(logevent::DBUpdateRecord).size(), 11u);
}

class RefTypesFailedDownloadTest : public RefTypesDownloadTest {
protected:
    RefTypesFailedDownloadTest() : RefTypesDownloadTest("/eve/RefTypes.xml.aspx status 503\n") {}
};

TEST_F(RefTypesFailedDownloadTest, AFailedDownloadImportsNothingAndKeepsTheRows) {
    // Stored first so that the failed download has a row it could lose.
    refTypes_.ParseXML(RowsetDocument("refTypes", Row(1, "Player Trading")));
    refTypes_.GetRefTypesXML();
    EXPECT_EQ(SandboxRequests("/eve/RefTypes.xml.aspx"), 1);
    EXPECT_EQ(StoredRows(), 1);
    EXPECT_EQ(refTypes_.GetRefNameByID(1), "Player Trading");
}

} // namespace
