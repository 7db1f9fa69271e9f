// The front without windows: the main window's texts as lines on standard
// output, message boxes on standard error, the same timers in a Qt event loop.
// SIGINT and SIGTERM end the run cleanly; with "once" one cycle runs, then the
// program shuts down.
#pragma once

#include "app/Front.h"

#include <QCoreApplication>

#include <memory>

class HeadlessFront : public Front {
public:
    HeadlessFront();
    ~HeadlessFront() override;
    int Run(AppSession& session, const cCmdLine& options) override;

private:
    std::unique_ptr<QCoreApplication> app_;
};
