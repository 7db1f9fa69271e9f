#include "ui/qt/MainDialogs.h"

#include "ui/qt/WidgetHelpers.h"
#include "ui/qt/frmAbout.h"
#include "ui/qt/frmMain.h"
#include "ui/qt/frmOptions.h"

void ConnectMainDialogs(frmMain& window) {
    QObject::connect(&window, &frmMain::optionsRequested, &window, [&window] {
        frmOptions options(&window);
        options.ShowOver(window);
    });
    QObject::connect(&window, &frmMain::aboutRequested, &window, [&window] {
        frmAbout about(&window, window.windowIcon());
        CenterForm(about, window);
        about.exec();
    });
}
