#pragma once
// For fuzz targets whose code under test reads files only: each input is written to a file in
// memory, named in the working folder by a link, so that an input costs no disk writes. Where the
// system has no memory files, a plain file of that name takes the input.

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

class FuzzInputFile {
public:
    // `stem` names the file (with the process id, so parallel runs do not meet), `suffix` is its
    // extension with the dot.
    FuzzInputFile(const std::string& stem, const std::string& suffix)
        : path_(stem + "-" + std::to_string(getpid()) + suffix), fd_(memfd_create(stem.c_str(), MFD_CLOEXEC)) {
        if (fd_ < 0)
            return;
        std::remove(path_.c_str());
        const std::string target = "/proc/self/fd/" + std::to_string(fd_);
        if (symlink(target.c_str(), path_.c_str()) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }

    const std::string& path() const { return path_; }

    bool write(const uint8_t* data, size_t size) const {
        if (fd_ >= 0)
            return ftruncate(fd_, 0) == 0 && pwrite(fd_, data, size, 0) == ssize_t(size);
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f)
            return false;
        const bool ok = std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && ok;
    }

private:
    std::string path_;
    int fd_;
};
