// The main window: what the update cycle works on, the download history, the
// wallet balances, the running lights, the status line and the tray icon.
// Widgets are owned by their Qt parents; each carries its control name as objectName.
#pragma once

#include "cycle/LightAnimation.h"
#include "cycle/MainView.h"
#include "ui/qt/cSysTray.h"

#include <QIcon>
#include <QMainWindow>
#include <QPixmap>

#include <array>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeWidget;

class frmMain : public QMainWindow, public MainView {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // MainView
    void SetListener(MainViewListener* listener) override { listener_ = listener; }
    void SetCharText(const std::string& text) override;
    void SetAPIText(const std::string& text) override;
    void SetActionCaption(const std::string& caption) override;
    std::string ActionCaption() const override;
    void SetExtrasEnabled(bool enabled) override;
    void AddHistory(const std::string& text) override;
    void InitBalanceList() override;
    void UpdateBalanceRow(int32_t position, const std::string& charText,
                          std::optional<Money> amount, int which) override;
    void StepLights() override;
    int32_t DownloadCount() const override { return downloadCount_; }
    void SetDownloadCount(int32_t count) override { downloadCount_ = count; }
    void SetStatusText(int panel, const std::string& text) override;
    void Beep() override;
    void SetTimerEnabled(ViewTimer timer, bool on) override;
    bool TimerEnabled(ViewTimer timer) const override;
    void SetTaskInterval(int milliseconds) override;
    bool IsMinimized() const override { return isMinimized(); }
    void Refresh() override;
    void Restore() override;
    bool SetMinimizeBox(bool remove) override;
    void Close() override { close(); }

    // The command-line option nominimize: the first activation leaves the window
    // on the screen instead of minimising it.
    void SetNoMinimize(bool noMinimize) { noMinimize_ = noMinimize; }

    // Public members of the window.
    cSysTray* SysTray() const { return sysTray_.get(); }
    const QIcon& SysTrayIcon() const { return sysTrayIcon_; }
    bool ActivateSysTray = false; // whether minimising goes to the tray

    // ilsMain: picture 1 the dark light, picture 2 the lit one.
    const QPixmap& LightPicture(bool lit) const { return lit ? litLight_ : darkLight_; }
    // The tray icon's popup menu.
    QMenu* TrayMenu() const { return mnuTray_; }

signals:
    // Extras > Options and ? > About ...: the program opens the dialog modally over this window.
    void optionsRequested();
    void aboutRequested();
    // Extras > Item values from own trades: the program runs the calculation
    // with the progress window over this window.
    void tradeValuesRequested();
    // Extras > History...: the program opens the history window over this window.
    void historyRequested();
    // Extras > Add character with EVE login...
    void esiLoginRequested();

public slots:
    // The timer handlers, also called directly (the first activation, the close query, tests).
    void timTask_Timer();
    void timLED_Timer();
    void timMain_Timer();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void FirstActivation();
    void RequestExit();
    void RestoreFromTray();
    void Unload();
    QTimer* TimerOf(ViewTimer timer) const;

    MainViewListener* listener_ = nullptr;
    int32_t downloadCount_ = 0;
    bool noMinimize_ = false;
    bool activated_ = false;
    bool unloaded_ = false;
    LightAnimation lights_;

    QIcon sysTrayIcon_;
    std::unique_ptr<cSysTray> sysTray_;
    QPixmap darkLight_, litLight_;

    QLineEdit* txtChar_ = nullptr;
    QLineEdit* txtAPI_ = nullptr;
    QListWidget* lstHistory_ = nullptr;
    QTreeWidget* lvwMain_ = nullptr;
    std::array<QLabel*, 15> imgLED_{};
    QPushButton* cmdAction_ = nullptr;
    QStatusBar* stbMain_ = nullptr;
    std::array<QLabel*, 2> panels_{};
    QMenu* mnuExtras_ = nullptr;
    QMenu* mnuTray_ = nullptr;
    QTimer* timMain_ = nullptr;
    QTimer* timLED_ = nullptr;
    QTimer* timTask_ = nullptr;
};
