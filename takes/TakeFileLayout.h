#pragma once
// The take file's bytes, for its writer, its reader and their checks: an 88-byte header of 11
// pairs (body dimension index, centimetres), the records back to back, and, once the take is
// finished, an 8-byte trailer with the take's end time. Little-endian throughout.
//
// A record: the name's length with its zero byte (n, 32-bit), the name and its zero byte (n
// bytes), the time (double), the type (32-bit) and four values (doubles): 48 + n bytes.
//
// Everything works on buffers the caller owns and has bounded; the record functions are inline
// because the take reader and writer call them once per record.

#include "KeyFrameData.h"
#include "LittleEndian.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace TakeFileLayout {

constexpr int HeaderPairs = 11;
constexpr int64_t HeaderBytes = 8 * HeaderPairs;
constexpr int64_t TrailerBytes = 8;
// Longest name a reader accepts; its length field counts the name and its zero byte.
constexpr int MaxNameBytes = 48;
constexpr int32_t MaxNameField = MaxNameBytes + 1;
// A record without its name: length field, time, type and four values.
constexpr int64_t FixedRecordBytes = 48;
constexpr int64_t SmallestRecordBytes = FixedRecordBytes + 1;
constexpr int64_t LongestRecordBytes = FixedRecordBytes + MaxNameField;
// The latest end time a trailer holds, and the latest time a record holds (a take lasts at most
// 600 s).
constexpr double LongestEndTime = 3600.0;

// The bytes of a record whose name has nameBytes bytes.
constexpr int64_t recordBytes(size_t nameBytes) {
    return FixedRecordBytes + int64_t(nameBytes) + 1;
}

// A take's end time as the trailer holds it: rounded to milliseconds.
inline double endTimeOf(double seconds) {
    return std::trunc(seconds * 1000.0 + 0.5) / 1000.0;
}

inline bool knownType(int32_t type) {
    return type >= KeyFrameData::Rotation && type <= KeyFrameData::NodeVector;
}

// The header: pair i is (i, dimensions[i]).
inline void encodeHeader(unsigned char out[HeaderBytes], const int32_t dimensions[HeaderPairs]) {
    LittleEndian::Writer w(out, size_t(HeaderBytes));
    for (int i = 0; i < HeaderPairs; ++i) {
        w.writeInt32(i);
        w.writeInt32(dimensions[i]);
    }
}

// Pair i of the header, whose 8 bytes start at `pair`.
inline void decodeHeaderPair(const unsigned char* pair, int32_t& index, int32_t& centimetres) {
    index = LittleEndian::loadInt32(pair);
    centimetres = LittleEndian::loadInt32(pair + 4);
}

inline void encodeTrailer(unsigned char out[TrailerBytes], double endTime) {
    LittleEndian::storeDouble(out, endTime);
}

inline double decodeTrailer(const unsigned char* trailer) {
    return LittleEndian::loadDouble(trailer);
}

// Writes the record into `out`, which has room for recordBytes(record.name.size()); the name is
// 1 to MaxNameBytes bytes.
inline void encodeRecord(unsigned char* out, const KeyFrameData& record) {
    const int32_t n = int32_t(record.name.size()) + 1;
    LittleEndian::storeInt32(out, n);
    std::memcpy(out + 4, record.name.data(), record.name.size());
    out[4 + n - 1] = 0;
    LittleEndian::storeDouble(out + 4 + n, record.time);
    LittleEndian::storeInt32(out + 12 + n, record.type);
    for (int v = 0; v < 4; ++v)
        LittleEndian::storeDouble(out + 16 + n + 8 * v, record.values[v]);
}

// The fields of a record read from the bytes at `record`: the name length field first, which
// needs 4 bytes; the others need FixedRecordBytes + n bytes, n the length field, 1..MaxNameField.
inline int32_t recordNameField(const unsigned char* record) {
    return LittleEndian::loadInt32(record);
}
inline const char* recordName(const unsigned char* record) {
    return reinterpret_cast<const char*>(record + 4);
}
inline double recordTime(const unsigned char* record, int32_t n) {
    return LittleEndian::loadDouble(record + 4 + n);
}
inline int32_t recordType(const unsigned char* record, int32_t n) {
    return LittleEndian::loadInt32(record + 12 + n);
}
inline void recordValues(const unsigned char* record, int32_t n, double values[4]) {
    for (int v = 0; v < 4; ++v)
        values[v] = LittleEndian::loadDouble(record + 16 + n + 8 * v);
}

// What the last 8 bytes of a file are: its trailer, or the start of a record cut off 8 bytes in
// (its name length and the first four bytes of its name), or neither. The trailer is told apart
// by what the writer puts there: a whole number of milliseconds, never more than a take lasts and
// never before the file's own last record (the end time is the latest record of the whole take).
// No whole number of milliseconds up to the longest end time has a low word between 1 and
// MaxNameField when stored as a double, so the two are never the same bytes.
enum class EndBytes { Trailer, CutRecord, Neither };
EndBytes classifyEnd(const unsigned char* last8, bool anyRecord, double lastRecordTime);

} // namespace TakeFileLayout
