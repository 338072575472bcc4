// The take file reader on arbitrary bytes: an exact-size copy, so any read past the data shows,
// and the reader's promises checked after every parse.
#include "TakeFileBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> exact(data, data + size);
    TakeFileBuffer buffer;
    buffer.loadBytes(exact.data(), exact.size());
    const TakeFileContents take = parseTakeFile(buffer);
    // Every record is a whole 49 bytes or more after the 88-byte header.
    if (take.records.size() * 49 + (take.records.empty() ? 0 : 88) > size)
        std::abort();
    if (take.recordCount != take.records.size())
        std::abort();
    double latest = 0.0;
    for (const KeyFrameData& record : take.records) {
        if (record.name.size() > 48)
            std::abort();
        // Only sound records are kept: a time within a take's length and one of the four kinds.
        if (!(std::fabs(record.time) <= TakeFileContents::LongestEndTime) || record.type < 1 ||
            record.type > 4)
            std::abort();
        latest = std::max(latest, record.time);
    }
    if (take.status == TakeFileContents::Complete) {
        if (take.header.empty() || size < 96)
            std::abort();
        // The trailer is a whole number of milliseconds, not before the last record, and never a
        // record's name length followed by the start of its name.
        int32_t lowWord;
        std::memcpy(&lowWord, data + size - 8, sizeof lowWord);
        if (lowWord >= 1 && lowWord <= 49)
            std::abort();
        if (std::trunc(take.endTime * 1000 + 0.5) / 1000 != take.endTime ||
            (!take.records.empty() && take.endTime < std::trunc(latest * 1000 + 0.5) / 1000))
            std::abort();
    } else {
        if (take.sound() || !(take.endTime == latest))
            std::abort();
    }
    if (take.playable() != (take.status != TakeFileContents::Unreadable && !take.records.empty()))
        std::abort();
    return 0;
}
