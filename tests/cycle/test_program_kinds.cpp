// The update cycle with the program's own data kinds against the sandbox: the
// status line of each kind's download, the rows each brings, and the purge of
// old market orders, which follows only a download that succeeded.
#include "cycle/CycleFixture.h"

#include "cycle/UpdateSteps.h"

#include <algorithm>

namespace {

class ProgramKindsTest : public CycleTest, public testing::WithParamInterface<bool> {
protected:
    void InitWithProgramKinds() {
        controller_ = std::make_unique<MainController>(view_, loop_, UpdateKinds());
        controller_->Start(nullptr, false);
        eventsAtStart_ = ctx_.Events().size();
    }
    long QueryLong(const std::string& sql) {
        auto rs = Con().OpenRecordset(sql);
        const long v = rs->IsEOF() ? 0 : rs->Field(0).ToLong();
        rs->Close();
        return v;
    }
};

TEST_P(ProgramKindsTest, EachKindShowsItsDownloadAndOrdersArePurgedOnlyAfterADownload) {
    const bool ordersFail = GetParam();
    Prepare("1,1", {}, ordersFail ? "/char/MarketOrders.xml.aspx status 500\n" : "");
    // an order that ran out long ago: the purge after a download removes it
    Con().Execute("INSERT INTO qbnav_tMarketOrders (orderID, DateValidThru, CharOrCorp) VALUES "
                  "(9999, #2001-01-01 00:00:00#, 1);");
    InitWithProgramKinds();
    TickAt(now_);

    for (const UpdateKind& kind : UpdateKinds()) {
        const std::string line = std::string("Downloading ") + kIlsa + kind.personalStatus;
        EXPECT_EQ(std::count(view_.status.begin(), view_.status.end(), line), 1) << line;
        EXPECT_EQ(Traced(kind.traceName), 1) << kind.traceName;
    }
    EXPECT_GT(QueryLong("SELECT COUNT(*) FROM qbnav_tWalletTransactions;"), 0);
    EXPECT_GT(QueryLong("SELECT COUNT(*) FROM qbnav_tWalletJournal;"), 0);
    EXPECT_GT(QueryLong("SELECT COUNT(*) FROM qbnav_tAssets;"), 0);
    EXPECT_EQ(QueryLong("SELECT COUNT(*) FROM qbnav_tMarketOrders WHERE orderID = 9999;"),
              ordersFail ? 1 : 0);
    EXPECT_EQ(Traced("cEVEMarketOrders:DeleteMOByIssueDate->"), ordersFail ? 0 : 1);
    EXPECT_EQ(QueryLong("SELECT COUNT(*) FROM qbnav_tMarketOrders WHERE orderID <> 9999;") > 0,
              !ordersFail);
}

INSTANTIATE_TEST_SUITE_P(OrdersFail, ProgramKindsTest, testing::Bool());

} // namespace
