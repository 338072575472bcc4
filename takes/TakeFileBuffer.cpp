#include "TakeFileBuffer.h"

#include "LittleEndian.h"
#include "TakeFileLayout.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace TakeFileLayout;

// A long take fills hundreds of megabytes, its records more: faulting them in page by page costs
// more than parsing them.
void preferLargePages(void* at, size_t bytes) {
    constexpr uintptr_t Large = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(at) + Large - 1) & ~(Large - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(at) + bytes) & ~(Large - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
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
            preferLargePages(data.get(), size_t(length));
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

namespace {

// One cursor per read, from the current position: the buffer's fields stay what callers see.
template <typename Read> bool readAtPosition(TakeFileBuffer& buffer, Read read) {
    if (buffer.position < 0 || buffer.position > buffer.size)
        return false;
    LittleEndian::Reader in(buffer.data.get() + buffer.position, size_t(buffer.size - buffer.position));
    if (!read(in))
        return false;
    buffer.position += int64_t(in.position());
    return true;
}

} // namespace

bool TakeFileBuffer::readBytes(char* out, int64_t count) {
    return count >= 0 &&
           readAtPosition(*this, [&](LittleEndian::Reader& in) { return in.readBytes(out, size_t(count)); });
}

bool TakeFileBuffer::readInt32(int32_t& out) {
    return readAtPosition(*this, [&](LittleEndian::Reader& in) { return in.readInt32(out); });
}

bool TakeFileBuffer::readDouble(double& out) {
    return readAtPosition(*this, [&](LittleEndian::Reader& in) { return in.readDouble(out); });
}

namespace {

// What a listing or a replay holds of a take file at a time, whatever the take's length.
constexpr int64_t WindowBytes = int64_t(1) << 20;

// A take already in memory.
struct MemoryBytes {
    const unsigned char* data;
    const unsigned char* at(int64_t offset, int64_t) const { return data + offset; }
};

// A take file read front to back through one window of fixed size.
class FileWindow {
public:
    explicit FileWindow(int fd) : fd(fd), bytes(new unsigned char[size_t(WindowBytes)]) {}

    // The file's bytes [offset, offset + count), offsets never going back; null when the file
    // ends before them or cannot be read.
    const unsigned char* at(int64_t offset, int64_t count) {
        if (offset + count <= begin + filled)
            return bytes.get() + (offset - begin);
        // Only the start of a record is carried over, never more than one record.
        const int64_t kept = std::max<int64_t>(0, begin + filled - offset);
        if (kept > 0)
            std::memmove(bytes.get(), bytes.get() + (offset - begin), size_t(kept));
        begin = offset;
        filled = kept;
        while (filled < count) {
            const ssize_t n = ::read(fd, bytes.get() + filled, size_t(WindowBytes - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return nullptr;
            filled += n;
        }
        return bytes.get();
    }

private:
    int fd;
    std::unique_ptr<unsigned char[]> bytes;
    int64_t begin = 0;  // file offset of bytes[0]
    int64_t filled = 0; // bytes of the window that hold file data
};

// One pass over a take of size bytes; each record's bytes are asked for once, whole.
template <typename Bytes>
TakeFileContents parseTake(Bytes& bytes, int64_t size, bool keepRecords, int64_t& endOffset) {
    TakeFileContents take;
    auto stop = [&](TakeFileContents::Status status, int64_t at, const char* why) {
        take.status = status;
        take.problemOffset = at;
        take.problem = QString::fromLatin1(why);
        endOffset = at;
    };
    auto unreadable = [] {
        TakeFileContents none;
        none.problem = QStringLiteral("cannot read the file");
        return none;
    };

    const unsigned char* h = bytes.at(0, std::min(size, HeaderBytes));
    if (!h)
        return unreadable();
    for (int i = 0; i < 11; ++i) {
        const int64_t at = 8 * i;
        if (at + 8 > size) {
            // Stops at the first field that is not whole: the key or its value.
            stop(TakeFileContents::Unfinished, at + 4 <= size ? at + 4 : at, "the header is cut off");
            return take;
        }
        int32_t index, centimetres;
        decodeHeaderPair(h + at, index, centimetres);
        take.header[index] = centimetres;
    }

    // Room for as many of the smallest records as the data could hold, so the list never moves.
    if (keepRecords) {
        take.records.reserve(size_t(std::max<int64_t>(0, size - HeaderBytes) / SmallestRecordBytes));
        preferLargePages(take.records.data(), take.records.capacity() * sizeof(KeyFrameData));
    }
    double lastRecordTime = 0.0; // the latest record time, also when the records are not kept
    int64_t offset = HeaderBytes;
    for (;;) {
        const int64_t left = size - offset;
        if (left == 0) {
            stop(TakeFileContents::Unfinished, offset, "no trailer: the take was not finished");
            break;
        }
        const unsigned char* p = bytes.at(offset, std::min(left, LongestRecordBytes));
        if (!p)
            return unreadable();
        const int32_t n = left >= 4 ? recordNameField(p) : 0;
        // A whole record is at least 49 bytes, so 8 bytes left are the trailer or a record cut
        // off 8 bytes in.
        if (left == TrailerBytes) {
            const EndBytes kind = classifyEnd(p, take.recordCount > 0, lastRecordTime);
            if (kind == EndBytes::Trailer) {
                take.status = TakeFileContents::Complete;
                take.endTime = decodeTrailer(p);
                endOffset = size;
                return take;
            }
            if (kind == EndBytes::Neither) {
                stop(TakeFileContents::Damaged, offset, "the end time is not one the writer gives");
                break;
            }
        }
        // Less than the smallest record left: the file was cut off inside a record or its trailer.
        if (left < SmallestRecordBytes || (n >= 1 && n <= MaxNameField && left < FixedRecordBytes + n)) {
            stop(TakeFileContents::Unfinished, offset, "the last record is cut off");
            break;
        }
        if (n < 1 || n > MaxNameField) {
            stop(TakeFileContents::Damaged, offset, "a record's name length is out of range");
            break;
        }
        const char* name = recordName(p);
        if (name[n - 1] != 0) {
            stop(TakeFileContents::Damaged, offset, "a record's name is not ended by a zero byte");
            break;
        }
        const double time = recordTime(p, n);
        const int32_t type = recordType(p, n);
        // The writer only writes times within a take's length and the four kinds of record.
        if (!(std::fabs(time) <= LongestEndTime)) {
            stop(TakeFileContents::Damaged, offset, "a record's time is not a time of a take");
            break;
        }
        // Times count from the take's start; -0.0 is the start itself.
        if (time < 0.0) {
            stop(TakeFileContents::Damaged, offset, "a record's time is before the take's start");
            break;
        }
        if (!knownType(type)) {
            stop(TakeFileContents::Damaged, offset, "a record's type is unknown");
            break;
        }
        lastRecordTime = std::max(lastRecordTime, time);
        ++take.recordCount;
        if (keepRecords) {
            KeyFrameData& record = take.records.emplace_back();
            // Bounded by the declared length; a zero byte inside it ends the name early.
            record.name.assign(name, strnlen(name, size_t(n - 1)));
            record.time = time;
            record.type = type;
            recordValues(p, n, record.values);
        }
        offset += FixedRecordBytes + n;
    }
    // Without a trailer the take ends with its last sound record.
    take.endTime = lastRecordTime;
    return take;
}

} // namespace

TakeFileContents parseTakeFile(TakeFileBuffer& buffer, bool keepRecords) {
    if (!buffer.loaded)
        return {};
    MemoryBytes bytes{reinterpret_cast<const unsigned char*>(buffer.data.get())};
    return parseTake(bytes, buffer.size, keepRecords, buffer.position);
}

TakeFileContents readTakeFile(const QString& path, bool keepRecords) {
    TakeFileContents unreadable;
    unreadable.problem = QStringLiteral("cannot read the file");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unreadable;
    // Only a regular file has a length to trust (a folder opens too, with a nonsense one).
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return unreadable;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    TakeFileContents take;
    try {
        FileWindow window(fd);
        int64_t end = 0;
        take = parseTake(window, int64_t(info.st_size), keepRecords, end);
    } catch (const std::bad_alloc&) {
        take = unreadable;
    }
    ::close(fd);
    return take;
}
