/*
 * Runs a one-time COM check when the window is first made visible: setVisible triggers Form_Load,
 * which resolves the ProgID, creates the reader and initialises it with the path given at
 * construction. Each stage runs only if the one before it succeeded, and the outcomes stay in
 * createResult_ and initializeResult_. ShowMessageDialog is a separate handler that turns message
 * box calls into Qt dialogs once it is installed.
 */
#include "probes/Form1.h"

#include "datathread/qbDataThread.h"
#include "platform/Files.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "shell/cApplication.h"

#include <QMessageBox>

namespace {
constexpr const char* kSystemIni = "/etc/xdg/Tarnlog/Tarnlog.ini";
}

Form1::Form1(std::string iniPath, QWidget* parent) : QWidget(parent), iniPath_(std::move(iniPath)) {
    setObjectName("Form1");
    setWindowTitle("Form1");
    resize(320, 240);
}

void Form1::setVisible(bool visible) {
    // the form loads before it first shows, as a form does: its dialogs come first
    if (visible && !loaded_) {
        // Set before loading, because a message dialog can run its own event loop, and a
        // setVisible arriving there must not load a second time.
        loaded_ = true;
        Form_Load();
    }
    QWidget::setVisible(visible);
}

void Form1::Form_Load() {
    CLSID clsid;
    com::ComPtr<IXMLREADER> reader;
    createResult_ = CLSIDFromProgID(TNLDATA_XMLREADER_PROGID, &clsid);
    if (SUCCEEDED(createResult_))
        createResult_ = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLREADER,
                                         reader.OutVoid());
    if (FAILED(createResult_) || !reader) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Run-time error '429': ActiveX component can't create object (%08X)",
                      static_cast<unsigned>(createResult_));
        MessageBox(text, "ComProbe", MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
        return;
    }
    LONG result = 0;
    // initializeResult_ stays empty when the call itself fails, so a stored 0 is a real answer
    // from Initialize.
    if (SUCCEEDED(reader->Initialize(com::Bstr(iniPath_).Get(), &result)))
        initializeResult_ = result;
    reader.Reset();
}

std::string ComProbeIniPath() {
    if (files::FileExists(kSystemIni)) return kSystemIni;
    return files::AddBackslash(cApplication::DefaultDataFolder()) + appdefaults::kIniFileName;
}

int ShowMessageDialog(const char* text, const char* caption, UINT type) {
    QMessageBox box;
    box.setWindowTitle(QString::fromUtf8(caption));
    box.setText(QString::fromUtf8(text));
    box.setStandardButtons(QMessageBox::Ok);
    if (type & MB_TASKMODAL) box.setWindowModality(Qt::ApplicationModal);
    if (type & MB_SETFOREGROUND) {
        box.show();
        box.raise();
        box.activateWindow();
    }
    box.exec();
    return 1;
}
