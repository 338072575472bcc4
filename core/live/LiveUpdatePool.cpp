#include "LiveUpdatePool.h"

#include "BriefMutexLocker.h"
#include "ThreadCores.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sched.h>

namespace {

constexpr unsigned WorkerCap = 7;
// How long a thread that ran out of work waits for the next batch before it sleeps, when batches
// come this close after each other; batches further apart (the update's, 10 ms) would only be
// waited for in vain.
constexpr auto SpinBeforeSleep = std::chrono::microseconds(20);
constexpr auto CloseBatches = std::chrono::milliseconds(1);

inline uint64_t roundOf(uint64_t ticket) {
    return ticket >> 32;
}

} // namespace

LiveUpdatePool::LiveUpdatePool(unsigned maxWorkers) : limit(maxWorkers) {
    for (unsigned i = 0; i < limit; ++i)
        threads.push_back(std::make_unique<Worker>());
}

LiveUpdatePool::~LiveUpdatePool() {
    stopping.store(true);
    for (unsigned i = 0; i < started; ++i) {
        Worker& w = *threads[i];
        { std::lock_guard<std::mutex> lock(w.mutex); }
        w.wake.notify_one();
    }
    for (unsigned i = 0; i < started; ++i)
        threads[i]->thread.join();
}

unsigned LiveUpdatePool::machineWorkers() {
    const unsigned given = bw::coreCountOfThisThread();
    return given <= 1 ? 0 : std::min(given - 1, WorkerCap);
}

void LiveUpdatePool::start(unsigned more) {
    // Each pool thread keeps a core of its own, other than the caller's: a woken thread is otherwise
    // often queued on the core of the thread that woke it (on virtual machines, whose idle cores look
    // busy to the scheduler), where it preempts its waker or waits for it. It also spares the pool a
    // caller bound to one core (a single-threaded OpenSceneGraph viewer left to set its own affinity
    // binds the GUI thread to the first), whose binding a thread it starts would inherit. Only the
    // cores the caller is given count (`taskset`, a container's limit): a thread pinned elsewhere
    // would run where the program was not given room.
    if (cores.empty()) {
        const int own = sched_getcpu();
        for (unsigned cpu : bw::coresOfThisThread())
            if (int(cpu) != own)
                cores.push_back(int(cpu));
    }
    for (unsigned i = 0; i < more && started < limit; ++i) {
        const unsigned index = started++;
        // The round before the batch that starts it: that batch is new to the thread, however late
        // the thread begins to run.
        const uint64_t before = round.load();
        threads[index]->thread = std::thread([this, index, before] { workerLoop(index, before); });
        // A core the system refuses (taken offline meanwhile): the thread then keeps the caller's cores.
        for (size_t k = 0; k < cores.size(); ++k) {
            cpu_set_t core;
            CPU_ZERO(&core);
            CPU_SET(cores[(index + k) % cores.size()], &core);
            if (pthread_setaffinity_np(threads[index]->thread.native_handle(), sizeof core, &core) == 0)
                break;
        }
    }
}

std::vector<clockid_t> LiveUpdatePool::cpuClocks() const {
    std::vector<clockid_t> clocks;
    for (unsigned i = 0; i < started; ++i) {
        clockid_t clock{};
        if (pthread_getcpuclockid(threads[i]->thread.native_handle(), &clock) == 0)
            clocks.push_back(clock);
    }
    return clocks;
}

void LiveUpdatePool::run(size_t total, Job batchJob, void* batchContext, unsigned workers) {
    for (size_t first = 0; first < total; first += MaxBatch) {
        const size_t n = std::min(MaxBatch, total - first);
        if (first > 0) {
            // A batch larger than one word holds: the rest in further batches, indices shifted.
            struct Shifted {
                Job job;
                void* context;
                size_t first;
            } shifted{batchJob, batchContext, first};
            const Job shiftedJob = [](void* c, size_t i, unsigned p) {
                auto* s = static_cast<Shifted*>(c);
                s->job(s->context, s->first + i, p);
            };
            run(n, shiftedJob, &shifted, workers);
            continue;
        }
        // The caller takes a job at once: one thread fewer to wake.
        open(n, batchJob, batchContext, unsigned(std::min<size_t>({n - 1, limit, workers})));
        finish();
    }
}

void LiveUpdatePool::begin(size_t count, Job batchJob, void* batchContext, unsigned workers) {
    count = std::min(count, MaxBatch);
    // The caller may be busy with the first results: every job may need a thread.
    open(count, batchJob, batchContext, unsigned(std::min<size_t>({count, limit, workers})));
}

void LiveUpdatePool::open(size_t n, Job batchJob, void* batchContext, unsigned needed) {
    if (needed > started)
        start(needed - started);
    if (jobDoneSize < n) {
        jobDoneSize = std::max(n, 2 * jobDoneSize);
        jobDone = std::make_unique<std::atomic<uint8_t>[]>(jobDoneSize);
    }
    for (size_t i = 0; i < n; ++i)
        jobDone[i].store(0, std::memory_order_relaxed);
    job = batchJob;
    context = batchContext;
    batchSize = n;
    const auto now = std::chrono::steady_clock::now();
    spinAfterBatch.store(now - lastOpen < CloseBatches, std::memory_order_relaxed);
    lastOpen = now;
    done.store(0, std::memory_order_relaxed);
    const uint64_t r = (round.load(std::memory_order_relaxed) + 1) & 0xFFFFFFFFu;
    batchRound = r;
    ticket.store((r << 32) | (uint64_t(n) << 16), std::memory_order_release);
    wanted.store(needed);
    round.store(r);
    if (needed > 0)
        wakeWorker(0);
}

void LiveUpdatePool::await(size_t index) {
    if (index >= batchSize)
        return;
    for (unsigned spins = 0; jobDone[index].load(std::memory_order_acquire) == 0; ++spins) {
        // Jobs are taken in index order: while this one is not yet taken, the next one free is it
        // or comes before it.
        if (takeJob(batchRound, 0))
            continue;
        cpuRelax();
        // A worker the machine took away from us: give it the core.
        if (spins > 20000)
            sched_yield();
    }
}

void LiveUpdatePool::finish() {
    takeJobs(batchRound, 0);
    for (unsigned spins = 0; done.load(std::memory_order_acquire) != batchSize; ++spins) {
        cpuRelax();
        if (spins > 20000)
            sched_yield();
    }
    batchSize = 0;
}

bool LiveUpdatePool::takeJob(uint64_t r, unsigned participant) {
    uint64_t t = ticket.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t index = t & 0xFFFF;
        if (roundOf(t) != r || index >= ((t >> 16) & 0xFFFF))
            return false;
        if (ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            // The batch cannot end while this job is not done: its job and context stay.
            job(context, size_t(index), participant);
            jobDone[index].store(1, std::memory_order_release);
            done.fetch_add(1, std::memory_order_release);
            return true;
        }
    }
}

void LiveUpdatePool::takeJobs(uint64_t r, unsigned participant) {
    while (takeJob(r, participant)) {
    }
}

void LiveUpdatePool::wakeWorker(unsigned index) {
    Worker& w = *threads[index];
    // A thread still spinning sees the new round by itself.
    if (!w.sleeping.load())
        return;
    { std::lock_guard<std::mutex> lock(w.mutex); }
    w.wake.notify_one();
}

void LiveUpdatePool::wakeChildren(unsigned index, unsigned count) {
    for (unsigned child = 2 * index + 1; child <= 2 * index + 2 && child < count; ++child)
        wakeWorker(child);
}

// Pool thread.
void LiveUpdatePool::workerLoop(unsigned index, uint64_t seen) {
    Worker& w = *threads[index];
    for (;;) {
        bool fresh = round.load() != seen || stopping.load();
        if (!fresh && spinAfterBatch.load(std::memory_order_relaxed)) {
            const auto until = std::chrono::steady_clock::now() + SpinBeforeSleep;
            for (unsigned spins = 0; !fresh; ++spins) {
                cpuRelax();
                fresh = round.load() != seen || stopping.load();
                if (!fresh && spins % 64 == 63 && std::chrono::steady_clock::now() > until)
                    break;
            }
        }
        if (!fresh) {
            std::unique_lock<std::mutex> lock(w.mutex);
            w.sleeping.store(true);
            w.wake.wait(lock, [&] { return round.load() != seen || stopping.load(); });
            w.sleeping.store(false);
        }
        if (stopping.load())
            return;
        seen = round.load();
        const unsigned count = wanted.load();
        // Seen while spinning, but this batch has no job for this thread.
        if (index >= count)
            continue;
        wakeChildren(index, count);
        takeJobs(seen, index + 1);
    }
}
