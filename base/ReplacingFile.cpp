#include "ReplacingFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

constexpr size_t TailLength = 6;

// Everything of a temporary file's path but its unique tail and ending: hidden beside the target,
// with the target's name cut where the whole would pass the file system's limit.
std::string temporaryPrefix(const std::string& folder, const std::string& name) {
    std::string stem = "." + name + ".";
    const size_t limit = nameLimit(folder);
    const size_t rest = TailLength + std::char_traits<char>::length(ReplacingFile::TemporaryEnding);
    if (stem.size() + rest > limit)
        stem = stem.substr(0, limit > rest + 2 ? limit - rest - 1 : 2) + ".";
    return (folder == "/" ? std::string("/") : folder + "/") + stem;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the entry when it is a regular file of this user that nobody holds; the lock is taken
// on the very file the name was seen to be and kept until it is unlinked, so neither a writer
// that has just made it nor one that holds it loses its file.
bool removeIfDead(int folder, const char* name) {
    struct stat seen;
    if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != ::geteuid())
        return false;
    // A temporary file takes its target's permissions, which may allow writing only.
    int file = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0 && errno == EACCES)
        file = ::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat opened, still;
    const bool dead = ::fstat(file, &opened) == 0 && sameFile(opened, seen) && S_ISREG(opened.st_mode) &&
                      ::flock(file, LOCK_EX | LOCK_NB) == 0 &&
                      ::fstatat(folder, name, &still, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(still, opened);
    const bool removed = dead && ::unlinkat(folder, name, 0) == 0;
    ::close(file);
    return removed;
}

} // namespace

bool ReplacingFile::isTemporaryName(const std::string& name) {
    const std::string ending = TemporaryEnding;
    // "." + at least one character of the target's name + "." + the tail + the ending.
    if (name.size() < 3 + TailLength + ending.size() || name[0] != '.' ||
        name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
        return false;
    const size_t tail = name.size() - ending.size() - TailLength;
    if (name[tail - 1] != '.')
        return false;
    for (size_t i = tail; i < tail + TailLength; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'z')))
            return false;
    return true;
}

std::vector<std::string> ReplacingFile::sweep(const std::string& folder) {
    std::vector<std::string> removed;
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return removed;
    DIR* entries = ::fdopendir(at);
    if (!entries) {
        ::close(at);
        return removed;
    }
    const std::string base = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    while (const dirent* entry = ::readdir(entries)) {
        if (!isTemporaryName(entry->d_name) || !removeIfDead(at, entry->d_name))
            continue;
        removed.push_back(base + entry->d_name);
        std::fprintf(stderr, "ReplacingFile: removed %s, the unfinished file of a write that was stopped\n",
                     removed.back().c_str());
    }
    ::closedir(entries);
    return removed;
}

// Locks a temporary file just made. 0 when it is held (or cannot be locked on this file system,
// where no sweep removes it either); -1 when a sweep has it and the name must be given up; else
// the system's error number.
int ReplacingFile::holdTemporary(int made, const std::string& path) {
    if (::flock(made, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(made);
        return -1;
    }
    // A sweep may have taken and removed the file between its making and its lock.
    struct stat mine, named;
    if (::fstat(made, &mine) != 0 || mine.st_nlink == 0 || ::lstat(path.c_str(), &named) != 0 ||
        !sameFile(mine, named)) {
        ::close(made);
        return -1;
    }
    holder = ::fcntl(made, F_DUPFD_CLOEXEC, 0);
    if (holder < 0) {
        const int error = errno;
        ::close(made);
        ::unlink(path.c_str());
        return error;
    }
    return 0;
}

void ReplacingFile::releaseTemporary() {
    if (holder >= 0)
        ::close(holder);
    holder = -1;
}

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
    sweep(folder);
    const std::string prefix = temporaryPrefix(folder, nameOf(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = prefix + uniqueTail() + TemporaryEnding;
        const int made = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (made >= 0) {
            const int held = holdTemporary(made, candidate);
            if (held < 0)
                continue;
            if (held > 0) {
                fail(held);
                return false;
            }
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
        releaseTemporary();
        return false;
    }
    temporary.clear();
    releaseTemporary();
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
    releaseTemporary();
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
