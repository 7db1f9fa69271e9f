/*
 * Checks the stop flag that loops poll, the status message routine, the day arithmetic and the
 * accessors of the shared context. The recording classes take the place of the window: each call
 * appends to one list or stores its text, so a test can compare the order of display, beep, event
 * pump and timer. The Status fixture hooks the sink and the pump into the context that StatusMsg
 * reads, and some tests then set a context pointer to null to see what happens without that
 * object.
 */
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/StatusSink.h"

#include "ShellFixture.h"
#include <functional>

namespace {

// Records what the status line and the events pump saw, in order.
class RecordingSink : public StatusSink {
public:
    void ShowMainStatus(const std::string& text) override { events.push_back("show:" + text); }
    void Beep() override { events.push_back("beep"); }
    void StartStatusClearTimer() override { events.push_back("timer"); }
    std::vector<std::string> events;
};

class RecordingBar : public StatusBarTarget {
public:
    explicit RecordingBar(bool simple) : simple_(simple) {}
    bool IsSimple() const override { return simple_; }
    void SetSimpleText(const std::string& t) override { simpleText = t; }
    // Keyed by panel number, so a test also sees which panel was written.
    void SetPanelText(int panel, const std::string& t) override { panels[panel] = t; }
    std::string simpleText;
    std::map<int, std::string> panels;

private:
    bool simple_;
};

class Status : public ShellTest {
protected:
    Status() {
        ctx_.status = &sink_;
        // The pump writes into the same list as the sink, which makes its place among the other
        // calls visible. The hook captures this fixture, so the destructor has to clear it before
        // the object goes.
        platform::SetPumpHook([this] { sink_.events.push_back("pump"); });
    }
    ~Status() override { platform::SetPumpHook({}); }
    RecordingSink sink_;
};

} // namespace

TEST(RunControl, PauseAndExitStopALoopRunDoesNot) {
    const std::pair<RunCommand, bool> cases[] = {{RunCommand::None, false},
                                                 {RunCommand::Run, false},
                                                 {RunCommand::Pause, true},
                                                 {RunCommand::Exit, true}};
    for (const auto& [command, stops] : cases) {
        RunControl rc;
        rc.Command = command;
        EXPECT_EQ(rc.StopCheck(), stops) << static_cast<int>(command);
    }
    // The numeric values are part of what is checked, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(RunState::Idle), 1);
    EXPECT_EQ(static_cast<int>(RunState::Busy), 2);
    EXPECT_EQ(static_cast<int>(RunCommand::Exit), 4);
}

TEST_F(Status, StopRequestedReadsTheRunControlInForce) {
    run_.Command = RunCommand::Pause;
    EXPECT_TRUE(StopRequested());
    run_.Command = RunCommand::Run;
    EXPECT_FALSE(StopRequested());
    // Without a run control the answer is no stop, rather than the error the Run accessor raises.
    ctx_.run = nullptr;
    EXPECT_FALSE(StopRequested());
}

TEST_F(Status, AMessageGoesToTheMainStatusBarAndStartsTheClearTimer) {
    StatusMsg("Downloading assets");
    StatusMsg("Importing assets");
    // The timer is started again for the second message, not only for the first.
    EXPECT_EQ(sink_.events, (std::vector<std::string>{"show:Downloading assets", "timer",
                                                      "show:Importing assets", "timer"}));
}

TEST_F(Status, OnlyABeepLetsPendingEventsRunAfterIt) {
    StatusMsg("quiet", nullptr, false);
    StatusMsg("loud", nullptr, true);
    // The timer comes last, after the beep and the events it lets through.
    EXPECT_EQ(sink_.events, (std::vector<std::string>{"show:quiet", "timer", "show:loud", "beep",
                                                      "pump", "timer"}));
}

TEST_F(Status, AGivenStatusBarShowsTheTextInItsSimpleTextOrFirstPanel) {
    RecordingBar simple(true), panels(false);
    StatusMsg("one", &simple);
    StatusMsg("two", &panels);
    EXPECT_EQ(simple.simpleText, "one");
    // The first panel has number 1, not 0.
    EXPECT_EQ(panels.panels[1], "two");
    // The main status bar gets no text when another bar is given, but the clear timer still
    // starts.
    EXPECT_EQ(sink_.events, (std::vector<std::string>{"timer", "timer"}));
}

TEST_F(Status, WithoutAFrontAMessageGoesNowhere) {
    ctx_.status = nullptr;
    StatusMsg("before the window exists", nullptr, true);
    // With no sink there is no text, beep or timer, yet the beep request still lets pending events
    // run.
    EXPECT_EQ(sink_.events, (std::vector<std::string>{"pump"}));
}

TEST(DaysBack, GivesTheStartOfTheDayNDaysBefore) {
    // The time of day is dropped: seven days before the 15th at 14:30 is the 8th at midnight. With
    // 0 days the result is the start of the same day.
    EXPECT_EQ(DaysBack(7, DateTime::FromParts(2011, 3, 15, 14, 30)).Format(),
              "2011-03-08 00:00:00");
    EXPECT_EQ(DaysBack(0, DateTime::FromParts(2011, 3, 15, 23, 59, 59)).Format(),
              "2011-03-15 00:00:00");
    // One day before 1 March 2012 is the 29th, as 2012 is a leap year.
    EXPECT_EQ(DaysBack(1, DateTime::FromParts(2012, 3, 1, 0, 0, 1)).Format(),
              "2012-02-29 00:00:00");
}

// Code reached without its object (a test, a tool) gets an error its handler
// can log, in the optimised build as in any other.
TEST(ContextAccessors, AMissingObjectRaisesObjectRequired) {
    Context empty;
    // The installed context is shared by the whole process, so the previous one is kept and put
    // back after the loop; otherwise later code would be left with a pointer to a dead local.
    Context* previous = InstallContext(&empty);
    for (const auto& access :
         std::vector<std::function<void()>>{[] { Log(); }, [] { App(); }, [] { ::Run(); }}) {
        try {
            access();
            // Reached only if the accessor returned normally, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << "no error raised";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), errnum::ObjectRequired);
            EXPECT_NE(e.Description().find("Object required"), std::string::npos);
        }
    }
    InstallContext(previous);
}
