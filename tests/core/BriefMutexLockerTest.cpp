// The brief lock of the live intake: while it is held nobody else holds the mutex, whether the
// waiter gets it within its retries or has to sleep behind a long holder, and it is released on
// scope exit (QMutex's own calls see it free).
#include "BriefMutexLocker.h"

#include <QMutex>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(BriefMutexLocker, ExcludesEveryOtherHolder) {
    QMutex mutex;
    long long counter = 0; // plain: a missed exclusion loses increments
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    constexpr int Threads = 6;
    constexpr int Rounds = 40000;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < Rounds; ++i) {
                // Every third thread takes the mutex the plain way: both kinds must exclude each other.
                if (t % 3 == 0) {
                    QMutexLocker lock(&mutex);
                    overlap = overlap || inside.fetch_add(1) != 0;
                    ++counter;
                    inside.fetch_sub(1);
                } else {
                    BriefMutexLocker lock(&mutex);
                    overlap = overlap || inside.fetch_add(1) != 0;
                    ++counter;
                    inside.fetch_sub(1);
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, static_cast<long long>(Threads) * Rounds);
    EXPECT_FALSE(overlap.load());
    EXPECT_TRUE(mutex.tryLock()) << "released by every locker";
    mutex.unlock();
}

TEST(BriefMutexLocker, WaitsBehindAHolderThatKeepsItLongerThanItsRetries) {
    QMutex mutex;
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::thread holder([&] {
        QMutexLocker lock(&mutex);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released = true;
    });
    while (!held)
        std::this_thread::yield();
    {
        BriefMutexLocker lock(&mutex);
        EXPECT_TRUE(released.load()) << "entered while the holder still had the mutex";
    }
    holder.join();
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
}
