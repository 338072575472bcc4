// Our Adler-32 against zlib's on the lengths and contents where a vectorised sum goes wrong: the
// tail below one step, the reduction block's edges, bytes that make every sum as large as it
// gets, and a checksum continued across calls.
#include "FbxAdler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

uint32_t zlibAdler(uint32_t start, const std::vector<unsigned char>& bytes, size_t from, size_t n) {
    return uint32_t(adler32(start, bytes.data() + from, uInt(n)));
}

TEST(FbxAdler32Test, AgreesWithZlibOnEveryKindOfLength) {
    std::mt19937 random(17);
    std::vector<unsigned char> noise(200000), full(200000, 0xff);
    for (unsigned char& b : noise)
        b = static_cast<unsigned char>(random());
    const size_t lengths[] = {0,    1,    15,   16,   17,    31,    32,    33,    5551,  5552,
                              5553, 5567, 5568, 5569, 11104, 11105, 65536, 99999, 200000};
    for (const std::vector<unsigned char>* bytes : {&noise, &full}) {
        for (const size_t n : lengths) {
            SCOPED_TRACE(n);
            EXPECT_EQ(fbx::adler32Update(1, bytes->data(), n), zlibAdler(1, *bytes, 0, n));
            // Unaligned starts and a checksum carried on from an earlier part.
            if (n + 3 <= bytes->size()) {
                const uint32_t start = zlibAdler(1, *bytes, 0, 1000);
                EXPECT_EQ(fbx::adler32Update(start, bytes->data() + 3, n), zlibAdler(start, *bytes, 3, n));
            }
        }
    }
}

TEST(FbxAdler32Test, ContinuesAcrossCallsOfAnySize) {
    std::mt19937 random(5);
    std::vector<unsigned char> bytes(100000);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random() % 7 == 0 ? 0xff : random());
    uint32_t adler = 1;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t n = std::min<size_t>(bytes.size() - at, random() % 9000);
        adler = fbx::adler32Update(adler, bytes.data() + at, n);
        at += n;
    }
    EXPECT_EQ(adler, zlibAdler(1, bytes, 0, bytes.size()));
}

} // namespace
