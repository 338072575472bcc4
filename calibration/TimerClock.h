#pragma once
// The counter and the pause of the calibration's timer thread. The program uses the steady clock
// and a 1 ms sleep; tests hand in a clock they move themselves, so due points come when the test
// says and not after wall-clock seconds.

#include <QtGlobal>

class TimerClock {
public:
    virtual ~TimerClock() = default;
    // Monotonic counter value; any thread.
    virtual qint64 counter() = 0;
    // Counter ticks per second.
    virtual double frequency() const = 0;
    // Between two passes of the polling loop (timer thread).
    virtual void pause() = 0;
};

class SteadyTimerClock : public TimerClock {
public:
    qint64 counter() override;
    double frequency() const override { return 1e9; }
    void pause() override;
};
