#pragma once
// The cores a thread may run on: its affinity, which the threads it starts inherit. Under
// `taskset` or a container's CPU limit that is fewer than the machine has, and threads sized or
// pinned by the machine's count would only take turns on them, or run where they were not given.

#include <vector>

namespace bw {

// The calling thread's cores in ascending order; every core the system reports when the
// affinity cannot be read.
std::vector<unsigned> coresOfThisThread();
// How many there are, at least 1.
unsigned coreCountOfThisThread();

} // namespace bw
