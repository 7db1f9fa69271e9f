#include "app/GuiFront.h"

#include "platform/Hooks.h"
#include "shell/cCmdLine.h"
#include "cycle/MainController.h"
#include "ui/qt/MainDialogs.h"
#include "ui/qt/frmMain.h"

#include <QMessageBox>

#include <clocale>

namespace {

// Qt's own options are not ours: the application object sees the program name only.
int gArgc = 1;
char gProgramName[] = "tarnfetch";
char* gArgv[] = {gProgramName, nullptr};

int ShowMessageBox(const std::string& title, const std::string& text, msgbox::Icon icon,
                   msgbox::Buttons buttons) {
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(text).replace("\r\n", "\n"));
    switch (icon) {
    case msgbox::Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case msgbox::Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case msgbox::Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case msgbox::Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case msgbox::Icon::None:
        break;
    }
    using B = QMessageBox::StandardButton;
    switch (buttons) {
    case msgbox::Buttons::OK:
        box.setStandardButtons(B::Ok);
        break;
    case msgbox::Buttons::OKCancel:
        box.setStandardButtons(B::Ok | B::Cancel);
        break;
    case msgbox::Buttons::YesNo:
        box.setStandardButtons(B::Yes | B::No);
        break;
    case msgbox::Buttons::YesNoCancel:
        box.setStandardButtons(B::Yes | B::No | B::Cancel);
        break;
    }
    switch (box.exec()) {
    case B::Cancel:
        return msgbox::Cancel;
    case B::Yes:
        return msgbox::Yes;
    case B::No:
        return msgbox::No;
    default:
        return msgbox::OK;
    }
}

} // namespace

std::unique_ptr<Front> MakeGuiFront() {
    return std::make_unique<GuiFront>();
}

const char* HeadlessProgramName() {
    return "tarnfetch-headless";
}

GuiFront::GuiFront() : app_(std::make_unique<QApplication>(gArgc, gArgv)) {
    // Qt takes the environment's locale; numbers are read and written with "."
    std::setlocale(LC_NUMERIC, "C");
    // a message box closed while the window is in the tray must not end the
    // program; the shut-down ends the loop itself
    QApplication::setQuitOnLastWindowClosed(false);
    platform::SetPumpHook([] { QCoreApplication::processEvents(); });
    msgbox::SetSink(ShowMessageBox);
}

GuiFront::~GuiFront() {
    msgbox::SetSink({});
    platform::SetPumpHook({});
}

int GuiFront::Run(AppSession& session, const cCmdLine& options) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    frmMain window;
    window.SetNoMinimize(options.IsFlagSet("nominimize"));
    ConnectMainDialogs(window);
    return RunMainView(window, session, options, [&window](MainController&) {
        QApplication::restoreOverrideCursor();
        // the first activation minimises it to the tray and runs one tick
        window.show();
    });
}
