#include "FbxAdler32.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define BW_ADLER32_AVX2 1
#endif
#else
#include <zlib.h>
#endif

namespace fbx {

namespace {
constexpr uint32_t kBase = 65521; // largest prime below 2^16
// Bytes summed before the sums are reduced: zlib's bound, so that the byte-wise tail cannot
// overflow 32 bits either. A multiple of 16 (steps of 32 take the whole ones below it).
constexpr size_t kBlock = 5552;

void tail(uint32_t& s1, uint32_t& s2, const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        s1 += p[i];
        s2 += s1;
    }
}

#if defined(__SSE2__)
// Takes a run of steps into s1 and s2, from each lane's byte sum, its sum of the byte sums before
// each step, and its weighted byte sum: a step of `width` bytes adds width * s1 (as it stood) to s2.
template <size_t Lanes>
void fold(uint32_t& s1, uint32_t& s2, const uint32_t (&lanes)[3][Lanes], uint64_t width, size_t steps) {
    uint64_t bytesSum = 0, prefixSum = 0, weightedSum = 0;
    for (size_t l = 0; l < Lanes; ++l) {
        bytesSum += lanes[0][l];
        prefixSum += lanes[1][l];
        weightedSum += lanes[2][l];
    }
    const uint64_t newS2 = uint64_t(s2) + width * uint64_t(steps) * s1 + width * prefixSum + weightedSum;
    s1 = uint32_t((uint64_t(s1) + bytesSum) % kBase);
    s2 = uint32_t(newS2 % kBase);
}
#endif

#if defined(BW_ADLER32_AVX2)
// Thirty-two bytes a step where the processor has AVX2 (most do): a byte's weight is multiplied
// in with the byte itself, so that a step takes half the work of two sixteen-byte ones. Sums
// the whole steps of n and leaves the rest of it to the caller.
__attribute__((target("avx2"))) void sumSteps32(uint32_t& s1, uint32_t& s2, const unsigned char*& p,
                                                size_t& n) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    // Byte i of a step adds (32 - i) times itself to s2.
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                             16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 32) {
        const size_t steps = (n < kBlock ? n : kBlock) / 32;
        __m256i sum = zero, prefix = zero, weighted = zero;
        for (size_t k = 0; k < steps; ++k) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
            prefix = _mm256_add_epi32(prefix, sum);
            sum = _mm256_add_epi32(sum, _mm256_sad_epu8(bytes, zero));
            // Pairs of byte times weight (at most 2 * 255 * 32, no saturation), then their sums.
            weighted =
                _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
        }
        alignas(32) uint32_t lanes[3][8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), sum);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), prefix);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), weighted);
        fold(s1, s2, lanes, 32, steps);
        p += 32 * steps;
        n -= 32 * steps;
    }
}

const bool kHasAvx2 = [] {
    __builtin_cpu_init(); // may run before the constructor that does it
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif
} // namespace

uint32_t adler32Update(uint32_t adler, const unsigned char* p, size_t n) {
#if defined(__SSE2__)
    uint32_t s1 = adler & 0xffff, s2 = adler >> 16;
#if defined(BW_ADLER32_AVX2)
    if (kHasAvx2)
        sumSteps32(s1, s2, p, n);
#endif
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
        fold(s1, s2, lanes, 16, steps);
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
