/*
 * Answers the main window's menu signals by opening the matching dialog over it.
 * ConnectMainDialogs is called with a window that must outlive the connections' use; naming it as
 * the context object makes Qt drop them with it. The trade value run and the character login share
 * the run state, so neither starts while the other, or a download cycle, is Busy.
 */
#include "ui/qt/MainDialogs.h"

#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cApplication.h"
#include "ui/qt/EsiLoginWindow.h"
#include "ui/qt/WidgetHelpers.h"
#include "ui/qt/frmAbout.h"
#include "ui/qt/frmHistory.h"
#include "ui/qt/frmMain.h"
#include "ui/qt/frmOptions.h"
#include "ui/qt/frmProgress.h"
#include "valuation/cEVEItemValues.h"

#include <QApplication>

namespace {

// The values from own trades of every asset type, all transactions counted.
// The run control reads Busy meanwhile, as during a cycle: a close request
// waits for the end, which then closes the program.
void TradeValues(frmMain& window) {
    RunControl& run = Run();
    // Leaves without a message; a second request during the calculation ends here too.
    if (run.State == RunState::Busy) return;
    frmProgress progress(&window);
    CenterForm(progress, window);
    progress.show();
    // Qt stacks override cursors, so this call needs exactly one restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    run.State = RunState::Busy;
    int32_t valued = 0;
    const int32_t processed =
        cEVEItemValues(App().DBCon, App().Api()).CalculateIVFromTNL(progress, -1, &valued);
    // Idle has to be set before close() below, or the close would be put off again.
    run.State = RunState::Idle;
    QApplication::restoreOverrideCursor();
    progress.hide();
    // An exit asked for during the run is honoured now, and the outcome message is skipped.
    if (run.Command == RunCommand::Exit) {
        window.close();
        return;
    }
    msgbox::Show(appdefaults::kAppName, cEVEItemValues::TradeValuesOutcome(processed, valued),
                 msgbox::Icon::Information);
}

} // namespace

void ConnectMainDialogs(frmMain& window) {
    QObject::connect(&window, &frmMain::optionsRequested, &window, [&window] {
        frmOptions options(&window);
        options.ShowOver(window);
    });
    QObject::connect(&window, &frmMain::tradeValuesRequested, &window,
                     [&window] { TradeValues(window); });
    QObject::connect(&window, &frmMain::historyRequested, &window, [&window] {
        // The dialog lives on the stack, which works because exec() returns only after it is
        // closed.
        frmHistory history(&window, App().DBCon, [] { return platform::Now(); });
        CenterForm(history, window);
        history.exec();
    });
    QObject::connect(&window, &frmMain::esiLoginRequested, &window,
                     [&window] { AddCharacterWithLogin(window); });
    QObject::connect(&window, &frmMain::aboutRequested, &window, [&window] {
        frmAbout about(&window, window.windowIcon());
        CenterForm(about, window);
        about.exec();
    });
}
