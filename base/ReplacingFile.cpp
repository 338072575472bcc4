#include "ReplacingFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Where a link points: the file that is to be replaced is the one the user reaches through it.
std::string resolved(const std::string& target) {
    struct stat link;
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return target;
    char* real = ::realpath(target.c_str(), nullptr);
    if (!real)
        return target;
    std::string out(real);
    std::free(real);
    return out;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six characters that differ from call to call and from process to process.
std::string uniqueTail() {
    static std::atomic<unsigned long> counter{0};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned long long v = (unsigned long long)::getpid() * 2654435761ull ^
                           (unsigned long long)std::chrono::steady_clock::now().time_since_epoch().count() ^
                           (counter.fetch_add(1) * 40503ull);
    std::string tail;
    for (int i = 0; i < 6; ++i) {
        tail += digits[v % 36];
        v /= 36;
    }
    return tail;
}

// The longest name the folder's file system takes.
size_t nameLimit(const std::string& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 && limit < 65536 ? size_t(limit) : size_t(NAME_MAX);
}

} // namespace

ReplacingFile::ReplacingFile(std::string target, Disk d)
    : targetPath(std::move(target)), disk(std::move(d)) {}

ReplacingFile::~ReplacingFile() {
    discard();
}

void ReplacingFile::fail(int error) {
    if (!failure)
        failure = error ? error : EIO;
}

bool ReplacingFile::open() {
    discard();
    failure = 0;
    buffer.clear();
    const std::string target = resolved(targetPath);
    struct stat existing;
    const bool replaces = ::stat(target.c_str(), &existing) == 0;
    if (replaces) {
        if (S_ISDIR(existing.st_mode)) {
            fail(EISDIR);
            return false;
        }
        // As the file itself would refuse a write, so does its replacement.
        if (::access(target.c_str(), W_OK) != 0) {
            fail(errno);
            return false;
        }
    }
    const std::string folder = folderOf(target);
    // Hidden beside the target; a name at the file system's limit leaves room for the tail.
    std::string stem = "." + nameOf(target) + ".";
    const size_t limit = nameLimit(folder);
    if (stem.size() + 6 > limit)
        stem = stem.substr(0, limit > 7 ? limit - 7 : 1) + ".";
    const std::string prefix = (folder == "/" ? std::string("/") : folder + "/") + stem;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = prefix + uniqueTail();
        const int made = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made >= 0) {
            fd = made;
            temporary = candidate;
            if (replaces)
                ::fchmod(fd, existing.st_mode & 07777);
            return true;
        }
        if (errno != EEXIST) {
            fail(errno);
            return false;
        }
    }
    fail(EEXIST);
    return false;
}

bool ReplacingFile::write(const char* bytes, size_t count) {
    if (fd < 0 || failure)
        return false;
    buffer.append(bytes, count);
    return buffer.size() < BufferBytes || flushBuffer();
}

bool ReplacingFile::flushBuffer() {
    size_t done = 0;
    while (done < buffer.size()) {
        const char* from = buffer.data() + done;
        const size_t left = buffer.size() - done;
        const long n = disk.write ? disk.write(fd, from, left) : long(::write(fd, from, left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
            buffer.clear();
            return false;
        }
        done += size_t(n);
    }
    buffer.clear();
    return true;
}

bool ReplacingFile::commit() {
    if (fd < 0) {
        fail(EBADF);
        return false;
    }
    if (!failure && flushBuffer()) {
        if (giveUp && giveUp())
            fail(ECANCELED);
        else if ((disk.sync ? disk.sync(fd) : ::fsync(fd)) != 0)
            fail(errno);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        fail(errno);
    if (!failure && giveUp && giveUp())
        fail(ECANCELED);
    if (!failure && ::rename(temporary.c_str(), resolved(targetPath).c_str()) != 0)
        fail(errno);
    if (failure) {
        ::unlink(temporary.c_str());
        temporary.clear();
        return false;
    }
    temporary.clear();
    // The rename itself survives a power cut once the folder is synced; the file is whole either way.
    const int folder = ::open(folderOf(resolved(targetPath)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void ReplacingFile::discard() {
    buffer.clear();
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        temporary.clear();
    }
}

int ReplacingFile::probe(const std::string& target) {
    struct stat existing;
    if (::stat(resolved(target).c_str(), &existing) != 0) {
        if (errno != ENOENT)
            return errno;
        const int made = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made < 0)
            return errno;
        ::close(made);
        ::unlink(target.c_str());
        return 0;
    }
    ReplacingFile file(target);
    if (!file.open())
        return file.error();
    file.discard();
    return 0;
}
