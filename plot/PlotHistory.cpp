/*
 * Keeps every plot sample for the history slider. append stores each frame padded to four values,
 * stretchStart turns a slider position into a first record, and fillRing copies that stretch into
 * a SampleRing for drawing.
 */
#include "PlotHistory.h"

#include "SampleRing.h"

#include <algorithm>

PlotHistory::PlotHistory(std::size_t capacity) : limit(std::max<std::size_t>(capacity, 1)) {}

void PlotHistory::append(const double* values, int channels) {
    if (records.size() >= limit)
        records.clear();
    Record record{0.0, 0.0, 0.0, 0.0};
    for (int c = 0; c < channels && c < 4; ++c)
        record[std::size_t(c)] = values[c];
    records.push_back(record);
}

std::size_t PlotHistory::stretchStart(int sliderValue, std::size_t count) {
    const std::size_t value = std::size_t(std::clamp(sliderValue, 0, SliderMax));
    // value × count split so that no product can overflow.
    const std::size_t whole = count / SliderMax;
    const std::size_t rest = count % SliderMax;
    // Example: with count 25000 and value 5000 this gives 2 × 5000 + 5000 × 5000 / 10000 = 12500,
    // the same as floor(5000 × 25000 / 10000).
    return whole * value + rest * value / SliderMax;
}

std::size_t PlotHistory::fillRing(SampleRing& ring, std::size_t first) const {
    std::size_t pushed = 0;
    for (std::size_t i = first; i < records.size() && pushed < SampleRing::RingSize; ++i, ++pushed)
        ring.push(records[i].data());
    return pushed;
}
