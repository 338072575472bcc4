#pragma once
// A polling thread over a short list of software timers: every due point of a timer is announced
// by arrival(id). The calibration gets its steady 50 ms tick from it, independent of the GUI
// thread's own timers. The object lives in the thread that made it; only run() is the timer
// thread.

#include "TimerClock.h"

#include <QMutex>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

struct SoftTimer {
    qint32 timerId = 0;
    qint32 intervalMs = 0;
    qint64 startCount = 0;
    qint64 lastCount = 0;
    qint32 lifetimeMs = 0; // 0 or less: until removed
    qint32 enabled = 1;
};

class timerMainThread : public QThread {
    Q_OBJECT
public:
    // Without a clock the steady clock with a 1 ms pause is used.
    explicit timerMainThread(std::shared_ptr<TimerClock> clock = nullptr);
    ~timerMainThread() override;

    // Any thread. Ids start at 1100 and are never reused.
    int addTimer(int intervalMs, int lifetimeMs);
    // An id not in the list changes nothing; arrivals already queued are still delivered.
    void removeTimer(int id);
    // Ends the loop and waits until it has left; returns at once when the loop is not running.
    // No arrival is emitted after it returns.
    void stop();

    int timerCount() const;
    bool loopRunning() const { return running.load(); }

signals:
    void arrival(int id);

protected:
    void run() override;

private:
    std::shared_ptr<TimerClock> clock;
    double countsPerSecond;
    int nextId = 1100;
    std::vector<SoftTimer> timers;
    mutable QMutex listLock;
    std::atomic<int> runFlag{1};
    std::atomic<int> loopEnded{0};
    std::atomic<bool> running{false};
};
