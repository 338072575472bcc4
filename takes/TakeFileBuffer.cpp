#include "TakeFileBuffer.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace {

constexpr int64_t HeaderBytes = 88;
constexpr int64_t TrailerBytes = 8;
constexpr int32_t MaxNameField = 49; // 48 name bytes and the zero byte
constexpr int64_t FixedRecordBytes = 48;

// A take's end time as the writer stores it: rounded to milliseconds.
double roundedToMilliseconds(double seconds) {
    return std::trunc(seconds * 1000.0 + 0.5) / 1000.0;
}

// Whether the last 8 bytes of a file are its trailer. They can also be the first 8 bytes of a
// record that was cut off there: its name length and the first four bytes of its name, which read
// as a double are a small positive number for most names. The trailer is told apart by what the
// writer puts there: a whole number of milliseconds, never more than a take lasts and never before
// the file's own last record (the end time is the latest record of the whole take). No whole
// number of milliseconds up to the longest end time has a low word between 1 and 49 when stored as
// a double, so the trailer and a record's name length are never the same bytes.
enum class EndBytes { Trailer, CutRecord, Neither };
EndBytes classifyEnd(double end, int32_t lowWord, bool anyRecord, double lastRecordTime) {
    if (lowWord >= 1 && lowWord <= MaxNameField)
        return EndBytes::CutRecord;
    if (!(end >= 0.0 && end <= TakeFileContents::LongestEndTime) || roundedToMilliseconds(end) != end)
        return EndBytes::Neither;
    if (anyRecord && end < roundedToMilliseconds(lastRecordTime))
        return EndBytes::Neither;
    return EndBytes::Trailer;
}

bool knownType(int32_t type) {
    return type >= KeyFrameData::Rotation && type <= KeyFrameData::NodeVector;
}

} // namespace

TakeFileBuffer::~TakeFileBuffer() {
    if (file)
        std::fclose(file);
}

bool TakeFileBuffer::loadWhole() {
    release();
    if (!file)
        return false;
    // Only a regular file has a length to trust (a folder opens too, with a nonsense one).
    int64_t length = -1;
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode))
        length = int64_t(info.st_size);
    if (length > 0) {
        try {
            data.reset(new char[size_t(length)]);
            if (std::fread(data.get(), 1, size_t(length), file) == size_t(length)) {
                size = length;
                position = 0;
                loaded = true;
            }
        } catch (const std::bad_alloc&) {
        }
    }
    if (!loaded)
        release();
    std::fclose(file);
    file = nullptr;
    return loaded;
}

void TakeFileBuffer::loadBytes(const char* bytes, size_t count) {
    release();
    data.reset(new char[count > 0 ? count : 1]);
    if (count > 0)
        std::memcpy(data.get(), bytes, count);
    size = int64_t(count);
    position = 0;
    loaded = count > 0;
}

void TakeFileBuffer::release() {
    data.reset();
    size = 0;
    position = 0;
    loaded = false;
}

bool TakeFileBuffer::readBytes(char* out, int64_t count) {
    if (count < 0 || position > size || count > size - position)
        return false;
    if (count > 0)
        std::memcpy(out, data.get() + position, size_t(count));
    position += count;
    return true;
}

bool TakeFileBuffer::readInt32(int32_t& out) {
    unsigned char b[4];
    if (!readBytes(reinterpret_cast<char*>(b), 4))
        return false;
    out = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                               uint32_t(b[3]) << 24);
    return true;
}

bool TakeFileBuffer::readDouble(double& out) {
    unsigned char b[8];
    if (!readBytes(reinterpret_cast<char*>(b), 8))
        return false;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b[i];
    std::memcpy(&out, &v, sizeof out);
    return true;
}

TakeFileContents parseTakeFile(TakeFileBuffer& buffer, bool keepRecords) {
    TakeFileContents take;
    if (!buffer.loaded)
        return take;
    auto stop = [&](TakeFileContents::Status status, int64_t at, const char* why) {
        take.status = status;
        take.problemOffset = at;
        take.problem = QString::fromLatin1(why);
    };

    for (int i = 0; i < 11; ++i) {
        int32_t key = 0;
        int32_t value = 0;
        if (!buffer.readInt32(key) || !buffer.readInt32(value)) {
            stop(TakeFileContents::Unfinished, buffer.position, "the header is cut off");
            return take;
        }
        take.header[key] = value;
    }

    const int64_t size = buffer.size;
    // Room for as many of the smallest records as the data could hold, so the list never moves.
    if (keepRecords)
        take.records.reserve(size_t(std::max<int64_t>(0, size - HeaderBytes) / (FixedRecordBytes + 1)));
    double lastRecordTime = 0.0; // the latest record time, also when the records are not kept
    std::vector<char> name(MaxNameField);
    for (;;) {
        const int64_t start = buffer.position;
        const int64_t left = size - start;
        if (left == 0) {
            stop(TakeFileContents::Unfinished, start, "no trailer: the take was not finished");
            break;
        }
        int32_t n = 0;
        if (left >= 4) {
            buffer.readInt32(n);
            buffer.position = start;
        }
        // A whole record is at least 49 bytes, so 8 bytes left are the trailer or a record cut
        // off 8 bytes in.
        if (left == TrailerBytes) {
            double end = 0.0;
            buffer.readDouble(end);
            buffer.position = start;
            const EndBytes kind = classifyEnd(end, n, take.recordCount > 0, lastRecordTime);
            if (kind == EndBytes::Trailer) {
                buffer.position = size;
                take.status = TakeFileContents::Complete;
                take.endTime = end;
                return take;
            }
            if (kind == EndBytes::Neither) {
                stop(TakeFileContents::Damaged, start, "the end time is not one the writer gives");
                break;
            }
        }
        // Less than the smallest record left: the file was cut off inside a record or its trailer.
        if (left < FixedRecordBytes + 1 || (n >= 1 && n <= MaxNameField && left < FixedRecordBytes + n)) {
            stop(TakeFileContents::Unfinished, start, "the last record is cut off");
            break;
        }
        if (n < 1 || n > MaxNameField) {
            stop(TakeFileContents::Damaged, start, "a record's name length is out of range");
            break;
        }
        buffer.position += 4;
        buffer.readBytes(name.data(), n);
        if (name[size_t(n - 1)] != 0) {
            stop(TakeFileContents::Damaged, start, "a record's name is not ended by a zero byte");
            break;
        }
        KeyFrameData record;
        // Bounded by the declared length; a zero byte inside it ends the name early.
        record.name.assign(name.data(), strnlen(name.data(), size_t(n - 1)));
        int32_t type = 0;
        buffer.readDouble(record.time);
        buffer.readInt32(type);
        record.type = type;
        for (double& value : record.values)
            buffer.readDouble(value);
        // The writer only writes times within a take's length and the four kinds of record.
        if (!(std::fabs(record.time) <= TakeFileContents::LongestEndTime)) {
            stop(TakeFileContents::Damaged, start, "a record's time is not a time of a take");
            break;
        }
        if (!knownType(type)) {
            stop(TakeFileContents::Damaged, start, "a record's type is unknown");
            break;
        }
        lastRecordTime = std::max(lastRecordTime, record.time);
        ++take.recordCount;
        if (keepRecords)
            take.records.push_back(std::move(record));
    }
    // Without a trailer the take ends with its last sound record.
    take.endTime = lastRecordTime;
    return take;
}

TakeFileContents readTakeFile(const QString& path, bool keepRecords) {
    TakeFileBuffer buffer;
    buffer.file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!buffer.file || !buffer.loadWhole()) {
        TakeFileContents take;
        take.problem = QStringLiteral("cannot read the file");
        return take;
    }
    return parseTakeFile(buffer, keepRecords);
}
