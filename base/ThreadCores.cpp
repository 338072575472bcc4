/*
 * Reads the calling thread's CPU affinity to list or count the cores it may run on, and falls back
 * on the hardware concurrency when the affinity cannot be read.
 */
#include "ThreadCores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace bw {

std::vector<unsigned> coresOfThisThread() {
    std::vector<unsigned> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cores.push_back(cpu);
    }
    // The fallback numbers the cores from 0, as if every one of them were allowed.
    if (cores.empty())
        for (unsigned cpu = 0, n = std::max(1u, std::thread::hardware_concurrency()); cpu < n; ++cpu)
            cores.push_back(cpu);
    return cores;
}

unsigned coreCountOfThisThread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace bw
