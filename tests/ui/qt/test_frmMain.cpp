/*
 * Checks the main window from the outside: each test drives a real frmMain through its view
 * methods, menus, keys and timer handlers, then reads the result back from child widgets found by
 * object name. What the window sends outward lands in a recording listener, whose counters show
 * which callbacks ran and how often. The fixture fixes the clock and the default locale before
 * each test and resets both afterwards, because they are shared by the whole process. Tests that
 * minimise, hide or activate the window must let the event loop run before they look at the
 * outcome.
 */
#include "platform/Hooks.h"
#include "cycle/MainWindowTexts.h"
#include "ui/qt/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Counts every callback of the window. Only the close query gives an answer, taken from
// allowClose, so a test can refuse a close first and permit it later.
struct RecordingListener : MainViewListener {
    int taskTicks = 0, ledTicks = 0, actionClicks = 0, exitRequests = 0, closeQueries = 0,
        unloads = 0;
    bool allowClose = true;
    void OnTaskTick() override { ++taskTicks; }
    void OnLedTick() override { ++ledTicks; }
    void OnActionClick() override { ++actionClicks; }
    void OnExitRequest() override { ++exitRequests; }
    bool OnCloseQuery() override {
        ++closeQueries;
        return allowClose;
    }
    void OnUnload() override { ++unloads; }
};

// The fixture's clock returns this moment, so a history entry's time prefix can be compared
// exactly.
const DateTime kNow = DateTime::FromParts(2011, 3, 15, 14, 30, 5);

// What StatusMsg does with the window.
void StatusMsg(MainView& view, const std::string& text) {
    // Starting the timer is part of the message: its tick is what empties the panel again and
    // brings the second panel up to date.
    view.SetStatusText(1, text);
    view.SetTimerEnabled(ViewTimer::Main, true);
}

// Lets the window's deferred steps run (each may post the next one).
void Settle() {
    // Five rounds give a chain of posted events room to finish. Nothing here waits for time to
    // pass, so a timer that has not elapsed stays pending.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// GoogleTest builds a new fixture object for each test, so every test starts with an untouched
// window and zeroed counters. The window is constructed before SetUp runs, hence before the locale
// and the clock are set.
class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        // With the C locale the expected amounts, such as 11.00 ISK, do not depend on the settings
        // of the machine.
        QLocale::setDefault(QLocale::c());
        platform::SetClock([] { return kNow; });
        window.SetListener(&listener);
    }
    void TearDown() override {
        // Clock and default locale outlive the fixture object, so without this reset they would
        // carry over into the next test of the process.
        platform::SetClock({});
        QLocale::setDefault(QLocale::system());
    }

    // The search covers all descendants, so a widget may move into another container without
    // breaking a test. ASSERT macros need a function returning void, so a missing name is reported
    // by EXPECT_NE and the null pointer still goes back to the caller.
    template <class T> T* Find(const char* name) {
        T* w = window.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAction* FindAction(QWidget* menu, const char* name) {
        QAction* a = menu->findChild<QAction*>(name);
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    QString Panel(int i) {
        // Only 1 selects the first panel; any other number reads the second.
        return Find<QLabel>(i == 1 ? "stbMainPanel1" : "stbMainPanel2")->text();
    }
    int LitLights() {
        int lit = 0;
        // Pictures are compared as QImage, that is by their pixels. A light counts as lit only
        // when it equals the window's own "on" picture.
        const QImage on = window.LightPicture(true).toImage();
        for (int i = 0; i < 15; ++i)
            if (Find<QLabel>(qPrintable(QString("imgLED(%1)").arg(i)))->pixmap().toImage() == on)
                ++lit;
        return lit;
    }
    bool Lit(int i) {
        return Find<QLabel>(qPrintable(QString("imgLED(%1)").arg(i)))->pixmap().toImage() ==
               window.LightPicture(true).toImage();
    }
    // The user minimises the window.
    void Minimize() {
        // Hiding behind the tray icon happens in a deferred step after the state change, so the
        // outcome is only visible once the events have run.
        window.showMinimized();
        Settle();
    }
    // Shows the window and lets its first activation run.
    void ShowAndActivate() {
        // The first activation minimises the window unless SetNoMinimize(true) came before, so
        // tests that need it on the screen make that call first.
        window.show();
        Settle();
    }

    // Declared before the window, so it is destroyed after it, and the pointer given to
    // SetListener stays valid for the window's whole life.
    RecordingListener listener;
    frmMain window;
};

TEST_F(MainWindow, ReadsAsDesignedWithTheControlNamesAsObjectNames) {
    EXPECT_EQ(window.windowTitle(), "Tarnlog Auto Data Downloader");
    EXPECT_EQ(Find<QGroupBox>("fraMain")->title(), "Status");
    struct Label {
        const char* name;
        const char* text;
    };
    for (auto [name, text] :
         {Label{"lblMain(0)", "Current Character:"}, Label{"lblMain(1)", "Current API:"},
          Label{"lblMain(2)", "History:"}, Label{"lblMain(3)", "Wallet stats:"}})
        EXPECT_EQ(Find<QLabel>(name)->text(), text) << name;
    for (const char* name : {"txtChar", "txtAPI"}) {
        EXPECT_EQ(Find<QLineEdit>(name)->text(), "Idle ...") << name;
        EXPECT_TRUE(Find<QLineEdit>(name)->isReadOnly()) << name;
    }
    EXPECT_EQ(Find<QPushButton>("cmdAction")->text(), "&Pause");
    EXPECT_EQ(Find<QListWidget>("lstHistory")->count(), 0);
    EXPECT_EQ(LitLights(), 0);
    for (int i = 0; i < 15; ++i)
        EXPECT_NE(window.findChild<QLabel*>(QString("imgLED(%1)").arg(i)), nullptr) << i;
    // Together with the loop above this fixes the number of lights at exactly 15, with indexes 0
    // to 14.
    EXPECT_EQ(window.findChild<QLabel*>("imgLED(15)"), nullptr);

    EXPECT_EQ(Find<QStatusBar>("stbMain"), window.statusBar());
    EXPECT_EQ(Panel(1), "");
    EXPECT_EQ(Panel(2), "Update attempts: 0");

    struct Timer {
        const char* name;
        int interval;
    };
    // QTimer intervals are milliseconds, so these are 5, 1 and 10 seconds. None of them may run
    // before the cycle switches it on.
    for (auto [name, interval] :
         {Timer{"timMain", 5000}, Timer{"timLED", 1000}, Timer{"timTask", 10000}}) {
        QTimer* t = Find<QTimer>(name);
        EXPECT_EQ(t->interval(), interval) << name;
        EXPECT_FALSE(t->isActive()) << name;
    }

    // the balance list's four columns, in order
    auto* lvw = Find<QTreeWidget>("lvwMain");
    ASSERT_EQ(lvw->columnCount(), 4);
    const QStringList columns = {"ID", "Character", "Wallet balance personal",
                                 "Wallet balance corporation"};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(lvw->headerItem()->text(c), columns[c]);
    EXPECT_EQ(lvw->topLevelItemCount(), 0);
    // no column title is cut
    for (int c = 0; c < 4; ++c)
        EXPECT_GE(lvw->columnWidth(c), lvw->header()->sectionSizeHint(c)) << c;

    // fixed border, no maximise button, the minimise button only when asked for
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    // The argument works inversely to the button: false gives the window its minimise button, true
    // takes it away. Both calls return true.
    EXPECT_TRUE(window.SetMinimizeBox(false));
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window.SetMinimizeBox(true));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    window.adjustSize();
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

TEST_F(MainWindow, MenusReadAsDesignedAndExtrasStartsDisabled) {
    QMenuBar* bar = window.menuBar();
    struct Item {
        const char* menu;
        const char* title;
        const char* action;
        const char* text;
    };
    for (auto [menu, title, action, text] :
         {Item{"mnuFile", "&File", "mnuFileExit", "E&xit"},
          Item{"mnuExtras", "E&xtras", "mnuExtrasOptions", "&Options"},
          Item{"mnuHelp", "&?", "mnuHelpAbout", "&About ..."}}) {
        auto* m = bar->findChild<QMenu*>(menu);
        // Has to be an ASSERT, since the next lines dereference the menu.
        ASSERT_NE(m, nullptr) << menu;
        EXPECT_EQ(m->title(), title);
        EXPECT_EQ(FindAction(m, action)->text(), text);
    }
    QStringList inBar;
    for (QAction* a : bar->actions())
        inBar << a->text();
    EXPECT_EQ(inBar, (QStringList{"&File", "E&xtras", "&?"}));
    // The enabled state sits on the menu's own action, the one the menu bar shows, not on the
    // entries inside the menu.
    EXPECT_FALSE(bar->findChild<QMenu*>("mnuExtras")->menuAction()->isEnabled());
    window.SetExtrasEnabled(true);
    EXPECT_TRUE(bar->findChild<QMenu*>("mnuExtras")->menuAction()->isEnabled());

    QStringList tray;
    for (QAction* a : window.TrayMenu()->actions())
        tray << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(tray, (QStringList{"&Restore window", "-", "E&xit"}));
}

TEST_F(MainWindow, MenusAndTheActionButtonReachTheListener) {
    int options = 0, about = 0;
    QObject::connect(&window, &frmMain::optionsRequested, [&] { ++options; });
    QObject::connect(&window, &frmMain::aboutRequested, [&] { ++about; });
    FindAction(&window, "mnuFileExit")->trigger();
    FindAction(&window, "mnuTrayExit")->trigger();
    // Extras is still disabled here, yet Options fires: disabling the menu's action leaves the
    // entries inside it enabled for a direct trigger.
    FindAction(&window, "mnuExtrasOptions")->trigger();
    FindAction(&window, "mnuHelpAbout")->trigger();
    // The File menu and the tray popup end in the same callback, hence two requests. Options and
    // About leave the window as Qt signals instead and are counted by the lambdas.
    EXPECT_EQ(listener.exitRequests, 2);
    EXPECT_EQ(options, 1);
    EXPECT_EQ(about, 1);

    // Without this the first activation would minimise the window, and the Escape key below needs
    // an active window to go to.
    window.SetNoMinimize(true);
    ShowAndActivate();
    Find<QPushButton>("cmdAction")->click();
    EXPECT_EQ(listener.actionClicks, 1);
    // Esc presses the action button
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    // Polls with the event loop running, because the click caused by the key may arrive after
    // keyClick has returned. The total is 2: one mouse click plus Escape.
    QTRY_COMPARE(listener.actionClicks, 2);

    window.SetActionCaption(mainwindow::kContinue);
    EXPECT_EQ(window.ActionCaption(), "&Continue");
    EXPECT_EQ(Find<QPushButton>("cmdAction")->text(), "&Continue");
}

TEST_F(MainWindow, TextBoxesAndTimersFollowTheCycle) {
    window.SetCharText("Ana Varga, Blue Harbour Traders");
    window.SetAPIText("Wallet journal - Personal");
    EXPECT_EQ(Find<QLineEdit>("txtChar")->text(), "Ana Varga, Blue Harbour Traders");
    EXPECT_EQ(Find<QLineEdit>("txtAPI")->text(), "Wallet journal - Personal");

    window.SetTaskInterval(60000);
    EXPECT_EQ(Find<QTimer>("timTask")->interval(), 60000);
    for (ViewTimer t : {ViewTimer::Task, ViewTimer::LED, ViewTimer::Main}) {
        // Each timer is switched through the view and read back through it; the checks below
        // confirm that the QTimer objects really follow.
        window.SetTimerEnabled(t, true);
        EXPECT_TRUE(window.TimerEnabled(t));
    }
    EXPECT_TRUE(Find<QTimer>("timTask")->isActive());
    EXPECT_TRUE(Find<QTimer>("timLED")->isActive());
    window.SetTimerEnabled(ViewTimer::Task, false);
    EXPECT_FALSE(Find<QTimer>("timTask")->isActive());
    // Stopping one timer must leave the others running.
    EXPECT_TRUE(window.TimerEnabled(ViewTimer::LED));

    // the timers' ticks go to the listener
    window.timTask_Timer();
    window.timLED_Timer();
    // The handlers were called directly and the test runs no event loop itself, so the timers
    // started above add no ticks of their own.
    EXPECT_EQ(listener.taskTicks, 1);
    EXPECT_EQ(listener.ledTicks, 1);
}

TEST_F(MainWindow, HistoryPutsTheNewestEntryOnTopWithItsDateAndTime) {
    window.AddHistory("Ana Varga, Blue Harbour Traders - Wallet transactions - Personal");
    // Moving the clock by a minute gives the two entries different times, which shows that each
    // keeps the time at which it was added.
    platform::SetClock([] { return kNow.AddMinutes(1); });
    window.AddHistory("All characters - EVE Central");
    auto* list = Find<QListWidget>("lstHistory");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text().toStdString(),
              kNow.AddMinutes(1).FormatGeneral() + ", All characters - EVE Central");
    EXPECT_EQ(list->item(1)->text().toStdString(),
              kNow.FormatGeneral() +
                  ", Ana Varga, Blue Harbour Traders - Wallet transactions - Personal");
}

TEST_F(MainWindow, HistoryKeepsAtMost32767EntriesAndDropsTheOldest) {
    auto* list = Find<QListWidget>("lstHistory");
    // Fills the list exactly to its limit with "0" to "32766". As new entries go on top, "0" ends
    // in the last row, 32766.
    for (int i = 0; i < mainwindow::kHistoryLimit; ++i)
        window.AddHistory(std::to_string(i));
    // The literal number is deliberate: it would catch a change of kHistoryLimit, which the loop
    // alone would follow silently.
    ASSERT_EQ(list->count(), 32767);
    EXPECT_TRUE(list->item(32766)->text().endsWith(", 0"));
    window.AddHistory("newest");
    window.AddHistory("newer still");
    EXPECT_EQ(list->count(), 32767);
    EXPECT_TRUE(list->item(0)->text().endsWith(", newer still"));
    EXPECT_TRUE(list->item(1)->text().endsWith(", newest"));
    // Two entries beyond the limit push out "0" and "1", so "2" is now the oldest one left.
    EXPECT_TRUE(list->item(32766)->text().endsWith(", 2"));
}

TEST_F(MainWindow, HistoryLetsPendingEventsRun) {
    int pumps = 0;
    platform::SetPumpHook([&] { ++pumps; });
    window.AddHistory("x");
    // The hook refers to a local variable, so it must be removed before the test returns.
    platform::SetPumpHook({});
    EXPECT_EQ(pumps, 1);
}

TEST_F(MainWindow, BalancesShowTheAmountInTheSeparatorsOfTheLocale) {
    struct Case {
        QLocale locale;
        const char* personal;
        const char* corporation;
    };
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const auto& [locale, personal, corporation] :
         {Case{QLocale::c(), "0.00 ISK", "1,234,567.89 ISK"},
          Case{german, "0,00 ISK", "1.234.567,89 ISK"}}) {
        // The expected texts rest on these separators. A locale without them is reported as a
        // failure of its own, and the loop goes on with the next case.
        if (locale.groupSeparator() != "," && locale.groupSeparator() != ".") {
            ADD_FAILURE() << "locale without the expected separators: "
                          << qPrintable(locale.name());
            continue;
        }
        QLocale::setDefault(locale);
        // Empties the list, so the second locale starts without the first one's row and the row
        // count of 1 holds in both rounds.
        window.InitBalanceList();
        // The last argument picks the column: 1 writes the personal balance (column 2), 2 the
        // corporation balance (column 3). The second call finds the row of position 1 and fills it
        // instead of adding another.
        window.UpdateBalanceRow(1, "Ana Varga, Blue Harbour Traders", Money::Parse("0"), 1);
        window.UpdateBalanceRow(1, "Ana Varga, Blue Harbour Traders", Money::Parse("1234567.89"),
                                2);
        auto* lvw = Find<QTreeWidget>("lvwMain");
        ASSERT_EQ(lvw->topLevelItemCount(), 1);
        QTreeWidgetItem* row = lvw->topLevelItem(0);
        EXPECT_EQ(row->text(0), "1");
        EXPECT_EQ(row->text(1), "Ana Varga, Blue Harbour Traders");
        EXPECT_EQ(row->text(2), personal) << qPrintable(locale.name());
        EXPECT_EQ(row->text(3), corporation) << qPrintable(locale.name());
        // Tested with a mask because the value may hold vertical alignment flags too.
        EXPECT_TRUE(row->textAlignment(2) & Qt::AlignRight);
        EXPECT_TRUE(row->textAlignment(3) & Qt::AlignRight);
    }
}

TEST_F(MainWindow, BalanceRowsFollowTheCharacterPositions) {
    window.InitBalanceList();
    auto* lvw = Find<QTreeWidget>("lvwMain");
    window.UpdateBalanceRow(1, "Ana Varga, Blue Harbour Traders", Money::Parse("10"), 1);
    // position 2 was a virtual character: position 3 takes the next row, no blank one
    window.UpdateBalanceRow(3, "Tomas Ekdal, Northern Freight Union", Money::Parse("20"), 1);
    // A row is found by its position, so the differing name here must neither rename the row nor
    // create a new one.
    window.UpdateBalanceRow(3, "ignored once the row exists", Money::Parse("30"), 2);
    window.UpdateBalanceRow(1, "Ana Varga, Blue Harbour Traders", Money::Parse("11"), 1);
    ASSERT_EQ(lvw->topLevelItemCount(), 2);
    // The personal balance went from 10 to 11 in place; the corporation column stays blank because
    // it never received a value.
    const QStringList first = {"1", "Ana Varga, Blue Harbour Traders", "11.00 ISK", ""};
    const QStringList second = {"3", "Tomas Ekdal, Northern Freight Union", "20.00 ISK",
                                "30.00 ISK"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(lvw->topLevelItem(0)->text(c), first[c]) << c;
        EXPECT_EQ(lvw->topLevelItem(1)->text(c), second[c]) << c;
    }
    // a balance that could not be read completely is no number
    window.UpdateBalanceRow(3, "", std::nullopt, 2);
    EXPECT_EQ(lvw->topLevelItem(1)->text(3), "n/a");
    // the columns fit their entries and titles and the last one fills the list
    int sum = 0;
    for (int c = 0; c < 4; ++c) {
        EXPECT_GE(lvw->columnWidth(c), lvw->header()->sectionSizeHint(c)) << c;
        sum += lvw->columnWidth(c);
    }
    // Greater is allowed as well: columns wider than the list make it scroll, but no gap may
    // remain at the right.
    EXPECT_GE(sum, lvw->viewport()->width());

    window.InitBalanceList();
    EXPECT_EQ(lvw->topLevelItemCount(), 0);
}

TEST_F(MainWindow, OneLightRunsToAndFro) {
    // tick by tick: 1, 0, 1, 2, ..., 14, 13
    const int expected[] = {1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 13, 12};
    for (int lit : expected) {
        window.StepLights();
        // Both checks are needed: Lit tells that the right light is on, the count of 1 that the
        // previous one went out. The 18 ticks cover both turning points, where the end light shows
        // once and is not repeated.
        EXPECT_TRUE(Lit(lit)) << lit;
        EXPECT_EQ(LitLights(), 1);
    }
}

TEST_F(MainWindow, AStatusMessageStaysUntilTheNextTickOfTimMain) {
    window.SetDownloadCount(3);
    StatusMsg(window, "Downloading Ana Varga, Blue Harbour Traders - Assets - Personal ...");
    // Replaces the first message at once; messages are not queued.
    StatusMsg(window, "Processed asset #1,250");
    EXPECT_EQ(Panel(1), "Processed asset #1,250");
    EXPECT_TRUE(window.TimerEnabled(ViewTimer::Main));
    EXPECT_EQ(Panel(2), "Update attempts: 0"); // the count waits for the tick

    // One tick does three things: it clears the message, shows the stored count and stops the
    // timer until the next message.
    window.timMain_Timer();
    EXPECT_EQ(Panel(1), "");
    EXPECT_EQ(Panel(2), "Update attempts: 3");
    EXPECT_FALSE(window.TimerEnabled(ViewTimer::Main));

    // and the timer itself does the same
    auto* timMain = Find<QTimer>("timMain");
    // Shortened from 5000 to 10 milliseconds before the message starts the timer, so the polling
    // below ends quickly.
    timMain->setInterval(10);
    window.SetDownloadCount(4);
    StatusMsg(window, "Processed market order #7");
    QTRY_COMPARE(Panel(1), QString());
    EXPECT_EQ(Panel(2), "Update attempts: 4");
    EXPECT_FALSE(timMain->isActive());
}

TEST_F(MainWindow, FirstActivationMinimisesToTheTrayOrTheTaskbarAndRunsOneTaskTick) {
    for (bool tray : {true, false}) {
        // The minimising happens once in a window's life, so each case needs a window of its own
        // rather than the fixture's.
        frmMain w;
        RecordingListener l;
        w.SetListener(&l);
        // Must be set before show, because the first activation already decides between tray and
        // taskbar.
        w.SysTray()->SetAvailabilityCheck([tray] { return tray; });
        w.show();
        Settle();
        EXPECT_TRUE(w.isMinimized()) << tray;
        EXPECT_EQ(w.isVisible(), !tray) << tray; // never hidden without a way back
        EXPECT_EQ(w.SysTray()->IconInUse(1), tray);
        EXPECT_EQ(l.taskTicks, 1);
        // later activations do nothing
        w.Restore();
        // Hiding and showing again brings another activation, which must not minimise again or add
        // a second task tick.
        w.hide();
        w.show();
        Settle();
        EXPECT_FALSE(w.isMinimized());
        EXPECT_EQ(l.taskTicks, 1);
    }
}

TEST_F(MainWindow, WithNoMinimizeTheWindowStaysOnTheScreen) {
    window.SetNoMinimize(true);
    ShowAndActivate();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    // SetNoMinimize suppresses only the minimising; the first activation still runs its task tick.
    EXPECT_EQ(listener.taskTicks, 1);
}

TEST_F(MainWindow, WithoutATrayMinimisingLeavesANormalMinimisedWindow) {
    window.SysTray()->SetAvailabilityCheck([] { return false; });
    window.SetNoMinimize(true);
    ShowAndActivate();
    Minimize();
    EXPECT_TRUE(window.isMinimized());
    // Qt counts a minimised window as visible; only hide makes isVisible false. This separates the
    // taskbar case from the tray case.
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.SysTray()->IconInUse(1));
}

TEST_F(MainWindow, WithATrayMinimisingHidesTheWindowBehindTheTrayIcon) {
    window.SysTray()->SetAvailabilityCheck([] { return true; });
    window.SetNoMinimize(true);
    ShowAndActivate();
    Minimize();
    EXPECT_FALSE(window.isVisible());
    // Has to be an ASSERT, since the icon is dereferenced right after.
    ASSERT_TRUE(window.SysTray()->IconInUse(1));
    QSystemTrayIcon* icon = window.SysTray()->Icon(1);
    EXPECT_EQ(icon->toolTip(), "Tarnfetch");
    EXPECT_EQ(icon->contextMenu(), window.TrayMenu());
    EXPECT_FALSE(icon->icon().isNull());

    // a left click brings the window back and removes the icon
    emit icon->activated(QSystemTrayIcon::Trigger);
    // The emitted signal stands for the user's click. The window reacts before emit returns, so no
    // Settle is needed here.
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(window.SysTray()->IconInUse(1));

    // so does the popup's Restore
    Minimize();
    ASSERT_FALSE(window.isVisible());
    FindAction(&window, "mnuTrayRestore")->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.SysTray()->IconInUse(1));

    // with ActivateSysTray off minimising stays a normal minimise
    window.ActivateSysTray = false;
    Minimize();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.SysTray()->IconInUse(1));
}

TEST_F(MainWindow, TheListenerDecidesTheCloseQuery) {
    window.SysTray()->SetAvailabilityCheck([] { return true; });
    window.SetNoMinimize(true);
    ShowAndActivate();
    listener.allowClose = false;
    window.Close();
    // A refused query stops the close before anything is released: the window stays and OnUnload
    // is not called.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(listener.closeQueries, 1);
    EXPECT_EQ(listener.unloads, 0);

    // closing while in the tray: the unload takes the icon away
    Minimize();
    ASSERT_TRUE(window.SysTray()->IconInUse(1));
    listener.allowClose = true;
    window.Close();
    // The second attempt asks again, giving two queries in all, but only the permitted one leads
    // to an unload.
    EXPECT_EQ(listener.closeQueries, 2);
    EXPECT_EQ(listener.unloads, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.SysTray(), nullptr); // the unload releases the tray object
}

} // namespace
