#pragma once
// The Adler-32 checksum of zlib streams (RFC 1950), as zlib's adler32() computes it. Inflating a
// large array spends a fair part of its time in zlib's byte-at-a-time checksum; this one sums
// sixteen bytes per step (thirty-two where the processor has AVX2), so that every stream is still
// checked at a fraction of the cost.

#include <cstddef>
#include <cstdint>

namespace fbx {

// The checksum of n more bytes at p, continuing from adler (1 for a stream's start).
uint32_t adler32Update(uint32_t adler, const unsigned char* p, size_t n);

} // namespace fbx
