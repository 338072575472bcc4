#pragma once
// A small persistent pool of worker threads for the live actors' update: the GUI thread hands it a
// batch of independent jobs and takes jobs itself; it either returns when every job is done (fork
// and join) or uses the results one by one in index order as they are done, and in both cases
// nothing the pool runs overlaps what the GUI thread does before the batch or after its end.
//
// Waking a sleeping thread costs tens of microseconds, about a job's length: the threads are kept
// between batches, only as many are woken as the batch has jobs for, the GUI thread wakes one and
// each woken thread wakes up to two more, and a thread spins a little before it sleeps again when
// batches follow each other closely (not between the update's ticks, where it would spin in vain).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LiveUpdatePool {
public:
    // A job of a batch: job(context, index, participant); participant 0 is the calling thread,
    // 1 to workers() the pool's threads, so that each may use state of its own.
    using Job = void (*)(void* context, size_t index, unsigned participant);

    // Threads are started as batches need them, up to maxWorkers.
    explicit LiveUpdatePool(unsigned maxWorkers);
    ~LiveUpdatePool();
    LiveUpdatePool(const LiveUpdatePool&) = delete;
    LiveUpdatePool& operator=(const LiveUpdatePool&) = delete;

    // The workers the program uses: one thread per further core the calling thread is given (its
    // affinity, not the machine's count), at most a few; none with a single core.
    static unsigned machineWorkers();

    unsigned maxWorkers() const { return limit; }
    // Threads started so far.
    unsigned workers() const { return started; }

    static constexpr unsigned AllWorkers = ~0u;

    // Calling thread only (the GUI thread): runs job for every index below count, on this thread and
    // on up to count - 1 of the pool's threads; returns when all have run. Everything a job wrote is
    // then visible to the caller, and everything the caller wrote before is visible to the jobs.
    // At most workers of the pool's threads take part.
    void run(size_t count, Job job, void* context, unsigned workers = AllWorkers);

    // The same batch split in three, so that the calling thread can use each job's result in index
    // order while later jobs still run. begin starts the batch (count at most MaxBatch) and returns
    // at once; await(index) returns once that job is done, running jobs no thread has taken yet
    // meanwhile; finish returns when every job is done. What a job wrote is visible to the caller
    // after await or finish returns for it; what the caller wrote before begin is visible to every
    // job. Between begin and finish the caller starts no other batch.
    // begin wakes threads for every job the caller may not take itself, or at most workers of them:
    // with none, the caller runs every job in await and finish.
    static constexpr size_t MaxBatch = 0xFFFF;
    void begin(size_t count, Job job, void* context, unsigned workers = AllWorkers);
    void await(size_t index);
    void finish();

    // The CPU-time clocks of the threads started so far (clock_gettime), for benchmarks.
    std::vector<clockid_t> cpuClocks() const;

private:
    struct Worker {
        std::thread thread;
        std::mutex mutex;
        std::condition_variable wake;
        std::atomic<bool> sleeping{false};
    };

    void start(unsigned count);
    // seen: the last round the thread has no part in.
    void workerLoop(unsigned index, uint64_t seen);
    void wakeWorker(unsigned index);
    void wakeChildren(unsigned index, unsigned wanted);
    // Opens a batch of n jobs, waking needed threads.
    void open(size_t n, Job job, void* context, unsigned needed);
    // Takes and runs one job of the batch; false when none is left.
    bool takeJob(uint64_t round, unsigned participant);
    // Takes and runs the batch's jobs until none is left.
    void takeJobs(uint64_t round, unsigned participant);

    const unsigned limit;
    // Every thread's state, made with the pool so that the threads read it while more start.
    std::vector<std::unique_ptr<Worker>> threads;
    unsigned started = 0;
    std::vector<int> cores; // the cores the threads keep, in turn
    // The batch: its round, set after the fields below it; workers woken for it are those below
    // `wanted`.
    std::atomic<uint64_t> round{0};
    std::atomic<unsigned> wanted{0};
    Job job = nullptr;
    void* context = nullptr;
    // The batch's round (upper 32 bits), job count (16 bits) and next index (16 bits) in one word:
    // a thread that wakes late never takes a job of a later batch as one of its own.
    std::atomic<uint64_t> ticket{0};
    std::atomic<size_t> done{0};
    // Per job of the batch: set once it is done.
    std::unique_ptr<std::atomic<uint8_t>[]> jobDone;
    size_t jobDoneSize = 0;
    size_t batchSize = 0;
    uint64_t batchRound = 0;
    std::atomic<bool> stopping{false};
    // Whether threads that ran out of work wait a little for the next batch: the batches before
    // came close after each other.
    std::atomic<bool> spinAfterBatch{true};
    std::chrono::steady_clock::time_point lastOpen{};
};
