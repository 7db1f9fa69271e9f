/*
 * Builds the main window and carries out what its listener asks for through the MainView methods:
 * texts, history, balance rows, lights and timers. Timer ticks, the action button, the exit items
 * and the close query go the other way, to listener_, which may be null and is tested before each
 * call. The constructor makes the timers stopped, then the menus, then the controls, and last the
 * tray object, which needs the tray menu. The minimised state drives the tray: changeEvent adds
 * the icon and hides the window, and RestoreFromTray brings it back. After an accepted close,
 * Unload drops the tray and tells the listener.
 */
#include "ui/qt/frmMain.h"

#include "cycle/MainWindowTexts.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "ui/qt/Pictures.h"
#include "ui/qt/WidgetHelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The window was designed in twips; at 96 dpi a pixel is 15 twips.
constexpr int Px(int twips) {
    // Whole pixels, the rest is cut off: Px(6975) is 465 and Px(400) is 26.
    return twips / 15;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Without a log in the context the call does nothing, so the window's methods also work where no
// log has been set up.
template <class... Args> void Trace(const char* name, const Args&... args) {
    if (Ctx().log) Log().Trace(name, args...);
}

// The balance in the separators of the window's locale; a locale without
// grouping (such as "C") shows "," and ".".
std::string BalanceText(Money amount) {
    // The default locale is read at each call, so a change of it shows only in cells written
    // afterwards. Separators are passed as UTF-8 text and may be longer than one byte, as a
    // no-break space is.
    const QLocale locale;
    const bool grouped = !(locale.numberOptions() & QLocale::OmitGroupSeparator) &&
                         !locale.groupSeparator().isEmpty();
    return mainwindow::FormatIsk(amount, grouped ? locale.groupSeparator().toStdString() : "",
                                 locale.decimalPoint().toStdString());
}

// The values are the column indexes of lvwMain_. Loops run from colCharacter to colCorporation, so
// the order and the lack of gaps matter.
enum BalanceColumn { colID, colCharacter, colPersonal, colCorporation };

} // namespace

// With CustomizeWindowHint only the listed parts of the title bar are asked for: there is no
// minimise button until SetMinimizeBox(false) adds one.
frmMain::frmMain(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      darkLight_(pictures::Light(false)), litLight_(pictures::Light(true)) {
    setObjectName("frmMain");
    setWindowTitle(mainwindow::kCaption);
    setWindowIcon(pictures::WindowIcon());

    // The timers belong to the window and are left stopped; SetTimerEnabled starts them. The
    // object name is what findChild can look them up by.
    auto timer = [this](const char* name, int interval, void (frmMain::*tick)()) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setInterval(interval);
        connect(t, &QTimer::timeout, this, tick);
        return t;
    };
    // Five seconds for a status message. This timer works as a one-shot, because its handler stops
    // it.
    timMain_ = timer("timMain", 5000, &frmMain::timMain_Timer);
    timLED_ = timer("timLED", 1000, &frmMain::timLED_Timer);
    timTask_ = timer("timTask", 10000, &frmMain::timTask_Timer);

    BuildMenus();
    BuildControls();
    // fixed dialog border: the window keeps the size its contents ask for
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Applies the fixed size now rather than at a later pass of the event loop, so the window
    // already has its final size when it is first shown or placed.
    layout()->activate();

    // Load: minimising goes to the tray, with the window's icon
    ActivateSysTray = true;
    sysTrayIcon_ = windowIcon();
    // Without an icon there is no tray object, and changeEvent then leaves minimising to the
    // desktop.
    if (!sysTrayIcon_.isNull()) {
        sysTray_ = std::make_unique<cSysTray>(this);
        sysTray_->SetMenu(mnuTray_);
        connect(sysTray_.get(), &cSysTray::LeftClick, this, &frmMain::RestoreFromTray);
    }
}

frmMain::~frmMain() = default;

// The items hold no logic of their own: they emit a signal for the program to act on, restore the
// window, or pass the exit wish to the listener. Extras starts disabled and stays so until
// SetExtrasEnabled(true).
void frmMain::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("mnuFile");
    QAction* exit = file->addAction("E&xit");
    exit->setObjectName("mnuFileExit");
    connect(exit, &QAction::triggered, this, &frmMain::RequestExit);

    mnuExtras_ = menuBar()->addMenu("E&xtras");
    mnuExtras_->setObjectName("mnuExtras");
    QAction* options = mnuExtras_->addAction("&Options");
    options->setObjectName("mnuExtrasOptions");
    connect(options, &QAction::triggered, this, &frmMain::optionsRequested);
    QAction* tradeValues = mnuExtras_->addAction("Item values from own trades");
    tradeValues->setObjectName("mnuExtrasTradeValues");
    connect(tradeValues, &QAction::triggered, this, &frmMain::tradeValuesRequested);
    QAction* esiLogin = mnuExtras_->addAction("Add character with EVE login...");
    esiLogin->setObjectName("mnuExtrasEsiLogin");
    connect(esiLogin, &QAction::triggered, this, &frmMain::esiLoginRequested);
    QAction* history = mnuExtras_->addAction("&History...");
    history->setObjectName("mnuExtrasHistory");
    connect(history, &QAction::triggered, this, &frmMain::historyRequested);
    SetExtrasEnabled(false);

    QMenu* help = menuBar()->addMenu("&?");
    help->setObjectName("mnuHelp");
    QAction* about = help->addAction("&About ...");
    about->setObjectName("mnuHelpAbout");
    connect(about, &QAction::triggered, this, &frmMain::aboutRequested);

    // the tray's popup, never part of the menu bar
    mnuTray_ = new QMenu(this);
    mnuTray_->setObjectName("mnuTray");
    QAction* restore = mnuTray_->addAction("&Restore window");
    restore->setObjectName("mnuTrayRestore");
    connect(restore, &QAction::triggered, this, &frmMain::RestoreFromTray);
    mnuTray_->addSeparator();
    QAction* trayExit = mnuTray_->addAction("E&xit");
    trayExit->setObjectName("mnuTrayExit");
    connect(trayExit, &QAction::triggered, this, &frmMain::RequestExit);
}

// Only reports the wish; the window does not close itself here. The listener decides, and without
// one nothing happens.
void frmMain::RequestExit() {
    if (listener_) listener_->OnExitRequest();
}

// Creates the widgets first and places them afterwards. The list's minimum width is measured from
// its headers, so InitBalanceList has to run in between, once lvwMain_ exists.
void frmMain::BuildControls() {
    auto* central = new QWidget(this);
    central->setObjectName("centralWidget");
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(9, 6, 9, 6);

    auto* frame = new QGroupBox("Status", central);
    frame->setObjectName("fraMain");
    outer->addWidget(frame);
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(12, 10, 12, 12);
    box->setSpacing(4);

    const char* captions[] = {"Current Character:", "Current API:", "History:", "Wallet stats:"};
    std::array<QLabel*, 4> lblMain{};
    for (int i = 0; i < 4; ++i) {
        lblMain[i] = new QLabel(captions[i], frame);
        lblMain[i]->setObjectName(QString("lblMain(%1)").arg(i));
    }
    // The boxes start with the idle text and share the 465 pixel minimum with the balance list, so
    // the two kinds of control line up.
    auto readOnlyText = [frame](const char* name) {
        auto* edit = new QLineEdit(mainwindow::kIdle, frame);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        edit->setMinimumWidth(Px(6975));
        return edit;
    };
    txtChar_ = readOnlyText("txtChar");
    txtAPI_ = readOnlyText("txtAPI");
    lblMain[0]->setBuddy(txtChar_);
    lblMain[1]->setBuddy(txtAPI_);

    lstHistory_ = new QListWidget(frame);
    lstHistory_->setObjectName("lstHistory");
    lstHistory_->setUniformItemSizes(true);
    lstHistory_->setFixedHeight(Px(2400));
    lblMain[2]->setBuddy(lstHistory_);

    lvwMain_ = new QTreeWidget(frame);
    lvwMain_->setObjectName("lvwMain");
    lvwMain_->setRootIsDecorated(false);
    lvwMain_->setUniformRowHeights(true);
    lvwMain_->setAllColumnsShowFocus(true);
    lvwMain_->setFixedHeight(Px(1695));
    lvwMain_->header()->setStretchLastSection(false);
    lvwMain_->header()->setSectionsMovable(false);
    lblMain[3]->setBuddy(lvwMain_);
    InitBalanceList();
    // The design width, or wider where the font needs it to show the four
    // balance columns, with a character text ("name, corporation") of about
    // forty-five letters, unscrolled.
    int columns = 45 * fontMetrics().averageCharWidth();
    // The character column is left out, since the forty-five letters stand for it: at an average
    // of 6 pixels a letter they give 270, to which the three other headers are added.
    for (int c : {colID, colPersonal, colCorporation})
        columns += lvwMain_->header()->sectionSizeHint(c);
    // The frame counts on both sides, and the vertical scroll bar gets its room in advance, so its
    // appearance does not force a horizontal one.
    columns += 2 * lvwMain_->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    lvwMain_->setMinimumWidth(std::max(Px(6975), columns));

    box->addWidget(lblMain[0]);
    box->addWidget(txtChar_);
    box->addSpacing(6);
    box->addWidget(lblMain[1]);
    box->addWidget(txtAPI_);
    box->addSpacing(10);
    box->addWidget(lblMain[2]);
    box->addWidget(lstHistory_);
    box->addSpacing(6);
    box->addWidget(lblMain[3]);
    box->addWidget(lvwMain_);
    box->addSpacing(8);

    auto* bottom = new QHBoxLayout;
    // The gap between lights: 24 less 17 gives 7 pixels.
    bottom->setSpacing(Px(360) - Px(255));
    // imgLED_ has 15 places, so kLightCount must not be greater. All lights start dark, which is
    // the state StepLights builds on.
    for (int i = 0; i < mainwindow::kLightCount; ++i) {
        imgLED_[i] = new QLabel(frame);
        imgLED_[i]->setObjectName(QString("imgLED(%1)").arg(i));
        imgLED_[i]->setFixedSize(darkLight_.size());
        imgLED_[i]->setPixmap(darkLight_);
        bottom->addWidget(imgLED_[i]);
    }
    bottom->addStretch(1);
    cmdAction_ = new QPushButton(mainwindow::kPause, frame);
    cmdAction_->setObjectName("cmdAction");
    cmdAction_->setMinimumWidth(Px(1335));
    cmdAction_->setAutoDefault(false);
    // The listener is looked up at the click, so it may be set or exchanged after the window is
    // built.
    connect(cmdAction_, &QPushButton::clicked, this, [this] {
        if (listener_) listener_->OnActionClick();
    });
    bottom->addWidget(cmdAction_);
    cmdAction_->setFocus();
    box->addLayout(bottom);
    // the window's cancel button: Esc presses it
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Going through the button gives Esc the same path as a mouse click, and a disabled button
    // ignores it.
    connect(esc, &QShortcut::activated, cmdAction_, &QPushButton::animateClick);

    setCentralWidget(central);

    stbMain_ = new QStatusBar(this);
    stbMain_->setObjectName("stbMain");
    stbMain_->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(stbMain_);
        panels_[i]->setObjectName(QString("stbMainPanel%1").arg(i + 1));
        panels_[i]->setContentsMargins(4, 0, 4, 0);
    }
    panels_[0]->setMinimumWidth(1); // a long message is cut, it never widens the window
    panels_[0]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    panels_[1]->setText(Q(mainwindow::UpdateAttemptsText(0)));
    // Wide enough for a six-digit count, so the panel does not change its width as the number
    // grows. The 8 pixels are the left and right margins of 4 each.
    panels_[1]->setMinimumWidth(
        panels_[1]->fontMetrics().horizontalAdvance(Q(mainwindow::UpdateAttemptsText(999999))) + 8);
    stbMain_->addWidget(panels_[0], 1);
    stbMain_->addPermanentWidget(panels_[1]);
    setStatusBar(stbMain_);
}

void frmMain::SetCharText(const std::string& text) {
    txtChar_->setText(Q(text));
}

void frmMain::SetAPIText(const std::string& text) {
    txtAPI_->setText(Q(text));
}

void frmMain::SetActionCaption(const std::string& caption) {
    cmdAction_->setText(Q(caption));
}

// Read from the button itself, so it is the caption last set, or kPause if none was.
std::string frmMain::ActionCaption() const {
    return cmdAction_->text().toStdString();
}

void frmMain::SetExtrasEnabled(bool enabled) {
    mnuExtras_->setEnabled(enabled);
    mnuExtras_->menuAction()->setEnabled(enabled);
}

// The newest entry stands at the top and the oldest at the bottom. Old entries go before the new
// one is inserted, so the list never exceeds kHistoryLimit, which must be at least 1 for the loop
// to end.
void frmMain::AddHistory(const std::string& text) {
    Trace("frmMainHelper:AddHistory->", text);
    while (lstHistory_->count() >= mainwindow::kHistoryLimit) {
        // takeItem hands the item over to the caller, and the unique_ptr deletes it.
        std::unique_ptr<QListWidgetItem> oldest(lstHistory_->takeItem(lstHistory_->count() - 1));
    }
    lstHistory_->insertItem(0, Q(mainwindow::HistoryEntry(platform::Now(), text)));
    // Painted at once, so the entry is seen even while the caller keeps working without returning
    // to the event loop.
    Refresh();
    platform::Pump();
}

// Empties the list and sets the headers anew. It may be called repeatedly: clear deletes the rows,
// and setHeaderItem replaces the former header.
void frmMain::InitBalanceList() {
    Trace("frmMainHelper:InitBalanceList->");
    lvwMain_->clear();
    lvwMain_->setColumnCount(4);
    auto* header = new QTreeWidgetItem; // owned by the list from setHeaderItem on
    header->setText(colID, "ID");
    header->setText(colCharacter, "Character");
    header->setText(colPersonal, "Wallet balance personal");
    header->setText(colCorporation, "Wallet balance corporation");
    header->setTextAlignment(colPersonal, Qt::AlignRight | Qt::AlignVCenter);
    header->setTextAlignment(colCorporation, Qt::AlignRight | Qt::AlignVCenter);
    lvwMain_->setHeaderItem(header);
    lvwMain_->setColumnWidth(colID, std::max(Px(400), lvwMain_->header()->sectionSizeHint(colID)));
    for (int c = colCharacter; c <= colCorporation; ++c)
        lvwMain_->setColumnWidth(c, lvwMain_->header()->sectionSizeHint(c));
}

// A 1 in which fills the personal balance, a 2 the corporation's; another number only makes sure
// the row exists. No amount gives the kNoBalance text, whereas a cell not yet written stays empty.
// charText is used when the row is created; a later call leaves it unchanged.
void frmMain::UpdateBalanceRow(int32_t position, const std::string& charText,
                               std::optional<Money> amount, int which) {
    Trace("frmMainHelper:UpdateBalanceRow->", position, charText,
          amount ? Variant(*amount) : Variant::Null(), which);
    // Rows carry their character's position as ID. A position past the end (a
    // virtual character was skipped before it) gets the next row, so no blank
    // rows stand for characters that have no balances.
    const QString id = QString::number(position);
    // The ID text is the key, not the row index: after positions 1 and 3 the rows 0 and 1 carry
    // "1" and "3", and another call for 3 finds row 1.
    QTreeWidgetItem* row = nullptr;
    for (int r = 0; r < lvwMain_->topLevelItemCount() && !row; ++r)
        if (lvwMain_->topLevelItem(r)->text(colID) == id) row = lvwMain_->topLevelItem(r);
    if (!row) {
        // Giving the list as parent appends the row and makes the list its owner.
        row = new QTreeWidgetItem(lvwMain_, QStringList{id, Q(charText), QString(), QString()});
        row->setTextAlignment(colPersonal, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(colCorporation, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (which == 1 || which == 2)
        row->setText(which == 1 ? colPersonal : colCorporation,
                     Q(amount ? BalanceText(*amount) : std::string(mainwindow::kNoBalance)));
    // Updates are held back so the columns do not flicker while their widths change. The state is
    // read once, so switching off and on again always go together.
    const bool freeze = !isMinimized();
    if (freeze) lvwMain_->setUpdatesEnabled(false);
    // the headers count, so the column titles are never cut
    ListViewAdjustColumnWidth(*lvwMain_, 0, true, true);
    if (freeze) lvwMain_->setUpdatesEnabled(true);
}

// Each step changes two lights and leaves the others as they are, so the animation's state in
// lights_ and the pictures must move together. repaint draws immediately, which keeps the lights
// running during long work.
void frmMain::StepLights() {
    const LightAnimation::Step step = lights_.Next();
    imgLED_[step.lit]->setPixmap(litLight_);
    imgLED_[step.dark]->setPixmap(darkLight_);
    if (!isMinimized()) {
        imgLED_[step.lit]->repaint();
        imgLED_[step.dark]->repaint();
    }
}

// Panels count from 1, so panel 2 is panels_[1]. Other numbers are ignored.
void frmMain::SetStatusText(int panel, const std::string& text) {
    if (panel == 1 || panel == 2) panels_[panel - 1]->setText(Q(text));
}

void frmMain::Beep() {
    QApplication::beep();
}

QTimer* frmMain::TimerOf(ViewTimer timer) const {
    switch (timer) {
    case ViewTimer::Task:
        return timTask_;
    case ViewTimer::LED:
        return timLED_;
    case ViewTimer::Main:
        return timMain_;
    }
    // Reached only by a value outside the enumeration; it keeps the result from being null.
    return timMain_;
}

void frmMain::SetTimerEnabled(ViewTimer timer, bool on) {
    // like a window timer: switching on a running timer does not restart its interval
    QTimer* t = TimerOf(timer);
    if (!on)
        t->stop();
    else if (!t->isActive())
        t->start();
}

bool frmMain::TimerEnabled(ViewTimer timer) const {
    return TimerOf(timer)->isActive();
}

// On a running timer Qt starts the wait afresh with the new interval; on a stopped one the value
// is just kept for the next start.
void frmMain::SetTaskInterval(int milliseconds) {
    timTask_->setInterval(milliseconds);
}

// Draws at once instead of queueing an update, and spares the work when nothing is on the screen.
void frmMain::Refresh() {
    if (!isMinimized() && isVisible()) repaint();
}

void frmMain::Restore() {
    RestoreFromTray();
}

// true takes the button away, false adds it. Visibility is read before the change, so a window
// hidden in the tray does not reappear.
bool frmMain::SetMinimizeBox(bool remove) {
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowMinimizeButtonHint, !remove);
    if (visible) show(); // changing the flags re-creates the native window hidden
    return true;
}

void frmMain::timTask_Timer() {
    if (listener_) listener_->OnTaskTick();
}

void frmMain::timLED_Timer() {
    if (listener_) listener_->OnLedTick();
}

// Ends a status message and shows the count that SetDownloadCount has only stored. Switching the
// timer on while it runs does not prolong it: a message set 4 seconds after the start is cleared 1
// second later.
void frmMain::timMain_Timer() {
    panels_[0]->clear();
    if (!isMinimized()) stbMain_->repaint();
    panels_[1]->setText(Q(mainwindow::UpdateAttemptsText(downloadCount_)));
    timMain_->stop();
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, such as un-minimising. The flag limits the
    // first activation to one, although SetMinimizeBox and RestoreFromTray call show again.
    if (!activated_ && !event->spontaneous()) {
        activated_ = true;
        // once the window is on the screen
        QTimer::singleShot(0, this, &frmMain::FirstActivation);
    }
}

// Minimising here leads through changeEvent into the tray. The first task tick follows directly
// instead of after the timer's interval, so the listener must be set by then to receive it.
void frmMain::FirstActivation() {
    if (!noMinimize_) setWindowState(windowState() | Qt::WindowMinimized);
    timTask_Timer();
}

// Acts on state changes only, and only with a tray object and ActivateSysTray set. Events during
// construction pass through, as the flag is still false then.
void frmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !ActivateSysTray || !sysTray_) return;
    if (isMinimized()) {
        // Hidden only when the tray icon is there to bring the window back; a
        // desktop without a tray keeps the normal minimised window.
        // The hide waits for the minimise to finish (showMinimized shows the window
        // after the state change).
        if (sysTray_->ST_CreateIcon(mainwindow::kTrayIconID, sysTrayIcon_,
                                    mainwindow::kTrayToolTip))
            QTimer::singleShot(0, this, [this] {
                // Checked again because the window may have been restored or unloaded since the
                // timer was set. Hiding it then would leave no icon to bring it back with.
                if (isMinimized() && sysTray_ && sysTray_->IconInUse(mainwindow::kTrayIconID))
                    hide();
            });
    } else {
        sysTray_->ST_DeleteIcon(mainwindow::kTrayIconID);
    }
}

// A hidden window still counts as minimised, so the test holds for one in the tray too. Clearing
// the state makes changeEvent delete the icon, and show undoes the hide; a maximised state is
// kept.
void frmMain::RestoreFromTray() {
    if (!isMinimized()) return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    stbMain_->repaint();
}

// The listener can refuse the close; without a listener it goes ahead. Once unloaded, the window
// closes without asking again or repeating Unload.
void frmMain::closeEvent(QCloseEvent* event) {
    if (unloaded_) {
        event->accept();
        return;
    }
    if (listener_ && !listener_->OnCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    Unload();
}

void frmMain::Unload() {
    // Set first, so a close event arriving from here on is accepted at once. With sysTray_ gone, a
    // hide still waiting in changeEvent does nothing either.
    unloaded_ = true;
    if (sysTray_) sysTray_->ST_DeleteIcon(mainwindow::kTrayIconID);
    sysTray_.reset();
    if (listener_) listener_->OnUnload();
}
