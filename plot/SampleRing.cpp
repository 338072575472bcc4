/*
 * One fixed ring per channel. push advances write and then stores, moving start forward once the
 * ring is full, and read offsets each index by start.
 */
#include "SampleRing.h"

#include <algorithm>

SampleRing::SampleRing(int c) : channels(c), buffer(std::size_t(c > 0 ? c : 0) * RingSize, 0.0) {}

void SampleRing::push(const double* values) {
    // Example: on a fresh ring the first push writes position 1. The thousandth push wraps write
    // to 0, meets start and moves start to 1.
    write = (write + 1) % RingSize;
    if (start == write)
        start = (start + 1) % RingSize;
    for (int c = 0; c < channels; ++c)
        buffer[std::size_t(c) * RingSize + write] = values[c];
}

double SampleRing::read(int i, int channel) const {
    if (i < 0 || unsigned(i) >= RingSize || channel < 0 || channel >= channels)
        return -1.0;
    return buffer[std::size_t(channel) * RingSize + (unsigned(i) + start) % RingSize];
}

void SampleRing::clear() {
    std::fill(buffer.begin(), buffer.end(), 0.0);
    start = write = 0;
}
