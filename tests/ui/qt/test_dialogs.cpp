// The options, about and progress dialogs on the offscreen platform, over the
// settings of a real INI file.
#include "accounts/cEVEChars.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "platform/Ini.h"
#include "shell/RunControl.h"
#include "shell/cApplication.h"
#include "support/FileText.h"
#include "support/ScopedEnv.h"
#include "support/TestApplication.h"
#include "ui/qt/MainDialogs.h"
#include "ui/qt/frmAbout.h"
#include "ui/qt/frmMain.h"
#include "ui/qt/frmOptions.h"
#include "ui/qt/frmProgress.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

// Looks a child widget up by its object name. A missing one is recorded as a failure and returned
// as null, so callers that use the result directly depend on the name being right.
template <class T> T* Find(QWidget& parent, const char* name) {
    T* w = parent.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Runs the options dialog over three real characters and a virtual one, with settings read from an
// INI file. The small accessors find the widgets by object name on each call, so the tests work on
// what the user would see and click.
class OptionsDialog : public testing::Test {
protected:
    // UpdateChars holds pairs of character ID and selection, separated by bars: 1 is personal, 2
    // is corporation and 3 is both. "1,1|2,3" thus selects Ilsa's personal data and both kinds for
    // Beren, and leaves Cade out. The characters must be added before FillCharList reads them.
    OptionsDialog()
        : app_(ctx_, {{"Tarnfetch", "UpdateFlag2", "0"},
                      {"Tarnfetch", "UpdateFlag6", "0"},
                      {"Tarnfetch", "UpdateChars", "1,1|2,3"}}),
          chars_(app_.Con()) {
        AddChar(1, "Ilsa Tarn", false);
        // The virtual character sits between the real ones so that list rows and collection
        // positions differ: row 1 must be Beren, not this one.
        AddChar(4, "Virtual Trader", true);
        AddChar(2, "Beren Coldwater", false);
        AddChar(3, "Cade Orlen", false);
        dialog_ = std::make_unique<frmOptions>(nullptr, &chars_);
        dialog_->FillUpdateFlags();
        dialog_->FillCharList();
    }
    void AddChar(int32_t id, const std::string& name, bool isVirtual) {
        auto c = std::make_unique<cEVEChar>(app_.Con());
        c->SetID(id);
        c->SetEVECharName(name);
        c->SetEVECorpName("Tarn Mercantile Exchange");
        c->SetIsVirtual(isVirtual ? 1 : 0);
        // The collection takes over ownership, and the key is built from the ID, such as CHAR2 for
        // Beren.
        chars_.Collection().Add(std::move(c), "CHAR" + std::to_string(id));
    }
    QCheckBox* Flag(int i) {
        return Find<QCheckBox>(*dialog_, ("chkAPIUpdates(" + std::to_string(i) + ")").c_str());
    }
    QListWidget* List() { return Find<QListWidget>(*dialog_, "lstChars"); }
    QCheckBox* Personal() { return Find<QCheckBox>(*dialog_, "chkCharAPIPersonal"); }
    QCheckBox* Corporation() { return Find<QCheckBox>(*dialog_, "chkCharAPICorporation"); }
    void Click(const char* button) { Find<QPushButton>(*dialog_, button)->click(); }
    // A result of "?" means that the key is not in the file.
    std::string Ini(const char* key) {
        return ini::ReadText("Tarnfetch", key, "?", app_.IniPath());
    }

    // Each member relies on the ones above it: the application on the context, the characters on
    // its connection, the dialog on the characters. Destruction in reverse order keeps those
    // references valid.
    TestContext ctx_;
    TestApplication app_;
    cEVEChars chars_;
    std::unique_ptr<frmOptions> dialog_;
};

} // namespace

TEST_F(OptionsDialog, ShowsTheFlagsAndTheRealCharactersWithTheFirstSelected) {
    dialog_->show();
    EXPECT_EQ(dialog_->windowTitle(), "Options");
    // The entries follow the flag indexes, so a new flag needs its text at the same position here.
    const char* texts[] = {"Assets",
                           "Wallet transactions",
                           "Wallet journals",
                           "Market orders",
                           "Conquerable stations",
                           "RefTypes (API descriptions)",
                           "EVE Central prices",
                           "EVE Marketdata prices",
                           "Market aggregates prices",
                           "ESI market prices"};
    for (int i = 0; i < kUpdateFlagCount; ++i) {
        EXPECT_EQ(Flag(i)->text(), texts[i]);
        // The fixture switches off flags 2 and 6; the others have no key in the file and must
        // default to on.
        EXPECT_EQ(Flag(i)->isChecked(), i != 2 && i != 6) << i;
        // even flags in the left column, odd ones beside them
        EXPECT_EQ(Flag(i)->x() < Flag(i ^ 1)->x(), i % 2 == 0) << i;
    }
    ASSERT_EQ(List()->count(), 3);
    EXPECT_EQ(List()->item(0)->text(), "Ilsa Tarn, Tarn Mercantile Exchange");
    EXPECT_EQ(List()->item(2)->text(), "Cade Orlen, Tarn Mercantile Exchange");
    EXPECT_EQ(List()->currentRow(), 0);
    EXPECT_TRUE(Personal()->isChecked());
    EXPECT_FALSE(Corporation()->isChecked());
    List()->setCurrentRow(1);
    EXPECT_TRUE(Personal()->isChecked());
    EXPECT_TRUE(Corporation()->isChecked());
    List()->setCurrentRow(2); // not in the selection
    EXPECT_FALSE(Personal()->isChecked());
    EXPECT_FALSE(Corporation()->isChecked());
}

TEST_F(OptionsDialog, CtrlTabWalksTheTabsAndComesBackToTheFirst) {
    dialog_->show();
    dialog_->activateWindow();
    // The key handling is tested on an active window, so the test stops here if the platform does
    // not activate it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
    auto* tabs = Find<QTabWidget>(*dialog_, "tbsOptions");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Download");
    EXPECT_EQ(tabs->tabText(1), "Characters");
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The key goes to the OK button first and to the list on the second page next, so the shortcut
    // must work whichever child widget receives it. With two tabs the second step wraps round to
    // the first.
    QTest::keyClick(Find<QPushButton>(*dialog_, "cmdOK"), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(List()->isVisible());
    QTest::keyClick(List(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(Flag(0)->isVisible());
}

TEST_F(OptionsDialog, OkWritesTheFlagsAndTheSelectionIntoTheIniFile) {
    Flag(2)->setChecked(true);
    Flag(0)->setChecked(false);
    // Ilsa: both boxes off, which drops her from the saved selection
    Personal()->setChecked(false);
    // Apply stores the boxes of the current character and leaves the dialog open. It has to come
    // before the row changes, because a change of row reloads the boxes.
    Click("cmdApply");
    // Cade joins the selection with what his boxes show
    List()->setCurrentRow(2);
    // His personal box stays clear, so Cade is saved as "3,2". OK stores him without a separate
    // Apply.
    Corporation()->setChecked(true);
    Click("cmdOK");

    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(Ini("UpdateFlag0"), "0");
    EXPECT_EQ(Ini("UpdateFlag2"), "1");
    EXPECT_EQ(Ini("UpdateFlag6"), "0");
    EXPECT_EQ(Ini("UpdateChars"), "2,3|3,2");
    // Ilsa is gone from the saved text, yet the running application still finds an entry for her
    // ID.
    EXPECT_EQ(App().FindUpdateChar(1) >= 0, true);
    // she stays in the list, with both boxes clear
    List()->setCurrentRow(0);
    EXPECT_EQ(List()->item(0)->text(), "Ilsa Tarn, Tarn Mercantile Exchange");
    EXPECT_FALSE(Personal()->isChecked());
    EXPECT_FALSE(Corporation()->isChecked());
}

TEST_F(OptionsDialog, ChangesLeftWithoutApplyAreDiscardedAndCancelWritesNothing) {
    Corporation()->setChecked(true);
    // Going to another row and back reloads Ilsa's boxes from the stored selection, which loses
    // the tick that was not applied.
    List()->setCurrentRow(1);
    List()->setCurrentRow(0);
    EXPECT_FALSE(Corporation()->isChecked());
    Flag(3)->setChecked(false);
    Click("cmdCancel");
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_EQ(App().UpdateFlag(3), 1);
    // The flag had no key to begin with, and Cancel must not create one. The value in memory stays
    // at 1 as well.
    EXPECT_EQ(Ini("UpdateFlag3"), "?");
    EXPECT_EQ(App().UpdateCharsText(), "1,1|2,3");
}

TEST_F(OptionsDialog, WithoutCharactersApplyStoresOnlyTheFlags) {
    cEVEChars none(app_.Con());
    frmOptions empty(nullptr, &none);
    empty.FillUpdateFlags();
    empty.FillCharList();
    EXPECT_EQ(Find<QListWidget>(empty, "lstChars")->count(), 0);
    Find<QCheckBox>(empty, "chkAPIUpdates(7)")->setChecked(false);
    empty.Apply();
    EXPECT_EQ(App().UpdateFlag(7), 0);
    // With no character selected there are no boxes to store, so the existing selection must
    // survive Apply unchanged.
    EXPECT_EQ(App().UpdateCharsText(), "1,1|2,3");
}

TEST_F(OptionsDialog, OpensFromTheExtrasMenuAboveTheMiddleOfTheMainWindow) {
    frmMain window;
    ConnectMainDialogs(window);
    window.setGeometry(100, 80, 600, 560);
    window.show();
    QRect placed;
    int frame = 0; // the window frame, which the placement cannot know before the dialog shows
    QString title;
    // Triggering the menu entry blocks until the modal dialog closes, so the inspection is queued
    // first and runs inside the dialog's own event loop. Closing the dialog there lets the trigger
    // return; the results come out through the captured variables.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        title = modal->windowTitle();
        placed = modal->frameGeometry();
        frame = placed.width() - modal->width();
        modal->close();
    });
    // A disabled QAction ignores trigger(), and the dialog would not open.
    window.SetExtrasEnabled(true);
    window.findChild<QAction*>("mnuExtrasOptions")->trigger();
    EXPECT_EQ(title, "Options");
    const QRect owner = window.frameGeometry();
    // The tolerance is the frame's width plus one pixel for rounding.
    EXPECT_NEAR(placed.left(), owner.left() + (owner.width() - placed.width()) / 2.0, frame + 1);
    EXPECT_NEAR(placed.top(), owner.top() + (owner.height() - placed.height()) / 2.5, frame + 1);
    EXPECT_LT(placed.top() + placed.height() / 2, owner.top() + owner.height() / 2);
}

namespace {

// Catches message boxes as "title: text" strings in boxes_ and answers OK at once, so no box waits
// for a click. Besides the about dialog, the test of the trade values entry uses it as well.
class AboutDialog : public testing::Test {
protected:
    AboutDialog() : app_(ctx_) {
        msgbox::SetSink([this](const std::string& title, const std::string& text, msgbox::Icon,
                               msgbox::Buttons) {
            boxes_.push_back(title + ": " + text);
            return msgbox::OK;
        });
    }
    // The sink refers to this fixture, so it has to be removed before boxes_ is gone.
    ~AboutDialog() override { msgbox::SetSink({}); }

    TestContext ctx_;
    TestApplication app_;
    frmMain window_;
    std::vector<std::string> boxes_;
};

} // namespace

TEST_F(AboutDialog, ShowsTitleVersionAndTheWindowsIconAndGivesTheCreditOnCtrlClick) {
    frmAbout about(&window_, window_.windowIcon());
    EXPECT_EQ(about.windowTitle(), "Info about Tarnfetch");
    EXPECT_EQ(Find<QLabel>(about, "lblTitle")->text(), "Tarnfetch");
    EXPECT_TRUE(Find<QLabel>(about, "lblTitle")->font().bold());
    EXPECT_EQ(Find<QLabel>(about, "lblVersion")->text(), "Version 1.0.20");
    EXPECT_FALSE(Find<QLabel>(about, "lblDescription")->text().isEmpty());
    EXPECT_FALSE(Find<QLabel>(about, "lblDisclaimer")->text().isEmpty());
    // Equal cache keys show that the dialog uses the very icon it was given, not one that merely
    // looks the same.
    EXPECT_EQ(about.windowIcon().cacheKey(), window_.windowIcon().cacheKey());
    EXPECT_TRUE(Find<QPushButton>(about, "cmdOK")->isDefault());
    EXPECT_EQ(Find<QPushButton>(about, "cmdSysInfo")->text(), "&Systeminfo...");

    QLabel* icon = Find<QLabel>(about, "picIcon");
    QTest::mouseClick(icon, Qt::LeftButton);
    // A plain click must do nothing; the credit needs the Ctrl key.
    EXPECT_TRUE(boxes_.empty());
    QTest::mouseClick(icon, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], std::string("Progammer's info: ") + frmAbout::kCreditLine);

    about.show();
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(AboutDialog, SysteminfoStartsTheFirstProgramOnThePathOrSaysThereIsNone) {
    const std::filesystem::path bin = ctx_.Dir() / "bin";
    std::filesystem::create_directories(bin);
    // PATH is reduced to one directory that is still empty, so the first click finds no program
    // whatever is installed on the machine.
    ScopedEnv path("PATH", bin.string());
    frmAbout about(&window_, window_.windowIcon());
    Find<QPushButton>(about, "cmdSysInfo")->click();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Tarnfetch: Systeminformationen sind momentan nicht verfügbar");

    // hardinfo is found (kinfocenter is not there): it runs with no arguments
    const std::filesystem::path marker = ctx_.Dir() / "started";
    WriteFileText(bin / "hardinfo", "#!/bin/sh\necho \"$#\" > '" + marker.string() + "'\n");
    std::filesystem::permissions(bin / "hardinfo", std::filesystem::perms::owner_all);
    Find<QPushButton>(about, "cmdSysInfo")->click();
    // The program runs on its own after the click, so the test polls for the marker, 200 times 10
    // ms or about two seconds at most.
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Still the one box from the first click, so a successful start shows no message.
    EXPECT_EQ(boxes_.size(), 1u);
    ASSERT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(ReadFileText(marker), "0\n");
}

TEST(ProgressWindow, ShowsWhatTheCalculationSets) {
    frmProgress progress(nullptr);
    EXPECT_EQ(progress.windowTitle(), "Progress");
    EXPECT_FALSE(progress.windowFlags() & Qt::WindowCloseButtonHint);
    // SetCaption changes the window title, while SetLabel writes to the widget named lblCaption;
    // the names are easy to mix up.
    progress.SetCaption("Updating item values for assets, source: TNL");
    progress.SetMax(100);
    progress.SetValue(40);
    progress.SetLabel("Tritanium");
    EXPECT_EQ(progress.windowTitle(), "Updating item values for assets, source: TNL");
    EXPECT_EQ(Find<QLabel>(progress, "lblCaption")->text(), "Tritanium");
    EXPECT_EQ(Find<QProgressBar>(progress, "prgStatus")->maximum(), 100);
    EXPECT_EQ(Find<QProgressBar>(progress, "prgStatus")->value(), 40);
    // Esc does not close it
    progress.show();
    QTest::keyClick(&progress, Qt::Key_Escape);
    EXPECT_TRUE(progress.isVisible());
}

TEST_F(AboutDialog, ExtrasItemValuesFromOwnTradesValuesTheAssetsAndSaysHowMany) {
    RunControl run;
    run.State = RunState::Idle;
    run.Command = RunCommand::Pause;
    ctx_.Get().run = &run;
    db::Connection& con = app_.Con();
    // Two assets of different types, with item IDs 134 and 135. Type 35 gets no trade, which is
    // why the message says 1 of 2.
    for (const char* type : {"34", "35"})
        con.Execute(std::string("INSERT INTO qbnav_tAssets (itemID, typeID, characterID, "
                                "CharOrCorp) VALUES (1") +
                    type + ", " + type + ", 91830001, 1);");
    // One purchase is enough: with a single price, average and median are both 5.31.
    con.Execute("INSERT INTO qbnav_tWalletTransactions (TransactionDateTime, TransactionID, "
                "Quantity, TypeID, Price, TransactionType) VALUES ('2011-03-14 10:00:00', 1, 10, "
                "34, 5.31, 2);");
    ConnectMainDialogs(window_);
    window_.show();
    window_.SetExtrasEnabled(true);
    QAction* entry = window_.findChild<QAction*>("mnuExtrasTradeValues");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "Item values from own trades");
    entry->trigger();

    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Tarnfetch: 1 of 2 item types in the assets got values from own trades.");
    auto rs = con.OpenRecordset("SELECT COUNT(*) AS N FROM qbnav_tItemValue WHERE typeID = 34 AND "
                                "ValueSource = 0 AND ItemValue = 5.31;");
    // Four rows are expected because the trade is a purchase: it feeds the figures over all trades
    // and over purchases, each as average and median, and there is no sale to value.
    EXPECT_EQ(rs->Field("N").ToLong(), 4); // all and buy, average and median
    rs->Close();
    EXPECT_EQ(run.State, RunState::Idle);
    // run lives on this test's stack while the context belongs to the fixture and outlives it, so
    // the pointer must not stay behind.
    ctx_.Get().run = nullptr;
}
