#include "FbxAdler32.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <zlib.h>
#endif

namespace fbx {

namespace {
constexpr uint32_t kBase = 65521; // largest prime below 2^16
// Bytes summed before the sums are reduced: zlib's bound, so that the byte-wise tail cannot
// overflow 32 bits either. A multiple of 16.
constexpr size_t kBlock = 5552;

void tail(uint32_t& s1, uint32_t& s2, const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        s1 += p[i];
        s2 += s1;
    }
}
} // namespace

uint32_t adler32Update(uint32_t adler, const unsigned char* p, size_t n) {
#if defined(__SSE2__)
    uint32_t s1 = adler & 0xffff, s2 = adler >> 16;
    const __m128i zero = _mm_setzero_si128();
    // Byte i of a 16-byte step adds (16 - i) times itself to s2.
    const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 16) {
        const size_t steps = (n < kBlock ? n : kBlock) / 16;
        // Per lane: the byte sums, the sums of the byte sums before each step, and the
        // weighted byte sums; a step of sixteen bytes adds 16 * s1 (as it stood) to s2.
        __m128i sum = zero, prefix = zero, weighted = zero;
        for (size_t k = 0; k < steps; ++k) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            prefix = _mm_add_epi32(prefix, sum);
            sum = _mm_add_epi32(sum, _mm_sad_epu8(bytes, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsLow));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsHigh));
        }
        alignas(16) uint32_t lanes[3][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sum);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), prefix);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
        uint64_t bytesSum = 0, prefixSum = 0, weightedSum = 0;
        for (int l = 0; l < 4; ++l) {
            bytesSum += lanes[0][l];
            prefixSum += lanes[1][l];
            weightedSum += lanes[2][l];
        }
        const uint64_t newS2 = uint64_t(s2) + 16 * uint64_t(steps) * s1 + 16 * prefixSum + weightedSum;
        s1 = uint32_t((uint64_t(s1) + bytesSum) % kBase);
        s2 = uint32_t(newS2 % kBase);
        p += 16 * steps;
        n -= 16 * steps;
    }
    tail(s1, s2, p, n);
    return (s2 % kBase) << 16 | (s1 % kBase);
#else
    // zlib counts in 32 bits.
    while (n > 0) {
        const unsigned step = n > (1u << 30) ? 1u << 30 : unsigned(n);
        adler = uint32_t(::adler32(adler, p, step));
        p += step;
        n -= step;
    }
    (void)kBlock;
    (void)&tail;
    return adler;
#endif
}

} // namespace fbx
