// The program's event loop as the start module sees it: the watchdog as a Qt
// timer and the end of the loop, for both fronts.
#pragma once

#include "cycle/ProgramLoop.h"

#include <QTimer>

class QtProgramLoop : public ProgramLoop {
public:
    void StartWatchdog(int intervalMs, std::function<void()> tick) override;
    void StopWatchdog() override { watchdog_.stop(); }
    bool WatchdogRunning() const override { return watchdog_.isActive(); }
    void Quit() override;

private:
    QTimer watchdog_;
    QMetaObject::Connection tick_;
};
