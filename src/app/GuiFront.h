// The windowed front: the main window with its tray icon in a Qt application,
// message boxes as dialogs.
#pragma once

#include "app/Front.h"

#include <QApplication>

#include <memory>

class GuiFront : public Front {
public:
    GuiFront();
    ~GuiFront() override;
    int Run(AppSession& session, const cCmdLine& options) override;

private:
    std::unique_ptr<QApplication> app_;
};
