#include "SampleRing.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Pushes samples 1..count; channel c of sample k is k + 1000 × c.
void pushCounting(SampleRing& ring, int count) {
    for (int k = 1; k <= count; ++k) {
        std::vector<double> values;
        for (int c = 0; c < ring.channelCount(); ++c)
            values.push_back(k + 1000.0 * c);
        ring.push(values.data());
    }
}

} // namespace

TEST(SampleRing, IndexRulesBeforeAndAfterWrapping) {
    const int ring = int(SampleRing::RingSize);
    // pushed; index; expected value of channel 0 (channel 1 is 1000 more, except for 0.0)
    const struct {
        int pushed;
        int index;
        double value;
    } cases[] = {
        {0, 0, 0.0},       {0, 999, 0.0},                    // fresh: all zeros
        {1, 0, 0.0},       {1, 1, 1.0},         {1, 2, 0.0}, // the first sample lands at 1
        {5, 5, 5.0},       {5, 6, 0.0},         {5, 0, 0.0},
        {999, 999, 999.0}, {999, 0, 0.0},       // the ring is full, position 0 still unwritten
        {1000, 0, 1.0},    {1000, 999, 1000.0}, // wrapped: oldest first, newest at 999
        {1500, 0, 501.0},  {1500, 999, 1500.0}, {1500, 500, 1001.0},
        {2999, 0, 2000.0}, {2999, 999, 2999.0},
    };
    for (const auto& c : cases) {
        SampleRing r(2);
        pushCounting(r, c.pushed);
        SCOPED_TRACE(testing::Message() << c.pushed << " pushed, index " << c.index);
        EXPECT_EQ(r.read(c.index, 0), c.value);
        EXPECT_EQ(r.read(c.index, 1), c.value == 0.0 ? 0.0 : c.value + 1000.0);
    }
    // Once wrapped, the ring reads 1000 consecutive samples.
    SampleRing r(1);
    pushCounting(r, 1234);
    for (int i = 1; i < ring; ++i)
        ASSERT_EQ(r.read(i, 0), r.read(i - 1, 0) + 1) << i;
}

TEST(SampleRing, OutsideTheRingReadsMinusOne) {
    SampleRing r(3);
    pushCounting(r, 10);
    EXPECT_EQ(r.read(1000, 0), -1.0);
    EXPECT_EQ(r.read(5000, 2), -1.0);
    EXPECT_EQ(r.read(-1, 0), -1.0);
    EXPECT_EQ(r.read(1, 3), -1.0); // no such channel
}

TEST(SampleRing, ClearStartsOverAtPositionOne) {
    SampleRing r(4);
    pushCounting(r, 1700);
    r.clear();
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < int(SampleRing::RingSize); ++i)
            ASSERT_EQ(r.read(i, c), 0.0);
    const double sample[4] = {7, 8, 9, 10};
    r.push(sample);
    EXPECT_EQ(r.read(0, 0), 0.0);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(r.read(1, c), sample[c]);
}
