#pragma once
// A take file read whole into memory and parsed from there, or read front to back through a window
// of fixed size. Every read is bounded by the data's size and by the sizes the file declares; a file that
// stops early is reported as unfinished (a take cut off by a crash, readable up to its last flush) or damaged
// (readable up to the first damaged record), never as a sound take.

#include "KeyFrameData.h"
#include "TakeFileLayout.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

class TakeFileBuffer {
public:
    TakeFileBuffer() = default;
    ~TakeFileBuffer();
    TakeFileBuffer(const TakeFileBuffer&) = delete;
    TakeFileBuffer& operator=(const TakeFileBuffer&) = delete;

    // Reads the whole open file into data and closes it, in every case. False when nothing could
    // be loaded (empty file, read error, no memory).
    bool loadWhole();
    // Takes a copy of bytes already in memory.
    void loadBytes(const char* bytes, size_t count);
    void release();

    // Bounded little-endian reads: a field is read only when it lies wholly inside the data;
    // otherwise the destination and the position stay as they are and the read reports false.
    bool readInt32(int32_t& out);
    bool readDouble(double& out);
    bool readBytes(char* out, int64_t count);

    FILE* file = nullptr;         // the file to read, opened by the caller
    std::unique_ptr<char[]> data; // not cleared first: a take can be a gigabyte
    int64_t position = 0;
    int64_t size = 0;
    bool loaded = false;
};

struct TakeFileContents {
    enum Status {
        Unreadable, // the file could not be opened or read
        Complete,   // header, whole records and the trailer
        Unfinished, // the trailer is missing (the take was cut off): every whole record is there
        Damaged     // something the writer never writes was found; the records before it are kept
    };

    // The latest end time a trailer holds, and the latest time a record holds.
    static constexpr double LongestEndTime = TakeFileLayout::LongestEndTime;

    Status status = Unreadable;
    std::map<int32_t, int32_t> header; // body dimension index -> centimetres
    std::vector<KeyFrameData> records;
    size_t recordCount = 0;     // sound records read, also when they are not kept
    double endTime = 0.0;       // the trailer, or the latest sound record's time without one
    int64_t problemOffset = -1; // where reading stopped early
    QString problem;            // what was wrong there

    bool sound() const { return status == Complete; }
    // Something can be replayed: at least one sound record, whatever followed it.
    bool playable() const { return status != Unreadable && recordCount > 0; }
};

// Parses a take file's bytes. Without keepRecords the records are checked but not kept: status,
// end time and problem are the same, and a listing of long takes needs no room for their records.
TakeFileContents parseTakeFile(TakeFileBuffer& buffer, bool keepRecords = true);
// Opens and parses the take file at path in one pass through a window of fixed size, so that a
// long take needs no more memory than its kept records.
TakeFileContents readTakeFile(const QString& path, bool keepRecords = true);
