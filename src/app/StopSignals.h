// SIGINT and SIGTERM turned into a call on the event loop's thread: the
// handler only writes to a pipe, a socket notifier reads it in the loop (also
// while a long download lets pending events run).
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

class StopSignals {
public:
    // Installs the handlers; onStop runs for an arriving signal, never nested.
    explicit StopSignals(std::function<void()> onStop);
    // Restores the default handlers.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    void Drain();

    std::function<void()> onStop_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool running_ = false;
};
