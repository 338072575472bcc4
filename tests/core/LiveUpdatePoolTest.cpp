// The live update's thread pool: every job of a batch runs exactly once, on the calling thread or
// a pool thread of its own participant number, and what the jobs wrote is there when run returns;
// batches of every size, one after the other and after the threads went to sleep.
#include "LiveUpdatePool.h"
#include "ThreadCores.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

struct Batch {
    std::vector<int> runs;              // per job: how often it ran (plain writes, one job each)
    std::vector<unsigned> participants; // per job: who ran it
};

void countJob(void* context, size_t index, unsigned participant) {
    auto* batch = static_cast<Batch*>(context);
    batch->runs[index] += 1;
    batch->participants[index] = participant;
}

// A pool thread's job marks that one took part; the caller's jobs wait (at most ten seconds) for
// that, so that the batch is not all done by the caller before any thread wakes.
void letAPoolThreadTakePart(unsigned participant, std::atomic<bool>& otherRan) {
    if (participant != 0) {
        otherRan = true;
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!otherRan && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

TEST(LiveUpdatePool, EveryJobOnceAndItsWritesVisible) {
    LiveUpdatePool pool(3);
    EXPECT_EQ(pool.workers(), 0u) << "threads start with the first batch that needs them";
    const size_t sizes[] = {1, 2, 3, 4, 5, 17, 64, 1000, 2, 1};
    for (int repeat = 0; repeat < 40; ++repeat) {
        for (size_t size : sizes) {
            SCOPED_TRACE(size);
            Batch batch;
            batch.runs.assign(size, 0);
            batch.participants.assign(size, 99);
            pool.run(size, &countJob, &batch);
            for (size_t i = 0; i < size; ++i) {
                ASSERT_EQ(batch.runs[i], 1) << i;
                ASSERT_LE(batch.participants[i], pool.maxWorkers()) << i;
            }
        }
        if (repeat % 10 == 9) // the threads fall asleep between batches
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LE(pool.workers(), 3u);
    EXPECT_EQ(pool.cpuClocks().size(), pool.workers());
}

// Jobs of one batch run on distinct threads, one per participant number, the caller's being 0; a
// pool thread takes part: the caller's jobs wait (at most ten seconds) until one has.
TEST(LiveUpdatePool, ParticipantsAreDistinctThreads) {
    LiveUpdatePool pool(3);
    const size_t size = 24;
    struct Context {
        Batch batch;
        std::vector<std::thread::id> ids;
        std::atomic<bool> otherRan{false};
    } context;
    context.batch.runs.assign(size, 0);
    context.batch.participants.assign(size, 99);
    context.ids.resize(size);
    pool.run(
        size,
        [](void* c, size_t index, unsigned participant) {
            auto* ctx = static_cast<Context*>(c);
            ctx->batch.runs[index] += 1;
            ctx->batch.participants[index] = participant;
            ctx->ids[index] = std::this_thread::get_id();
            letAPoolThreadTakePart(participant, ctx->otherRan);
        },
        &context);
    EXPECT_TRUE(context.otherRan) << "a pool thread took a job";
    std::vector<std::thread::id> byParticipant(4);
    for (size_t i = 0; i < size; ++i) {
        ASSERT_EQ(context.batch.runs[i], 1);
        const unsigned p = context.batch.participants[i];
        ASSERT_LT(p, 4u);
        if (byParticipant[p] == std::thread::id())
            byParticipant[p] = context.ids[i];
        EXPECT_EQ(byParticipant[p], context.ids[i]) << "one thread per participant number";
        if (p == 0)
            EXPECT_EQ(context.ids[i], std::this_thread::get_id()) << "participant 0 is the caller";
        else
            EXPECT_NE(context.ids[i], std::this_thread::get_id());
    }
}

TEST(LiveUpdatePool, WithoutWorkersTheCallerRunsEverything) {
    LiveUpdatePool pool(0);
    Batch batch;
    batch.runs.assign(9, 0);
    batch.participants.assign(9, 99);
    pool.run(9, &countJob, &batch);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(batch.runs[i], 1);
        EXPECT_EQ(batch.participants[i], 0u);
    }
    EXPECT_EQ(pool.workers(), 0u);
}

// A batch used result by result: after await(i) job i has run once and its writes are there, however
// long the thread that took it needed (pool threads are slowed here), and finish leaves every job
// done; with and without pool threads, over many batches.
// Also with fewer threads woken than the pool has (none: the caller runs every job).
TEST(LiveUpdatePool, ResultsAwaitedInOrderAreDoneAndVisible) {
    for (unsigned workers : {0u, 1u, 3u})
        for (unsigned woken : {LiveUpdatePool::AllWorkers, 1u, 0u}) {
            SCOPED_TRACE(workers);
            SCOPED_TRACE(woken);
            LiveUpdatePool pool(workers);
            const size_t sizes[] = {1, 2, 5, 8, 17, 40, 3};
            for (int repeat = 0; repeat < 10; ++repeat) {
                for (size_t size : sizes) {
                    SCOPED_TRACE(size);
                    struct Context {
                        std::vector<int> runs;
                        std::vector<long> values;
                        std::vector<unsigned> participants;
                    } ctx;
                    ctx.runs.assign(size, 0);
                    ctx.values.assign(size, 0);
                    ctx.participants.assign(size, 99);
                    pool.begin(
                        size,
                        [](void* c, size_t index, unsigned participant) {
                            auto* context = static_cast<Context*>(c);
                            if (participant != 0 && index % 3 == 0)
                                std::this_thread::sleep_for(std::chrono::microseconds(300));
                            context->values[index] = long(index) * 7 + 1;
                            context->runs[index] += 1;
                            context->participants[index] = participant;
                        },
                        &ctx, woken);
                    // The caller awaits only some: finish must settle the rest.
                    const size_t awaited = repeat % 2 == 0 ? size : size / 2;
                    for (size_t i = 0; i < awaited; ++i) {
                        pool.await(i);
                        ASSERT_EQ(ctx.runs[i], 1) << i;
                        ASSERT_EQ(ctx.values[i], long(i) * 7 + 1) << i;
                    }
                    pool.finish();
                    for (size_t i = 0; i < size; ++i) {
                        ASSERT_EQ(ctx.runs[i], 1) << i;
                        ASSERT_LE(ctx.participants[i], std::min(woken, workers)) << i;
                    }
                }
            }
            EXPECT_LE(pool.workers(), std::min(woken, workers));
        }
}

// Under `taskset` or a container's limit of two cores the pool sizes itself by those two and its
// threads run only there, never on the machine's other cores; also a pool asked for more threads
// than there are cores. The last two cores given are kept, so that the machine's first cores lie
// outside.
TEST(LiveUpdatePool, SizesAndPinsItselfByTheCoresGiven) {
    cpu_set_t given;
    ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
    const std::vector<unsigned> cores = bw::coresOfThisThread();
    if (cores.size() < 2)
        GTEST_SKIP() << "one core only";
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(cores[cores.size() - 2], &two);
    CPU_SET(cores[cores.size() - 1], &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    struct Restore {
        cpu_set_t set;
        ~Restore() { sched_setaffinity(0, sizeof set, &set); }
    } restore{given};

    EXPECT_EQ(bw::coreCountOfThisThread(), 2u);
    EXPECT_EQ(LiveUpdatePool::machineWorkers(), 1u) << "the caller and one thread, one per core";
    for (unsigned asked : {LiveUpdatePool::machineWorkers(), 3u}) {
        SCOPED_TRACE(asked);
        LiveUpdatePool pool(asked);
        struct Context {
            std::vector<cpu_set_t> sets; // per participant: the cores its thread may run on
            std::vector<int> ran;
            std::atomic<bool> otherRan{false};
        } context;
        context.sets.resize(asked + 1);
        context.ran.assign(asked + 1, 0);
        const size_t size = 4 * (asked + 1);
        pool.run(
            size,
            [](void* c, size_t, unsigned participant) {
                auto* ctx = static_cast<Context*>(c);
                sched_getaffinity(0, sizeof ctx->sets[participant], &ctx->sets[participant]);
                ctx->ran[participant] = 1;
                letAPoolThreadTakePart(participant, ctx->otherRan);
            },
            &context);
        EXPECT_TRUE(context.otherRan) << "a pool thread took a job";
        EXPECT_LE(pool.workers(), asked);
        for (unsigned p = 1; p <= asked; ++p) {
            if (!context.ran[p])
                continue;
            SCOPED_TRACE(p);
            cpu_set_t outside;
            CPU_XOR(&outside, &context.sets[p], &two);
            CPU_AND(&outside, &outside, &context.sets[p]);
            EXPECT_EQ(CPU_COUNT(&outside), 0) << "a pool thread may run on a core not given";
            EXPECT_GT(CPU_COUNT(&context.sets[p]), 0);
        }
    }
}
