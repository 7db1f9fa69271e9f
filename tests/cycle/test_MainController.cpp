// The start module with the window: Init, the close request during and
// between cycles, the watchdog, the shut-down and the daily change of log file.
#include "cycle/CycleFixture.h"

#include "accounts/cEVEChars.h"
#include "shell/Context.h"
#include "shell/RunControl.h"

TEST_F(CycleTest, InitLoadsAndLogsTheCharactersAndActivatesTheCycle) {
    Start("1,3", {{"Tarnfetch", "QueryInterval", "20"}});
    ASSERT_NE(Ctx().chars, nullptr);
    EXPECT_EQ(Ctx().chars->Collection().Count(), 2u);
    EXPECT_EQ(view_.balanceListInits, 1);
    EXPECT_TRUE(view_.minimizeBox);
    EXPECT_EQ(view_.taskInterval, 20000);
    EXPECT_EQ(run_.State, RunState::Idle);
    EXPECT_EQ(run_.Command, RunCommand::Run);
    ExpectActive(true);
    EXPECT_TRUE(loop_.running);
    EXPECT_EQ(loop_.watchdogInterval, 6000);

    std::vector<std::string> charInfo;
    for (const LoggedEvent& e : ctx_.Events(logevent::InfoMsg))
        if (e.message.rfind("Char Info", 0) == 0) charInfo.push_back(e.message);
    ASSERT_EQ(charInfo.size(), 2u);
    EXPECT_EQ(charInfo[0], "Char Info\r\nCharName: Ilsa Tarn\r\nCharacterID: 91830001\r\n"
                           "EVEUserID: 7001, (7001)\r\nCorpID: 98123456\r\n"
                           "CorpName: Tarn Mercantile Exchange");
}

TEST_F(CycleTest, CharactersThatCannotBeLoadedLeaveAnEmptyCollection) {
    Prepare("");
    // a character whose account has no key row does not load
    Con().Execute("UPDATE qbnav_tEVEChar SET EVEuserID = 9999 WHERE ID = 2;");
    Init();
    EXPECT_EQ(Ctx().chars->Collection().Count(), 0u);
    const auto errors = ctx_.Events(logevent::ApplicationError);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().message, "Error loading characters from database");

    // the cycle still runs the price and reference section
    TickAt(now_);
    EXPECT_EQ(view_.history.size(), ReferenceSteps().size());
}

TEST_F(CycleTest, ClosingDuringACycleWaitsForTheNextStopCheckAndThenCloses) {
    Start("1,3|2,3");
    onDownload = [this](const std::string& path) {
        if (path != "/char/WalletTransactions.xml.aspx") return;
        controller_->OnExitRequest();
        // the close is cancelled while the cycle runs; a click cannot undo the exit
        EXPECT_FALSE(view_.unloaded);
        controller_->OnActionClick();
        EXPECT_EQ(run_.Command, RunCommand::Exit);
    };
    TickAt(now_);

    EXPECT_EQ(view_.history,
              std::vector<std::string>{std::string(kIlsa) + " - Wallet transactions - Personal"});
    EXPECT_TRUE(view_.unloaded);
    EXPECT_EQ(view_.closeRequests, 2);
    EXPECT_EQ(run_.State, RunState::Idle);
    EXPECT_EQ(loop_.quits, 1);
    EXPECT_FALSE(loop_.running);
    EXPECT_EQ(Ctx().chars, nullptr);
    for (ViewTimer t : {ViewTimer::Task, ViewTimer::LED, ViewTimer::Main})
        EXPECT_FALSE(view_.TimerEnabled(t));
    // the tick that closed the program does not write the idle text
    EXPECT_EQ(view_.charText.find("Idle ... next update at"), std::string::npos);
}

TEST_F(CycleTest, ClosingBetweenCyclesShutsDownAtOnce) {
    Start("1,3");
    view_.minimized = true;
    view_.Close();
    EXPECT_TRUE(view_.unloaded);
    EXPECT_FALSE(view_.minimized); // restored, which takes the tray icon away
    EXPECT_EQ(run_.Command, RunCommand::Exit);
    EXPECT_EQ(loop_.quits, 1);
    EXPECT_FALSE(loop_.running);
    // a tick that was already queued starts nothing
    TickAt(now_.AddMinutes(10));
    EXPECT_TRUE(view_.steps.empty());
}

TEST_F(CycleTest, TheWatchdogEndsTheLoopOnlyOnceTheWindowIsGone) {
    Start("");
    loop_.tick();
    EXPECT_EQ(loop_.quits, 0);
    EXPECT_TRUE(loop_.running);
    controller_->OnUnload();
    loop_.running = true; // as if the shut-down had not stopped it
    const int quits = loop_.quits;
    loop_.tick();
    EXPECT_FALSE(loop_.running);
    EXPECT_EQ(loop_.quits, quits + 1);
}

TEST_F(CycleTest, TheLedTickStepsTheLightsAndStopsTheTimersOnExit) {
    Start("");
    controller_->OnLedTick();
    EXPECT_EQ(view_.lightSteps, 1);
    EXPECT_TRUE(view_.TimerEnabled(ViewTimer::Task));
    run_.Command = RunCommand::Exit;
    controller_->OnLedTick();
    EXPECT_FALSE(view_.TimerEnabled(ViewTimer::Task));
    EXPECT_FALSE(view_.TimerEnabled(ViewTimer::LED));
}

TEST_F(CycleTest, AFirstTickOnANewDayChangesTheLogFile) {
    Start("");
    App().SetStartupDateTime(now_.AddDays(-1));
    TickAt(now_);
    EXPECT_EQ(App().StartupDateTime(), now_);
    const std::vector<std::string> info = Messages(logevent::InfoMsg);
    ASSERT_GE(info.size(), 2u);
    EXPECT_EQ(info[0], "Date change detected, closing down log.");
    EXPECT_EQ(info[1], "0 old log files deleted.");
}
