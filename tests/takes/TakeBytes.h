/*
 * Builds take-file bytes for tests through chained calls that each append to one string and return
 * the builder: int32 and float64 store little-endian fields, header writes the dimension pairs,
 * record writes one keyframe, and trailer writes the closing double. A test calls these in the
 * order the reader expects: header, then records, then trailer. takeRecord fills a KeyFrameData
 * from up to four values, and sameRecord compares two records bit for bit.
 */
#pragma once
// Take file bytes built field by field, for the reader's and the writer's tests.

#include "KeyFrameData.h"
#include "LittleEndian.h"
#include "TakeFileLayout.h"

#include <cstdint>
#include <cstring>
#include <string>

struct TakeBytes {
    std::string bytes;

    TakeBytes& int32(int32_t v) {
        char field[4];
        LittleEndian::storeInt32(field, v);
        return raw(std::string(field, sizeof field));
    }
    TakeBytes& float64(double d) {
        char field[8];
        LittleEndian::storeDouble(field, d);
        return raw(std::string(field, sizeof field));
    }
    TakeBytes& raw(const std::string& s) {
        bytes += s;
        return *this;
    }
    // Pairs (i, dimension i) for the body dimensions.
    TakeBytes& header(int32_t base = 100) {
        for (int i = 0; i < TakeFileLayout::HeaderPairs; ++i)
            int32(i).int32(base + i);
        return *this;
    }
    TakeBytes& record(const KeyFrameData& r) {
        // The length field counts the terminating zero byte, so a name of "hip" is written as 4,
        // followed by the three name bytes and a zero.
        int32(int32_t(r.name.size()) + 1).raw(r.name).raw(std::string(1, '\0'));
        float64(r.time).int32(r.type);
        for (double v : r.values)
            float64(v);
        return *this;
    }
    TakeBytes& trailer(double end) { return float64(end); }
};

inline KeyFrameData takeRecord(const std::string& name, double time, int32_t type, double a, double b = 0.0,
                               double c = 0.0, double d = 0.0) {
    KeyFrameData r;
    r.name = name;
    r.time = time;
    r.type = type;
    r.values[0] = a;
    r.values[1] = b;
    r.values[2] = c;
    r.values[3] = d;
    return r;
}

inline bool sameRecord(const KeyFrameData& a, const KeyFrameData& b) {
    return a.name == b.name && std::memcmp(&a.time, &b.time, 8) == 0 && a.type == b.type &&
           std::memcmp(a.values, b.values, sizeof a.values) == 0;
}
