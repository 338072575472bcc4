#pragma once
// Asks the memory for the cache lines of an object before a per-frame loop reads it, so that the
// misses of several objects overlap. A prefetch never faults: address 0 (an absent object) is
// harmless. On x86 the instruction is written out: GCC drops __builtin_prefetch as dead code in
// some loops.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Prefetch {

inline void line(uintptr_t address) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 (%0)" : : "r"(address));
#else
    __builtin_prefetch(reinterpret_cast<const void*>(address));
#endif
}

template <size_t... Line> inline void lines(uintptr_t address, std::index_sequence<Line...>) {
    (line(address + Line * 64), ...);
}

// The lines of `Bytes` bytes from address.
template <size_t Bytes> inline void bytes(uintptr_t address) {
    lines(address, std::make_index_sequence<(Bytes + 63) / 64>());
}

template <size_t Bytes> inline void bytes(const void* object) {
    bytes<Bytes>(reinterpret_cast<uintptr_t>(object));
}

// Appends the addresses of the lines that hold bytes from at, for a loop that prefetches them.
inline void note(std::vector<uintptr_t>& lines, const void* at, size_t bytes) {
    if (!at || bytes == 0)
        return;
    const uintptr_t end = reinterpret_cast<uintptr_t>(at) + bytes;
    for (uintptr_t l = reinterpret_cast<uintptr_t>(at) & ~uintptr_t(63); l < end; l += 64)
        lines.push_back(l);
}

} // namespace Prefetch
