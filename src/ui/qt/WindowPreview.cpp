// Shows the main window filled with sample texts, history and balances, with no
// update cycle behind it: for looking at the window (and for screenshots).
//   tarnfetch-window-preview [--quit-after=MS] [--minimize]
// --minimize lets the first activation minimise the window, as the program does
// without nominimize.

#include "platform/Hooks.h"
#include "ui/MainView.h"
#include "ui/MainWindowTexts.h"
#include "ui/qt/frmMain.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>

namespace {

// Just enough behaviour for the window to be tried by hand.
class PreviewListener : public MainViewListener {
public:
    explicit PreviewListener(MainView& view) : view_(view) {}
    void OnTaskTick() override {}
    // Driven by the LED timer, so the lights stand still while OnActionClick has that timer
    // switched off.
    void OnLedTick() override { view_.StepLights(); }
    void OnActionClick() override {
        // The button's caption is the only record of the state. While it shows kPause the preview
        // counts as running: a click then puts up kContinue, enables the extras and stops the LED
        // timer, and the next click reverses all three.
        const bool pause = view_.ActionCaption() == mainwindow::kPause;
        view_.SetActionCaption(pause ? mainwindow::kContinue : mainwindow::kPause);
        view_.SetExtrasEnabled(pause);
        view_.SetTimerEnabled(ViewTimer::LED, !pause);
    }
    void OnExitRequest() override { view_.Close(); }
    bool OnCloseQuery() override { return true; }
    // a window closed from the tray was hidden: no last-window-closed quit then
    void OnUnload() override { QCoreApplication::quit(); }

private:
    MainView& view_;
};

void FillWithSamples(frmMain& w) {
    struct Entry {
        int minute;
        const char* text;
    };
    const Entry history[] = {
        {0, "Ana Varga, Blue Harbour Traders - Wallet transactions - Personal"},
        {1, "Ana Varga, Blue Harbour Traders - Wallet transactions - Corporation"},
        {2, "Ana Varga, Blue Harbour Traders - Wallet journal - Personal"},
        {3, "Ana Varga, Blue Harbour Traders - Market orders - Personal"},
        {4, "Ana Varga, Blue Harbour Traders - Assets - Personal"},
        {5, "Tomas Ekdal, Northern Freight Union - Wallet transactions - Personal"},
        {6, "Tomas Ekdal, Northern Freight Union - Wallet journal - Personal"},
        {7, "All characters - EVE Central"},
        {8, "All characters - EVE Marketdata"},
    };
    DateTime start = DateTime::FromParts(2011, 3, 15, 14, 30, 5);
    for (const Entry& e : history) {
        // The clock is set anew before each AddHistory, a minute apart: entry 0 stands at
        // 14:30:05, entry 8 at 14:38:05. start and e are captured by value because the function
        // stays installed after the loop pass that made it.
        platform::SetClock([start, e] { return start.AddMinutes(e.minute); });
        w.AddHistory(e.text);
    }
    // Takes the sample clock out again; otherwise the last lambda would stay installed and keep
    // answering 14:38:05.
    platform::SetClock({});

    w.InitBalanceList();
    w.UpdateBalanceRow(1, "Ana Varga, Blue Harbour Traders", Money::Parse("1234567.89"), 1);
    w.UpdateBalanceRow(1, "Ana Varga, Blue Harbour Traders", Money::Parse("48210993.5"), 2);
    w.UpdateBalanceRow(2, "Tomas Ekdal, Northern Freight Union", Money::Parse("0"), 1);
    w.UpdateBalanceRow(2, "Tomas Ekdal, Northern Freight Union", Money::Parse("905331.07"), 2);

    w.SetCharText("Tomas Ekdal, Northern Freight Union");
    w.SetAPIText("Wallet journal - Personal");
    // The lights are stepped by hand here, since main starts the LED timer after the samples are
    // in.
    for (int i = 0; i < 6; ++i)
        w.StepLights();
    w.SetDownloadCount(6);
    w.SetStatusText(2, mainwindow::UpdateAttemptsText(6));
    w.SetStatusText(1, "Processed wallet journal #1,250 for wallet 1000");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int quitAfter = 0;
    bool minimize = false;
    // Arguments that match neither option are ignored. The 13 is the length of "--quit-after=", so
    // argv[i] + 13 points at the number: "--quit-after=500" gives 500, and text that is no number
    // gives 0, which means no quitting by time.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--minimize") == 0)
            minimize = true;
        else if (std::strncmp(argv[i], "--quit-after=", 13) == 0)
            quitAfter = static_cast<int>(std::strtol(argv[i] + 13, nullptr, 10));

    platform::SetPumpHook([] { QCoreApplication::processEvents(); });
    frmMain w;
    PreviewListener listener(w);
    w.SetListener(&listener);
    // Set before show(), because the activation that may minimise the window can follow as soon as
    // it is shown. The sense is reversed: --minimize passes false.
    w.SetNoMinimize(!minimize);
    w.SetMinimizeBox(false);
    w.show();
    FillWithSamples(w);
    w.SetTimerEnabled(ViewTimer::LED, true);
    // Zero or a negative value starts no timer, and the preview then runs until the window is
    // closed.
    if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QCoreApplication::quit);
    return app.exec();
}
