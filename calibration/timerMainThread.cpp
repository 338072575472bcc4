/*
 * Runs a polling loop on its own thread that checks a list of software timers against a TimerClock
 * counter and emits arrival(id) for each due point. addTimer, removeTimer and timerCount may be
 * called from any thread; they share the list with the loop under listLock. run converts counter
 * differences to milliseconds with countsPerSecond, which is read once, and pauses through the
 * clock between passes. stop clears runFlag and then waits until run sets loopEnded as it leaves.
 */
#include "timerMainThread.h"

#include <QMutexLocker>

timerMainThread::timerMainThread(std::shared_ptr<TimerClock> c)
    : clock(c ? std::move(c) : std::make_shared<SteadyTimerClock>()), countsPerSecond(clock->frequency()) {}

timerMainThread::~timerMainThread() {
    // stop returns at once if the loop never ran; wait then covers a thread that is still
    // finishing.
    stop();
    wait();
}

int timerMainThread::addTimer(int intervalMs, int lifetimeMs) {
    QMutexLocker lock(&listLock);
    const int id = nextId++;
    SoftTimer t;
    t.timerId = id;
    t.intervalMs = intervalMs;
    // Both marks start at the current count, so the first arrival comes one interval after adding,
    // and the lifetime counts from the same point.
    t.startCount = t.lastCount = clock->counter();
    t.lifetimeMs = lifetimeMs;
    t.enabled = 1;
    timers.push_back(t);
    return id;
}

void timerMainThread::removeTimer(int id) {
    QMutexLocker lock(&listLock);
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->timerId == id) {
            timers.erase(it);
            return;
        }
    }
}

int timerMainThread::timerCount() const {
    QMutexLocker lock(&listLock);
    return int(timers.size());
}

void timerMainThread::stop() {
    // The flag is cleared before running is checked, so a running loop sees it on its next pass.
    // Because stop waits for the loop, it must be called from a thread other than the timer
    // thread.
    runFlag = 0;
    // A thread that never started (or already left) has no loop to wait for.
    if (!running.load())
        return;
    while (!loopEnded.load())
        QThread::msleep(1);
    wait();
}

// Timer thread.
void timerMainThread::run() {
    running = true;
    loopEnded = 0;
    while (runFlag.load()) {
        const qint64 now = clock->counter();
        {
            QMutexLocker lock(&listLock);
            for (size_t i = 0; i < timers.size();) {
                SoftTimer& t = timers[i];
                if (!t.enabled) {
                    ++i;
                    continue;
                }
                // An expired timer is erased without advancing i, so the next timer moves into
                // this index; a lifetime of 0 or less never expires.
                if (t.lifetimeMs > 0 &&
                    double(now - t.startCount) / countsPerSecond * 1000.0 >= t.lifetimeMs) {
                    timers.erase(timers.begin() + long(i));
                    continue;
                }
                const double elapsed = double(now - t.lastCount) / countsPerSecond * 1000.0;
                // One due point per pass, and exactly one interval on: a late loop catches up
                // without drifting against the counter.
                if (elapsed >= t.intervalMs) {
                    // For example, with intervalMs 50 and 1,000,000 counts per second, lastCount
                    // moves by 50,000. After a 120 ms stall one pass fires and leaves about 70 ms
                    // elapsed, the next pass fires again, and then firing stops at about 20 ms.
                    t.lastCount += qint64(double(t.intervalMs) * countsPerSecond / 1000.0);
                    // Emitted while listLock is held, so a receiver connected directly would run
                    // on this thread inside the lock.
                    emit arrival(t.timerId);
                }
                ++i;
            }
        }
        // The pause happens outside the lock, so other threads can change the list between passes.
        clock->pause();
    }
    loopEnded = 1;
    running = false;
}
