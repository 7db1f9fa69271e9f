#include "app/QtProgramLoop.h"

#include <QCoreApplication>

void QtProgramLoop::StartWatchdog(int intervalMs, std::function<void()> tick) {
    if (watchdog_.isActive()) return;
    QObject::disconnect(tick_);
    tick_ = QObject::connect(&watchdog_, &QTimer::timeout, std::move(tick));
    watchdog_.start(intervalMs);
}

void QtProgramLoop::Quit() {
    // queued, so that the handler asking for it (a close inside a timer tick)
    // finishes before the loop returns
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}
