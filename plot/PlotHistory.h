#pragma once
// Every sample of a plot with history, oldest first, four values each (channels beyond the plot's
// read 0.0), for the history slider. It holds at most `capacity` records and is emptied before the
// next one when full: a plot left running for days must not take the machine's memory. The default
// holds about 2.9 hours at 100 samples a second in 32 MiB.

#include <array>
#include <cstddef>
#include <vector>

class SampleRing;

class PlotHistory {
public:
    using Record = std::array<double, 4>;
    static constexpr std::size_t DefaultCapacity = std::size_t(1) << 20;
    // Slider positions: SliderMax is the live end.
    static constexpr int SliderMax = 10000;

    explicit PlotHistory(std::size_t capacity = DefaultCapacity);

    // `channels` values (at most 4 are kept).
    void append(const double* values, int channels);
    std::size_t count() const { return records.size(); }
    std::size_t capacity() const { return limit; }
    const Record& at(std::size_t i) const { return records[i]; }

    // First record of the stretch a slider value shows: floor(value × count / SliderMax), exact for
    // any count; values outside 0..SliderMax are taken as the nearer end.
    static std::size_t stretchStart(int sliderValue, std::size_t count);
    // Pushes the records from `first` on into the ring (its channels' values), at most one ring's
    // worth; returns how many.
    std::size_t fillRing(SampleRing& ring, std::size_t first) const;

private:
    std::size_t limit;
    std::vector<Record> records;
};
