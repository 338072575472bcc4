/*
 * Computes MD5 digests: md5Init sets the four state words and a zero bit count, md5Update gathers
 * input into the 64-byte buffer and runs transform on each full block, and md5Final pads, appends
 * the bit length and writes out the state. fileMd5 drives that sequence over a file read in
 * 1024-byte pieces.
 */
#include "Md5.h"

#include "LittleEndian.h"

#include <cstdio>
#include <cstring>

namespace {

// Per-step left rotations, four per round.
constexpr int Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// T[i] = floor(abs(sin(i + 1)) * 2^32), the sine table of the standard.
constexpr uint32_t Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Callers pass only shifts from Shift, all between 4 and 23, so neither shift here reaches 32.
uint32_t rotateLeft(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Mixes one 64-byte block, read as sixteen little-endian words, into the state through 64 steps:
// four rounds of 16, each with its own function and its own order of the words.
void transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LittleEndian::load32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            k = (1 + 5 * i) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (5 + 3 * i) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        const uint32_t next = b + rotateLeft(a + f + x[k] + Sine[i], Shift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    // Clears the copied message words from the stack.
    std::memset(x, 0, sizeof x);
}

} // namespace

void md5Init(Md5Context* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void md5Update(Md5Context* context, const uint8_t* input, size_t length) {
    // Bytes already held in the buffer, taken from the bit count before it grows: after 100 bytes
    // the count is 800 bits, and 100 mod 64 leaves 36.
    size_t used = (context->count[0] >> 3) & 0x3F;
    // The 64-bit sum carries from the low count word into the high one.
    const uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + uint64_t(length) * 8;
    context->count[0] = uint32_t(bits);
    context->count[1] = uint32_t(bits >> 32);
    size_t i = 0;
    // With 60 bytes held and 10 given, 4 complete the buffered block, the loop finds no further
    // whole block, and the other 6 start a fresh buffer.
    if (used + length >= 64) {
        const size_t fill = 64 - used;
        std::memcpy(context->buffer + used, input, fill);
        transform(context->state, context->buffer);
        for (i = fill; i + 64 <= length; i += 64)
            transform(context->state, input + i);
        used = 0;
    }
    std::memcpy(context->buffer + used, input + i, length - i);
}

void md5Final(uint8_t digest[16], Md5Context* context) {
    uint8_t bits[8];
    // Encoded before padding, because md5Update counts the padding bytes too.
    LittleEndian::store32(bits, context->count[0]);
    LittleEndian::store32(bits + 4, context->count[1]);
    // Pad to 56 bytes modulo 64: one 0x80, then zeros; then the length.
    static const uint8_t padding[64] = {0x80};
    const size_t used = (context->count[0] >> 3) & 0x3F;
    // From 60 bytes held, 60 padding bytes reach 120 and the 8 length bytes then end a second
    // block at 128; from 0 held, 56 padding bytes and the length fill one block.
    md5Update(context, padding, used < 56 ? 56 - used : 120 - used);
    md5Update(context, bits, 8);
    for (int i = 0; i < 4; ++i)
        LittleEndian::store32(digest + 4 * i, context->state[i]);
    std::memset(context, 0, sizeof *context);
}

int fileMd5(const char* path, unsigned char digest[16]) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return -1;
    Md5Context context;
    md5Init(&context);
    uint8_t block[1024];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        md5Update(&context, block, n);
    // A read that failed is not the end of the file: the digest would be of part of it.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    uint8_t result[16];
    md5Final(result, &context);
    // md5Final has run in either case, so the context is wiped before a failure returns.
    if (failed)
        return -1;
    std::memcpy(digest, result, 16);
    return 0;
}
