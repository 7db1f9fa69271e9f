/*
 * Builds the about dialog once, in the constructor, from fixed texts and the version constants,
 * and gives it a fixed size at the end, when the layout can tell what it needs. Two things happen
 * after that: the event filter on the icon label watches for the click that brings up the credit
 * line, and the Systeminfo button runs a search through a fixed list of desktop programs. Both
 * report through message boxes and leave the dialog open.
 */
#include "ui/qt/frmAbout.h"

#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

constexpr const char* kDescription =
    "Downloads wallet balances, transactions, journal, market orders and assets\n"
    "of your characters from the EVE Online API, and values your items.";
constexpr const char* kRightsNotice =
    "Copyright \u00a9 the Tarnlog developers. All rights reserved. EVE Online is a trademark "
    "of its owner; this program is not affiliated with it.";

} // namespace

const std::vector<frmAbout::SysInfoProgram>& frmAbout::SysInfoPrograms() {
    // Built on the first call and kept from then on, so the returned reference stays valid for
    // callers.
    static const std::vector<SysInfoProgram> programs = {
        {"kinfocenter", {}},
        {"hardinfo2", {}},
        {"hardinfo", {}},
        {"gnome-control-center", {"info-overview"}},
        {"xfce4-about", {"--system"}},
    };
    return programs;
}

frmAbout::frmAbout(QWidget* owner, const QIcon& icon)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("frmAbout");
    const std::string title = appdefaults::kAppName;
    setWindowTitle(QString::fromStdString("Info about " + title));
    setWindowIcon(icon);

    auto* outer = new QVBoxLayout(this);
    auto* frame = new QGroupBox(this);
    frame->setObjectName("fraAbout");
    outer->addWidget(frame);
    auto* grid = new QGridLayout(frame);
    grid->setHorizontalSpacing(18);
    picIcon_ = new QLabel(frame);
    picIcon_->setObjectName("picIcon");
    picIcon_->setPixmap(icon.pixmap(36, 36));
    picIcon_->setFixedSize(36, 36);
    // A QLabel has no clicked signal, so the dialog filters the label's events and sees the mouse
    // release in eventFilter.
    picIcon_->installEventFilter(this);
    // The icon spans the three rows that title, version and description fill in column 1.
    grid->addWidget(picIcon_, 0, 0, 3, 1, Qt::AlignTop);
    auto* lblTitle = new QLabel(QString::fromStdString(title), frame);
    lblTitle->setObjectName("lblTitle");
    QFont bold = lblTitle->font();
    bold.setBold(true);
    // Scaled from the desktop's font rather than set to a size, so the title follows the user's
    // settings: 10 points become 14.
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    lblTitle->setFont(bold);
    grid->addWidget(lblTitle, 0, 1);
    auto* lblVersion = new QLabel(QString("Version %1.%2.%3")
                                      .arg(appdefaults::kVersionMajor)
                                      .arg(appdefaults::kVersionMinor)
                                      .arg(appdefaults::kVersionRevision),
                                  frame);
    lblVersion->setObjectName("lblVersion");
    grid->addWidget(lblVersion, 1, 1);
    auto* lblDescription = new QLabel(kDescription, frame);
    lblDescription->setObjectName("lblDescription");
    grid->addWidget(lblDescription, 2, 1);
    grid->setColumnStretch(1, 1);

    auto* bottom = new QHBoxLayout;
    auto* lblDisclaimer = new QLabel(kRightsNotice, this);
    lblDisclaimer->setObjectName("lblDisclaimer");
    lblDisclaimer->setWordWrap(true);
    QFont small = lblDisclaimer->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    lblDisclaimer->setFont(small);
    bottom->addWidget(lblDisclaimer, 1, Qt::AlignTop);
    auto* buttons = new QVBoxLayout;
    auto* cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    auto* cmdSysInfo = new QPushButton("&Systeminfo...", this);
    cmdSysInfo->setObjectName("cmdSysInfo");
    // In a dialog a push button is auto-default and would take over Enter when it gets the focus.
    // Switched off here, Enter stays with OK.
    cmdSysInfo->setAutoDefault(false);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    buttons->addStretch(1);
    bottom->addLayout(buttons);
    outer->addLayout(bottom);
    // Esc closes the dialog as OK does (the dialog's reject)
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);

    // the design's width in twips (5730), or what the font needs
    setFixedSize(std::max(sizeHint().width(), 382), sizeHint().height());
}

// Reacts to the release of the left button with Ctrl held, where other modifiers may be down as
// well. Returning true ends the event there; everything else goes on to QDialog.
bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picIcon_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ControlModifier)) {
            msgbox::Show(kCreditTitle, kCreditLine, msgbox::Icon::Information);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// A program that is not installed is passed over, but one that is found and fails to start ends
// the search: if hardinfo2 is there and cannot start, hardinfo is not tried. The failure is
// logged, and both ways out of the loop lead to the message box; a successful start returns before
// it.
void frmAbout::StartSysInfo() {
    Log().Trace("frmAbout:StartSysInfo->");
    for (const SysInfoProgram& program : SysInfoPrograms()) {
        const QString path = QStandardPaths::findExecutable(program.name);
        if (path.isEmpty()) continue;
        QStringList args;
        for (const std::string& a : program.args)
            args << QString::fromStdString(a);
        // Started detached, so the program neither blocks the dialog nor ends with it.
        if (QProcess::startDetached(path, args)) return;
        Log().WriteLog(logevent::InfoMsg, "Cannot start " + path.toStdString());
        break;
    }
    msgbox::Show(appdefaults::kAppName, kNoSysInfo, msgbox::Icon::None);
}
