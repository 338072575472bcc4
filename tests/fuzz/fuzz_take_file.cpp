// The take file reader on arbitrary bytes: an exact-size copy, so any read past the data shows,
// and the reader's promises checked after every parse.
#include "LittleEndian.h"
#include "TakeFileBuffer.h"
#include "TakeFileLayout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> exact(data, data + size);
    TakeFileBuffer buffer;
    buffer.loadBytes(exact.data(), exact.size());
    const TakeFileContents take = parseTakeFile(buffer);
    using namespace TakeFileLayout;
    // Every record is a whole record or more after the header.
    if (int64_t(take.records.size()) * SmallestRecordBytes + (take.records.empty() ? 0 : HeaderBytes) >
        int64_t(size))
        std::abort();
    if (take.recordCount != take.records.size())
        std::abort();
    double latest = 0.0;
    for (const KeyFrameData& record : take.records) {
        if (record.name.size() > size_t(MaxNameBytes))
            std::abort();
        // Only sound records are kept: a time within a take's length and one of the four kinds.
        if (!(record.time >= 0.0 && record.time <= LongestEndTime) || record.type < 1 || record.type > 4)
            std::abort();
        latest = std::max(latest, record.time);
    }
    if (take.status == TakeFileContents::Complete) {
        if (take.header.empty() || int64_t(size) < HeaderBytes + TrailerBytes)
            std::abort();
        // The trailer is a whole number of milliseconds, not before the last record, and never a
        // record's name length followed by the start of its name.
        const int32_t lowWord = LittleEndian::loadInt32(data + size - TrailerBytes);
        if (lowWord >= 1 && lowWord <= MaxNameField)
            std::abort();
        if (endTimeOf(take.endTime) != take.endTime ||
            (!take.records.empty() && take.endTime < endTimeOf(latest)))
            std::abort();
    } else {
        if (take.sound() || !(take.endTime == latest))
            std::abort();
    }
    if (take.playable() != (take.status != TakeFileContents::Unreadable && !take.records.empty()))
        std::abort();
    return 0;
}
