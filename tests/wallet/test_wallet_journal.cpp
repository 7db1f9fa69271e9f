// The wallet journal import against the sandbox and over a real SQLite file.
#include "WalletFixture.h"

#include "support/RefuseRows.h"
#include "support/TestApi.h"
#include "wallet/cEVEWalletJournals.h"

#include <string>

namespace {

// Drives the wallet journal import in two ways: ParseXML on pages built here, and whole downloads
// through Personal() from the sandbox. Entry() writes one row and Page() wraps rows into a
// complete document, while WriteEntries() replaces the sandbox's file for ilsa_. The tests then
// count rows in qbnav_tWalletJournal and entries in the log. What they pin down is which entries
// count as already stored, and that a page that failed or was cut short is imported again by the
// next call.
std::string Entry(const std::string& date, long long refID, const std::string& amount = "-100.00",
                  const std::string& balance = "1000.00") {
    return "<row date=\"" + date + "\" refID=\"" + std::to_string(refID) +
           "\" refTypeID=\"2\" ownerName1=\"Ilsa Tarn\" ownerID1=\"91830001\" "
           "ownerName2=\"Kirra Vell\" ownerID2=\"91900011\" argName1=\"\" argID1=\"0\" amount=\"" +
           amount + "\" balance=\"" + balance + "\" reason=\"\" />";
}

std::string Page(const std::string& rows) {
    return ApiDocument("<rowset name=\"entries\">" + rows + "</rowset>");
}

class JournalTest : public WalletTest {
protected:
    // Counts the rows of all wallets together, personal and corporation.
    long Stored() { return QueryLong("SELECT COUNT(*) FROM qbnav_tWalletJournal;"); }
    bool Personal() {
        // A new importer for each call, so that nothing kept in the object can explain why a later
        // call imports or skips a page.
        cEVEWalletJournals wjs(Con(), TestApi());
        return wjs.GetWalletJournalCharXML(key_.get(), *ilsa_);
    }
    // The sandbox's personal journal: count entries, refIDs from firstRefID down.
    void WriteEntries(long long firstRefID, int count) {
        std::string rows;
        // The entries share one date and differ only in their refID, which falls by one per row:
        // 20 entries from 6300000000 end at 6299999981.
        for (int i = 0; i < count; ++i)
            rows += Entry("2012-10-05 14:21:07", firstRefID - i);
        // Only the rowset is written, without the envelope that Page() adds for ParseXML. The file
        // name carries the character ID of ilsa_.
        WriteDocument("char/WalletJournal.char91830001.xml",
                      "<rowset name=\"entries\">" + rows + "</rowset>");
    }
};

TEST_F(JournalTest, AnEntryIsKnownByItsDateAndRefIDAndItsWalletOwner) {
    cEVEWalletJournals wjs(Con(), TestApi());
    int32_t rows = 0;
    // one refID on two dates: two entries
    const std::string page =
        Page(Entry("2010-05-03 14:02:11", 1234567) + Entry("2010-05-04 09:00:00", 1234567));
    // Both entries are new although they share a refID, because the stored key puts the date in
    // front: 20100503140211 and 1234567 for the first.
    EXPECT_EQ(wjs.ParseXML(*ilsa_, page, 1, 1000, rows).ToString(), "1234567");
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(Stored(), 2);
    EXPECT_EQ(wjs.Count(), 2u); // the entries stored by this call
    EXPECT_EQ(QueryLong("SELECT COUNT(*) FROM qbnav_tWalletJournal WHERE refIDUnique = "
                        "'201005031402111234567';"),
              1);

    // a corporation entry seen through two members' keys is stored once:
    // both carry the corporation as their character
    wjs.ParseXML(*ilsa_, page, 2, 1000, rows);
    // The same page through the key of beren_ adds nothing, as the character stored for a
    // corporation entry is the corporation 98123456.
    wjs.ParseXML(*beren_, page, 2, 1000, rows);
    EXPECT_EQ(QueryLong("SELECT COUNT(*) FROM qbnav_tWalletJournal WHERE CharOrCorp = 2 AND "
                        "characterID = 98123456 AND characterName = 'Tarn Mercantile Exchange' "
                        "AND corpID = 98123456;"),
              2);
    // another division is another wallet
    wjs.ParseXML(*ilsa_, page, 2, 1003, rows);
    // Two personal entries, two of corporation wallet 1000 and two of wallet 1003; the import for
    // beren_ added none.
    EXPECT_EQ(Stored(), 6);
}

TEST_F(JournalTest, AnEntryWithoutCharacterIsLoggedAndStoredAllTheSame) {
    auto nobody = Character("", 0);
    cEVEWalletJournals wjs(Con(), TestApi());
    int32_t rows = 0;
    wjs.ParseXML(*nobody, Page(Entry("2010-05-03 14:02:11", 1234567)), 1, 1000, rows);
    EXPECT_EQ(Stored(), 1);
    const std::vector<std::string> info = Messages(logevent::InfoMsg);
    // The size is asserted first, because the next line reads info[0].
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0], "characterID = 0, journal ID: 1234567, 201005031402111234567\r\nEVEUserID: "
                       "7001");
}

// Without tracing a stored entry is told by its unique key (a refused
// insert) rather than looked for first; what is stored and logged is the same.
TEST_F(JournalTest, APageMixingStoredAndNewEntriesStoresTheNewOnesWithOrWithoutTracing) {
    const auto nobody = Character("", 0);
    for (const int traceLevel : {1, 0}) {
        SCOPED_TRACE(traceLevel);
        // Each round starts from an empty table, while the log keeps growing; hence the counts
        // taken before the imports.
        Con().Execute("DELETE FROM qbnav_tWalletJournal;");
        Log().SetTraceLevel(traceLevel);
        const size_t errorsBefore = Messages(logevent::ApplicationError).size() +
                                    Messages(logevent::DBError).size(),
                     infoBefore = Messages(logevent::InfoMsg).size();
        // stored before: the 1st, 3rd, 4th and 6th of the page
        std::string stored, page;
        for (int i = 0; i < 6; ++i) {
            // The refIDs lie above the 32-bit range, so the number has to be built as a long long.
            const std::string e = Entry("2012-10-05 14:21:07", 6400000000LL - i);
            page += e;
            // The entries at index 1 and 4, refIDs 6399999999 and 6399999996, are held back and
            // are the two new ones of the full page.
            if (i != 1 && i != 4) stored += e;
        }
        int32_t rows = 0;
        cEVEWalletJournals(Con(), TestApi()).ParseXML(*ilsa_, Page(stored), 1, 1000, rows);
        ASSERT_EQ(Stored(), 4);
        cEVEWalletJournals wjs(Con(), TestApi());
        wjs.ParseXML(*ilsa_, Page(page), 1, 1000, rows);
        EXPECT_EQ(rows, 6);
        EXPECT_EQ(Stored(), 6);
        EXPECT_EQ(wjs.Count(), 2u) << "only the new entries are the call's";
        // an entry without a character tells so once: when it is stored
        cEVEWalletJournals(Con(), TestApi()).ParseXML(*nobody, Page(page), 1, 1000, rows);
        // The second import finds all six entries stored under character 0 and must neither store
        // nor report them again: 6 messages, not 12.
        cEVEWalletJournals(Con(), TestApi()).ParseXML(*nobody, Page(page), 1, 1000, rows);
        // Six entries of ilsa_ and the same six under character 0, which count as another wallet.
        EXPECT_EQ(Stored(), 12);
        EXPECT_EQ(Messages(logevent::InfoMsg).size() - infoBefore, 6u);
        // The growth must be 0 even in the round where a duplicate is recognised by its refused
        // insert, so such a refusal may not reach the error log.
        EXPECT_EQ(Messages(logevent::ApplicationError).size() + Messages(logevent::DBError).size() -
                      errorsBefore,
                  0u);
    }
}

TEST_F(JournalTest, TheDemoJournalIsImportedOnceAndTheCachedPageImportsNothing) {
    ASSERT_TRUE(Personal());
    EXPECT_EQ(Stored(), 6);
    EXPECT_EQ(QueryLong("SELECT SUM(amount) FROM qbnav_tWalletJournal WHERE refTypeID = 2;"),
              5470000 - 2755000);
    // With the table emptied, a second import of the page would show as six rows. The call still
    // returns true, since a valid cached copy is a success.
    Con().Execute("DELETE FROM qbnav_tWalletJournal;");
    ASSERT_TRUE(Personal());
    EXPECT_EQ(Stored(), 0);
    cEVEWalletJournals wjs(Con(), TestApi());
    // A total over no rows is 0, not a null value.
    EXPECT_EQ(wjs.GetWJTotalByRefType(2, "").ToString(), "0");
}

TEST_F(JournalTest, EachPageOfADownloadTracesItsImport) {
    ASSERT_TRUE(Personal());
    EXPECT_EQ(Traced("cEVEWalletJournals:ParseXML->"), 1);
    ASSERT_TRUE(Personal()); // the valid copy: nothing imported
    EXPECT_EQ(Traced("cEVEWalletJournals:ParseXML->"), 1);
}

TEST_F(JournalTest, AnEntryTheDatabaseRefusesFailsTheDownloadAndTheNextCallImportsIt) {
    WriteEntries(6300000000LL, 20);
    // 6299999990 is the eleventh of the 20 entries, so ten are stored before it and the rest of
    // the page is not reached.
    RefuseInserts(Con(), "refuse", "qbnav_tWalletJournal", "NEW.refID = 6299999990");
    EXPECT_FALSE(Personal());
    EXPECT_EQ(Stored(), 10);
    const std::vector<std::string> errors = Messages(logevent::ApplicationError);
    ASSERT_FALSE(errors.empty());
    // rfind with position 0 tests whether the message begins with this text.
    EXPECT_EQ(errors.back().rfind("cEVEWalletJournals:GetWalletJournalCharXML->", 0), 0u)
        << errors.back();
    AllowInserts(Con(), "refuse", "qbnav_tWalletJournal");
    // The failed page is not treated as cached: this call goes through it again, recognises the
    // first ten entries and stores the other ten.
    ASSERT_TRUE(Personal());
    EXPECT_EQ(Stored(), 20);
}

TEST_F(JournalTest, APageCutShortByPauseIsImportedCompletelyByTheNextCall) {
    WriteEntries(6200000000LL, 70);
    onPump_ = [this] {
        // Stops the import when exactly 50 of the 70 entries are stored. The test of Command keeps
        // the hook from counting rows once the stop is set.
        if (run_.Command == RunCommand::Run && Stored() == 50) run_.Command = RunCommand::Exit;
    };
    ASSERT_TRUE(Personal());
    EXPECT_EQ(Stored(), 50);
    run_.Command = RunCommand::Run;
    // The hook must go before the next call: the table still holds 50 rows and Command is Run
    // again, so it would stop that import at once.
    onPump_ = {};
    ASSERT_TRUE(Personal());
    EXPECT_EQ(Stored(), 70);
}

} // namespace
