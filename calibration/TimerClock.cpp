/*
 * Nanosecond steady-clock counter, matching the declared 1e9 frequency, and a one-millisecond
 * sleep between polling passes.
 */
#include "TimerClock.h"

#include <QThread>
#include <chrono>

qint64 SteadyTimerClock::counter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SteadyTimerClock::pause() {
    QThread::msleep(1);
}
