// The queries of the stored transactions and journal entries, run in order
// over a few rows of a real SQLite file: what each answers, its filters, the
// ignore flag, and what a filter that is no SQL logs.
#include "shell/cAppLog.h"
#include "support/TestApi.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransaction.h"
#include "wallet/cEVEWalletTransactions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Runs a table of queries against three transactions and three journal entries inserted by the
// constructor, and compares each answer as text. Each case is a lambda that runs when the loop
// reaches it, so the order of the table matters: the case that sets the ignore flag changes what
// later transaction queries would see. NewEvents() gives the log entries a case has added, which
// must be none unless the case lists a failure. No case downloads anything; the importers are used
// for their queries only.
class WalletQueries : public ::testing::Test {
protected:
    WalletQueries() {
        // transactions: two counted on the 1st and 10th, one ignored on the 5th
        for (const auto& [when, id, ignore] : {std::tuple{"2011-03-01 10:00:00", 4001, 0},
                                               std::tuple{"2011-03-10 10:00:00", 4002, 0},
                                               std::tuple{"2011-03-05 10:00:00", 4003, 1}})
            Con().Execute("INSERT INTO qbnav_tWalletTransactions (TransactionDateTimeStr, "
                          "TransactionDateTime, TransactionID, Quantity, TypeID, groupID, "
                          "marketGroupID, Price, ClientID, CharacterID, StationID, solarSystemID, "
                          "regionID, TransactionType, TransactionFor, EVEUserID, WalletID, "
                          "CharOrCorp, corpID, WTIgnore) VALUES ('" +
                          std::string(when) + "', #" + when + "#, " + std::to_string(id) +
                          ", 1, 34, 18, 1857, 100, 0, 91830001, 60003760, 30000142, 10000002, 1, "
                          "1, 7001, 1000, 1, -1, " +
                          std::to_string(ignore) + ");");
        // journal: two entries of type 2, one of type 37
        for (const auto& [when, refType, amount] :
             {std::tuple{"2011-03-02 10:00:00", 2, "150.25"},
              std::tuple{"2011-03-08 10:00:00", 2, "-50.00"},
              std::tuple{"2011-03-04 10:00:00", 37, "1000.00"}})
            Con().Execute("INSERT INTO qbnav_tWalletJournal (journalDateTimeStr, journalDateTime, "
                          "refTypeID, amount, characterID) VALUES ('" +
                          std::string(when) + "', #" + when + "#, " + std::to_string(refType) +
                          ", " + amount + ", 91830001);");
    }
    db::Connection& Con() { return db_.Con(); }

    // The first column of every row of a recordset, or "(none)".
    static std::string Column(std::unique_ptr<db::Recordset> rs) {
        // A null recordset becomes "(none)" and one without rows an empty string, so a failed
        // query and an empty result stay distinct.
        if (!rs) return "(none)";
        std::string out;
        for (; !rs->IsEOF(); rs->MoveNext())
            out += (out.empty() ? "" : " ") + rs->Field(0).ToString();
        rs->Close();
        return out;
    }
    // SetIgnore() is given the row's ID, which the database assigns, and not the TransactionID.
    // The transaction must exist, as the field is read without a test for the end of the
    // recordset.
    int32_t TransactionRowID(int transactionID) {
        auto rs = Con().OpenRecordset("SELECT ID FROM qbnav_tWalletTransactions WHERE "
                                      "TransactionID = " +
                                      std::to_string(transactionID) + ";");
        const int32_t id = rs->Field(0).ToLong();
        rs->Close();
        return id;
    }
    // The numbers of the events written since the last call.
    std::vector<long> NewEvents() {
        std::vector<long> ids;
        const std::vector<LoggedEvent> all = ctx_.Events();
        // Trace entries are passed over but still count as seen, so the position in the log stays
        // right for the next call.
        for (size_t i = seen_; i < all.size(); ++i)
            if (all[i].id != logevent::Trace) ids.push_back(all[i].id);
        seen_ = all.size();
        return ids;
    }

    // The order of these members is needed: db_ lies in the directory of ctx_, and both importers
    // are built over the connection of db_.
    TestContext ctx_;
    TestDatabase db_{ctx_.Dir()};
    cEVEWalletTransactions wts_{Con(), TestApi("http://127.0.0.1:1")};
    cEVEWalletJournals wjs_{Con(), TestApi("http://127.0.0.1:1")};
    size_t seen_ = 0;
};

TEST_F(WalletQueries, EachQueryAnswersFromTheRowsItsFilterAndIgnoreValueSelect) {
    // Shared by the lambdas through references, so a value left by one case is still there in the
    // next unless that case sets or clears it.
    std::string fields, table;
    // The queries answer with the zero DateTime when no row matches; it is shown as "zero".
    const auto date = [](const DateTime& d) { return d == DateTime() ? "zero" : d.Format(); };
    const std::vector<long> dbFailure = {logevent::ApplicationError, logevent::DBGetError,
                                         logevent::DBError};
    // logged may be left out of a case and is then empty, which means that the query must write no
    // event.
    const struct {
        const char* what;
        std::function<std::string()> run;
        std::string answer;
        std::vector<long> logged = {};
    } cases[] = {
        {"WT count", [&] { return std::to_string(wts_.GetEVEWalletTransactionsCount("", 0)); },
         "2"},
        {"WT count ignored",
         [&] { return std::to_string(wts_.GetEVEWalletTransactionsCount("", 1)); }, "1"},
        {"WT count filtered",
         [&] {
             // The filter brings its own WHERE and is combined with the ignore value: 4002 and
             // 4003 are both above 4001, but 4003 is ignored, so the count is 1.
             return std::to_string(
                 wts_.GetEVEWalletTransactionsCount("WHERE TransactionID > 4001", 0));
         },
         "1"},
        {"WT newest", [&] { return date(wts_.GetNewestWTDate("", 0)); }, "2011-03-10 10:00:00"},
        {"WT oldest", [&] { return date(wts_.GetOldestWTDate("", 0)); }, "2011-03-01 10:00:00"},
        {"WT newest ignored", [&] { return date(wts_.GetNewestWTDate("", 1)); },
         "2011-03-05 10:00:00"},
        {"WT newest of none", [&] { return date(wts_.GetNewestWTDate("WHERE TypeID = 9", 0)); },
         "zero"},
        {"WT recordset",
         [&] {
             fields = "TransactionID";
             // Emptied first, so that the name in the answer is the one this call has filled in.
             table.clear();
             // The last + takes table by reference and reads it when it runs, after the query has
             // set it. The ignored 4003 is missing from the descending list.
             return Column(wts_.GetEVEWalletTransactionsRS("", "ORDER BY TransactionID DESC",
                                                           fields, table, 0)) +
                    " in " + table;
         },
         "4002 4001 in qbnav_tWalletTransactions"},
        {"WT set ignore",
         [&] {
             // Once 4002 is ignored, only 4001 is left to count, so the newest date drops to 1
             // March. Among the ignored rows 4002 of 10 March now replaces 4003 of 5 March as the
             // newest. The change stays in the table for the cases that follow.
             cEVEWalletTransaction t(Con());
             int32_t id = TransactionRowID(4002);
             std::string answer = std::to_string(t.SetIgnore(id, 1));
             answer += " " + std::to_string(wts_.GetEVEWalletTransactionsCount("", 0));
             answer += " " + date(wts_.GetNewestWTDate("", 0));
             return answer + " / " + date(wts_.GetNewestWTDate("", 1));
         },
         "1 1 2011-03-01 10:00:00 / 2011-03-10 10:00:00"},
        {"WT set ignore of no row",
         [&] {
             cEVEWalletTransaction t(Con());
             // No row has this ID, so the update changes nothing and the answer is 0; the case
             // also expects no log entry.
             int32_t id = 999999;
             return std::to_string(t.SetIgnore(id, 1));
         },
         "0"},
        {"WT count, no SQL",
         [&] { return std::to_string(wts_.GetEVEWalletTransactionsCount("WHERE = 1", 0)); }, "0",
         dbFailure},
        {"WT recordset, no SQL",
         [&] {
             fields.clear();
             // The failure comes back as a null recordset, shown as "(none)", together with the
             // three events of dbFailure.
             return Column(wts_.GetEVEWalletTransactionsRS("WHERE = 1", "", fields, table, 0));
         },
         "(none)", dbFailure},
        {"WJ count", [&] { return std::to_string(wjs_.GetEVEWalletJournalsCount("")); }, "3"},
        {"WJ count filtered",
         [&] { return std::to_string(wjs_.GetEVEWalletJournalsCount("WHERE refTypeID = 37")); },
         "1"},
        {"WJ newest", [&] { return date(wjs_.GetNewestWJDate("")); }, "2011-03-08 10:00:00"},
        {"WJ newest filtered", [&] { return date(wjs_.GetNewestWJDate("WHERE refTypeID = 37")); },
         "2011-03-04 10:00:00"},
        {"WJ newest of none", [&] { return date(wjs_.GetNewestWJDate("WHERE refTypeID = 9")); },
         "zero"},
        {"WJ recordset",
         [&] {
             fields = "refTypeID";
             table.clear();
             // The entry of -50.00 is filtered out; the other two follow by date, type 2 on 2
             // March and type 37 on 4 March.
             return Column(wjs_.GetEVEWalletJournalsRS("WHERE amount > 0",
                                                       "ORDER BY journalDateTime", fields, table)) +
                    " in " + table;
         },
         "2 37 in qbnav_tWalletJournal"},
        {"WJ total", [&] { return wjs_.GetWJTotalByRefType(2, "").ToString(); }, "100.25"},
        {"WJ total with condition",
         [&] { return wjs_.GetWJTotalByRefType(2, "amount < 0").ToString(); }, "-50"},
        {"WJ total of none", [&] { return wjs_.GetWJTotalByRefType(9, "").ToString(); }, "0"},
        {"WJ count, no SQL",
         [&] { return std::to_string(wjs_.GetEVEWalletJournalsCount("WHERE = 1")); }, "0",
         dbFailure},
        {"WJ total, no SQL", [&] { return wjs_.GetWJTotalByRefType(2, "= 1").ToString(); }, "0",
         dbFailure},
    };
    // Discards whatever the construction of the fixture has logged, so that the first case answers
    // only for its own events.
    NewEvents();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An EXPECT, so a wrong answer does not keep the remaining cases from running;
        // SCOPED_TRACE adds the name of the case to the failure.
        EXPECT_EQ(c.run(), c.answer);
        // a failure: event 1001, then 104 naming the operation, then 105 per error
        const std::vector<long> logged = NewEvents();
        if (c.logged.empty()) {
            EXPECT_TRUE(logged.empty());
        } else {
            // Must be an ASSERT: the next line takes the first three events and would read past
            // the end of a shorter list.
            ASSERT_GE(logged.size(), c.logged.size());
            // Only the first three events are compared, in order, because the database may report
            // more than one error for a statement. The 3 has to match the length of dbFailure.
            EXPECT_EQ(std::vector<long>(logged.begin(), logged.begin() + 3), c.logged);
        }
    }
}

} // namespace
