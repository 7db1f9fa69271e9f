// The window of ComProbe, "Form1", without controls. When it loads, before it
// first shows, it creates the class XMLREADER by its ProgID, calls Initialize with the INI
// path and releases the object again; the messages appear as dialogs.
#pragma once

#include "platform/com/Ole.h"

#include <QWidget>

#include <optional>
#include <string>

class Form1 : public QWidget {
public:
    explicit Form1(std::string iniPath, QWidget* parent = nullptr);

    // What the load did: the HRESULT of the creation, and Initialize's result.
    HRESULT CreateResult() const { return createResult_; }
    std::optional<LONG> InitializeResult() const { return initializeResult_; }
    bool Loaded() const { return loaded_; }

    void setVisible(bool visible) override;

private:
    void Form_Load();

    std::string iniPath_;
    bool loaded_ = false;
    HRESULT createResult_ = S_OK;
    std::optional<LONG> initializeResult_;
};

// The INI file ComProbe initialises with: the system-wide one
// (/etc/xdg/Tarnlog/Tarnlog.ini) when it exists, else the user's, which the
// main program reads.
std::string ComProbeIniPath();

// The message boxes of the companion libraries as Qt dialogs: modal, raised
// and activated, with the caption given.
int ShowMessageDialog(const char* text, const char* caption, UINT type);
