// What a front's event loop offers the start module: the windowless watchdog
// timer and the end of the loop. Both fronts run a Qt event loop behind it.
#pragma once

#include <functional>

class ProgramLoop {
public:
    virtual ~ProgramLoop() = default;
    // Starts a timer with no window that calls `tick` every intervalMs.
    virtual void StartWatchdog(int intervalMs, std::function<void()> tick) = 0;
    virtual void StopWatchdog() = 0;
    virtual bool WatchdogRunning() const = 0;
    // Ends the event loop once the handler that asks has returned.
    virtual void Quit() = 0;
};
