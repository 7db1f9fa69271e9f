// ComProbe: the window Form1, which initialises an XMLREADER of qbDataThread
// with the Tarnlog INI file; the library's messages appear as dialogs.
#include "probes/Form1.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SetMessageBoxHandler(ShowMessageDialog);
    Form1 form(ComProbeIniPath());
    form.show();
    const int status = app.exec();
    SetMessageBoxHandler(nullptr);
    return status;
}
