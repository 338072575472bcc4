#pragma once
// The last RingSize samples of each channel, channel-major. The newest sample is written one
// position after the previous one; until the ring has wrapped, position 0 and everything above the
// newest sample read 0.0, so a fresh plot starts at x = 1. No allocation after construction.

#include <vector>

class SampleRing {
public:
    static constexpr unsigned RingSize = 1000;

    explicit SampleRing(int channels);

    // One sample: `channels` values, one per channel.
    void push(const double* values);
    // Index 0 is the oldest position of the ring; beyond the ring, -1.0.
    double read(int i, int channel) const;
    void clear();

    int channelCount() const { return channels; }

private:
    int channels;
    std::vector<double> buffer;
    unsigned start = 0; // position of the oldest sample
    unsigned write = 0; // position of the newest sample
};
