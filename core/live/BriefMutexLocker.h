#pragma once
// A QMutexLocker for a lock that several threads take in bursts and hold for well under a
// microsecond (the live intake: every reader thread, 34,000 frames a second). QMutex sleeps in the
// kernel as soon as it finds the lock held, and its owner then wakes it with a second system call:
// microseconds for a wait that is over in a fraction of that. This one retries for a short while
// first and sleeps only when the owner keeps the lock longer. For non-recursive mutexes only.

#include <QMutex>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// One step of a busy wait: lets the core's other thread run and keeps the retry off the bus.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

class BriefMutexLocker {
public:
    // About two microseconds of retries on current x86 cores.
    static constexpr int SpinLimit = 48;

    explicit BriefMutexLocker(QMutex* mutex) : m_mutex(mutex) {
        for (int spin = 0; spin < SpinLimit; ++spin) {
            // QBasicMutex's inline attempt: QMutex's own is a library call for the same atomic step.
            if (static_cast<QBasicMutex*>(m_mutex)->tryLock())
                return;
            cpuRelax();
        }
        m_mutex->lock();
    }
    ~BriefMutexLocker() { m_mutex->unlock(); }
    BriefMutexLocker(const BriefMutexLocker&) = delete;
    BriefMutexLocker& operator=(const BriefMutexLocker&) = delete;

private:
    QMutex* m_mutex;
};
