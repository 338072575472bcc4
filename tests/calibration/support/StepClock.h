#pragma once
// A timer-thread clock that the test moves: the counter is in milliseconds and changes only when
// the test sets it. Stepped, each pass of the polling loop waits until the test grants it, so a
// test knows exactly which pass produced which arrival; free, the loop passes every millisecond.

#include "TimerClock.h"

#include <QSemaphore>
#include <QThread>
#include <atomic>

class StepClock : public TimerClock {
public:
    explicit StepClock(bool stepped) : steppedMode(stepped) {}

    qint64 counter() override { return nowMs.load(); }
    double frequency() const override { return 1000.0; }
    void pause() override {
        if (!steppedMode.load()) {
            QThread::msleep(1);
            return;
        }
        passDone.release();
        passGranted.acquire();
    }

    void advance(qint64 ms) { nowMs += ms; }
    // Stepped mode: waits for the loop's first pass to end.
    void waitFirstPass() { passDone.acquire(); }
    // Stepped mode: runs exactly one more pass of the loop.
    void pass() {
        passGranted.release();
        passDone.acquire();
    }
    // Lets the loop run freely from now on (so it can see a stop).
    void release() {
        steppedMode = false;
        passGranted.release(1000);
    }

private:
    std::atomic<qint64> nowMs{0};
    std::atomic<bool> steppedMode;
    QSemaphore passDone;
    QSemaphore passGranted;
};
