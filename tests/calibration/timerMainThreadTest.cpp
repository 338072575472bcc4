/*
 * Tests the timer thread's scheduling on a StepClock. The SteppedTimers fixture records each
 * arrival under a mutex and lets a test move the clock and then run exactly one pass of the
 * polling loop, so the arrivals of that pass can be checked precisely. The tests cover id
 * numbering, firing once per interval, catching up without drift, lifetimes, removal, stopping and
 * queued delivery. main creates the QCoreApplication before the tests run.
 */
#include "timerMainThread.h"
#include "StepClock.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A timer thread on a stepped clock, with every arrival recorded in the timer thread.
struct SteppedTimers {
    // Members are built in declaration order, so the clock must be declared before the thread that
    // takes it. In stepped mode, its pause blocks until pass grants it.
    std::shared_ptr<StepClock> clock = std::make_shared<StepClock>(true);
    timerMainThread thread{clock};
    QMutex lock;
    std::vector<int> arrivals;

    SteppedTimers() {
        // With DirectConnection, the lambda runs in the emitting timer thread, so arrivals is
        // shared with the test thread and guarded by lock.
        QObject::connect(
            &thread, &timerMainThread::arrival, &thread,
            [this](int id) {
                QMutexLocker l(&lock);
                arrivals.push_back(id);
            },
            Qt::DirectConnection);
    }
    ~SteppedTimers() {
        // Lets the loop run freely instead of holding at pause, so it can see the stop.
        clock->release();
        thread.stop();
    }
    void start() {
        thread.start();
        // Returns once the loop has ended its first pass, so every later advance comes before a
        // known pass.
        clock->waitFirstPass();
    }
    // Arrivals of the next pass after moving the clock by ms.
    std::vector<int> passAfter(qint64 ms) {
        clock->advance(ms);
        std::vector<int> before;
        {
            QMutexLocker l(&lock);
            // Anything recorded earlier is dropped, so the result holds only the arrivals of the
            // pass granted next.
            before.swap(arrivals);
        }
        clock->pass();
        QMutexLocker l(&lock);
        std::vector<int> out;
        out.swap(arrivals);
        return out;
    }
};

using Ids = std::vector<int>;

TEST(timerMainThreadTest, IdsStartAt1100AndAreNeverReused) {
    timerMainThread thread;
    const int first = thread.addTimer(50, 0);
    const int second = thread.addTimer(50, 0);
    thread.removeTimer(second);
    EXPECT_EQ(first, 1100);
    EXPECT_EQ(second, 1101);
    EXPECT_EQ(thread.addTimer(50, 0), 1102);
}

TEST(timerMainThreadTest, FiresOncePerIntervalUntilRemoved) {
    SteppedTimers t;
    const int id = t.thread.addTimer(50, 0);
    t.start();
    EXPECT_EQ(t.passAfter(49), Ids{});
    // 49 + 1 reaches the first due point at 50 ms.
    EXPECT_EQ(t.passAfter(1), Ids{id});
    EXPECT_EQ(t.passAfter(0), Ids{});
    EXPECT_EQ(t.passAfter(50), Ids{id});
    t.thread.removeTimer(id);
    EXPECT_EQ(t.passAfter(500), Ids{});
    EXPECT_EQ(t.thread.timerCount(), 0);
}

TEST(timerMainThreadTest, LateLoopCatchesUpOneDuePointPerPassWithoutDrift) {
    SteppedTimers t;
    const int id = t.thread.addTimer(50, 0);
    t.start();
    // 200 ms unscheduled: four due points, one per pass, then back to the rhythm.
    EXPECT_EQ(t.passAfter(210), Ids{id});
    EXPECT_EQ(t.passAfter(0), Ids{id});
    EXPECT_EQ(t.passAfter(0), Ids{id});
    EXPECT_EQ(t.passAfter(0), Ids{id});
    EXPECT_EQ(t.passAfter(0), Ids{});
    EXPECT_EQ(t.passAfter(39), Ids{});
    EXPECT_EQ(t.passAfter(1), Ids{id}); // due at 250, not 50 after the catch-up
}

TEST(timerMainThreadTest, LifetimeEndsTheTimerAfterItsLastDuePoint) {
    SteppedTimers t;
    const int id = t.thread.addTimer(50, 3000);
    t.start();
    int fired = 0;
    for (int pass = 0; pass < 70; ++pass)
        for (int arrived : t.passAfter(50)) {
            EXPECT_EQ(arrived, id);
            ++fired;
        }
    // Seventy passes of 50 ms take the clock to 3500 ms. With a 3000 ms lifetime, only the due
    // points 50 through 2950 count, which is 59.
    EXPECT_EQ(fired, 59); // 50 ms ... 2950 ms
    EXPECT_EQ(t.thread.timerCount(), 0);
}

TEST(timerMainThreadTest, RemovingAnUnknownIdLeavesTheTimersAndListOrderHolds) {
    SteppedTimers t;
    const int a = t.thread.addTimer(50, 0);
    const int b = t.thread.addTimer(50, 0);
    t.start();
    t.thread.removeTimer(4711);
    EXPECT_EQ(t.passAfter(50), (Ids{a, b}));
    t.thread.removeTimer(a);
    EXPECT_EQ(t.passAfter(50), Ids{b});
}

TEST(timerMainThreadTest, StopEndsTheLoopAndNothingArrivesAfterIt) {
    SteppedTimers t;
    t.thread.addTimer(50, 0);
    t.start();
    t.clock->release();
    t.thread.stop();
    EXPECT_FALSE(t.thread.loopRunning());
    EXPECT_TRUE(t.thread.isFinished());
    // With the loop stopped, advancing the clock and calling stop again must not add any arrival.
    t.clock->advance(1000);
    QMutexLocker l(&t.lock);
    const size_t seen = t.arrivals.size();
    l.unlock();
    t.thread.stop();
    l.relock();
    EXPECT_EQ(t.arrivals.size(), seen);
}

TEST(timerMainThreadTest, StopWithoutARunningLoopReturnsAtOnce) {
    timerMainThread thread(std::make_shared<StepClock>(true));
    thread.stop();
    EXPECT_FALSE(thread.loopRunning());
}

TEST(timerMainThreadTest, QueuedArrivalsAreDeliveredAfterRemoval) {
    SteppedTimers t;
    const int id = t.thread.addTimer(50, 0);
    QObject receiver;
    std::vector<int> delivered;
    QObject::connect(
        &t.thread, &timerMainThread::arrival, &receiver, [&](int i) { delivered.push_back(i); },
        Qt::QueuedConnection);
    t.start();
    t.passAfter(50);
    t.thread.removeTimer(id);
    // The queued arrival was posted before the removal. processEvents delivers it here, on the
    // test thread.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, Ids{id});
}

} // namespace

int main(int argc, char** argv) {
    // Queued connections need an application object and its event loop, so it is created before
    // the tests run.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
