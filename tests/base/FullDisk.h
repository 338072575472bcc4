#pragma once
// A disk under a replacing file that takes a given number of bytes in all and then is full
// (ENOSPC), as a small file system that fills up is (a negative room never fills), or that cannot
// sync (EIO).

#include "ReplacingFile.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

inline ReplacingFile::Disk fullDisk(long room, bool syncFails = false) {
    auto taken = std::make_shared<long>(0);
    ReplacingFile::Disk disk;
    disk.write = [taken, room](int fd, const char* bytes, size_t count) -> long {
        const long left = room < 0 ? long(count) : std::max(0L, room - *taken);
        if (left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const long n = long(::write(fd, bytes, std::min(count, size_t(left))));
        if (n > 0)
            *taken += n;
        return n;
    };
    disk.sync = [syncFails](int fd) {
        if (syncFails) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    };
    return disk;
}
