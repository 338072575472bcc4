/*
 * Tests PlotHistory, a capped store of four-value records: padding and cutting of value lists,
 * emptying when full, the default cap, stretchStart's mapping of a slider value in 0..10000 to a
 * start record, and fillRing's copy of a stretch into a SampleRing. appendCounting gives record k
 * the values k, -k and k / 2, so each expected value names the append that produced it.
 */
#include "PlotHistory.h"
#include "SampleRing.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Record k holds {k, -k, 0.5 k, 0}; first defaults to 1, so the first record holds 1.
void appendCounting(PlotHistory& h, int count, int first = 1) {
    for (int k = first; k < first + count; ++k) {
        const double values[3] = {double(k), -double(k), 0.5 * k};
        h.append(values, 3);
    }
}

} // namespace

// Fewer than four values are padded with zeros and more than four are cut to the first four.
TEST(PlotHistory, RecordsKeepFourValuesWithZerosBeyondTheChannels) {
    PlotHistory h(16);
    const double two[2] = {1.5, 2.5};
    const double four[4] = {1, 2, 3, 4};
    const double five[5] = {1, 2, 3, 4, 5};
    h.append(two, 2);
    h.append(four, 4);
    h.append(five, 5); // a fifth value has no place
    ASSERT_EQ(h.count(), 3u);
    EXPECT_EQ(h.at(0), (PlotHistory::Record{1.5, 2.5, 0, 0}));
    EXPECT_EQ(h.at(1), (PlotHistory::Record{1, 2, 3, 4}));
    EXPECT_EQ(h.at(2), (PlotHistory::Record{1, 2, 3, 4}));
}

TEST(PlotHistory, AFullHistoryIsEmptiedBeforeTheNextRecord) {
    PlotHistory h(5);
    appendCounting(h, 5);
    EXPECT_EQ(h.count(), 5u);
    EXPECT_EQ(h.at(4)[0], 5.0);
    appendCounting(h, 1, 6);
    ASSERT_EQ(h.count(), 1u);
    EXPECT_EQ(h.at(0)[0], 6.0);
    appendCounting(h, 9, 7); // 6..10 fill it, 11 empties it again
    EXPECT_EQ(h.count(), 5u);
    // 11 started the new history, and 12 to 15 filled it to five again.
    EXPECT_EQ(h.at(0)[0], 11.0);
}

TEST(PlotHistory, TheDefaultCapIsStatedAndFarBelowTheOldLimit) {
    const PlotHistory h;
    EXPECT_EQ(h.capacity(), PlotHistory::DefaultCapacity);
    // Four doubles a record: the cap bounds the history to 32 MiB.
    EXPECT_EQ(PlotHistory::DefaultCapacity * sizeof(PlotHistory::Record), std::size_t(32) << 20);
    // A cap of zero becomes one, so every history can hold at least one record.
    EXPECT_EQ(PlotHistory(0).capacity(), 1u);
}

// The start is floor(value × count / 10000), with a value below 0 or above 10000 taken as the
// nearer end; 3333 of 10 gives 33330 / 10000 = 3.333, so 3.
TEST(PlotHistory, StretchStartIsExactForEveryCount) {
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    const struct {
        int value;
        std::size_t count;
        std::size_t start;
    } cases[] = {
        {0, 5000, 0},
        {10000, 5000, 5000},
        {5000, 5000, 2500},
        {1, 9999, 0}, // floor, not rounded
        {3333, 10, 3},
        {9999, 429540, 429497}, // 32-bit value × count would overflow here
        {7777, 429540, 334053},
        {10000, 107374082, 107374082},
        {9999, huge, huge / 10000 * 9999 + (huge % 10000) * 9999 / 10000},
        {-5, 1000, 0}, // outside the slider's range: the nearer end
        {20000, 1000, 1000},
    };
    // The row for the largest size_t splits the count into whole ten-thousandths and a remainder,
    // since the full product would not fit; 9999 × 429540 = 4,294,970,460 is already past 2^32.
    for (const auto& c : cases)
        EXPECT_EQ(PlotHistory::stretchStart(c.value, c.count), c.start) << c.value << " of " << c.count;
    // Against a wide product for a spread of counts.
    for (std::uint64_t count : {429539ull, 429540ull, 1000000ull, 1ull << 33})
        for (int value = 0; value <= 10000; value += 7)
            ASSERT_EQ(PlotHistory::stretchStart(value, count),
                      std::size_t((unsigned __int128)value * count / 10000))
                << value << " of " << count;
}

// fillRing pushes records from the given start and returns how many; from 100 it pushes records
// 100 to 1099, holding the values 101 to 1100, and stops after 1000.
TEST(PlotHistory, FillRingPushesAtMostOneRingFromTheStart) {
    PlotHistory h(5000);
    appendCounting(h, 2500);
    SampleRing ring(3);
    EXPECT_EQ(h.fillRing(ring, 100), 1000u);
    // 1000 pushes into an empty ring: it has wrapped, oldest at 0.
    EXPECT_EQ(ring.read(0, 0), 101.0);
    EXPECT_EQ(ring.read(999, 0), 1100.0);
    EXPECT_EQ(ring.read(999, 1), -1100.0);
    EXPECT_EQ(ring.read(999, 2), 550.0);

    ring.clear();
    EXPECT_EQ(h.fillRing(ring, 2200), 300u); // the history ends first
    // A ring that has not wrapped holds its first push at index 1: index 0 and every index past
    // the last push read 0.0.
    EXPECT_EQ(ring.read(0, 0), 0.0);
    EXPECT_EQ(ring.read(1, 0), 2201.0);
    EXPECT_EQ(ring.read(300, 0), 2500.0);
    EXPECT_EQ(ring.read(301, 0), 0.0);

    ring.clear();
    // A start at or past the last record pushes nothing.
    EXPECT_EQ(h.fillRing(ring, 2500), 0u);
    EXPECT_EQ(h.fillRing(ring, 999999), 0u);
}
