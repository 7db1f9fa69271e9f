// The about dialog: the program's title, version and purpose with the main
// window's icon, a rights notice, the developers' credit line on Ctrl+click
// of the icon, and a button that starts the desktop's system information program.
#pragma once

#include <QDialog>
#include <QIcon>

#include <string>
#include <vector>

class QLabel;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    // icon: the main window's icon (the dialog's own as well).
    frmAbout(QWidget* owner, const QIcon& icon);

    // The system information programs looked for on PATH, in this order,
    // each with its arguments.
    struct SysInfoProgram {
        const char* name;
        std::vector<std::string> args;
    };
    static const std::vector<SysInfoProgram>& SysInfoPrograms();

    // cmdSysInfo: starts the first program found; when none is installed, or
    // it cannot be started, a message box says so.
    void StartSysInfo();

    static constexpr const char* kCreditTitle = "Progammer's info";
    static constexpr const char* kCreditLine =
        "Tarnfetch was written by the Tarnlog developers, with thanks to every player who "
        "reported a fault.";
    static constexpr const char* kNoSysInfo = "Systeminformationen sind momentan nicht verfügbar";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* picIcon_ = nullptr;
};
