#include "app/StopSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A signal handler can reach nothing but a global: the write end of the pipe.
int gSignalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

void SetHandler(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

} // namespace

StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    SetHandler(OnStopSignal);
}

StopSignals::~StopSignals() {
    SetHandler(SIG_DFL);
    notifier_.reset();
    for (int& fd : gSignalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void StopSignals::Drain() {
    char buffer[16];
    int arrived = 0;
    for (ssize_t n; (n = ::read(gSignalPipe[0], buffer, sizeof buffer)) > 0;)
        arrived += static_cast<int>(n);
    // the handler lets events run; a further signal meanwhile finds the exit under way
    if (running_ || arrived == 0) return;
    running_ = true;
    onStop_();
    running_ = false;
}
