#pragma once
// A file written beside its target and put in its place only once whole: the bytes go to a
// hidden temporary file in the target's folder, which is synced and then renamed over the target.
// Until that rename the target, when there is one, stays as it was to the byte; a write that fails
// or is given up removes the temporary file, so nothing is left behind either way. A target that
// is a symbolic link is replaced where the link points, and a replaced file keeps its permissions.
//
// A writer killed before it ends cannot remove its temporary file, so the file carries a name of
// a form only ours take (".<target name>.<six of 0-9a-z>.bwpart") and its writer holds a lock
// (flock) on it for its whole life: a temporary file of that form that nobody holds was left by a
// writer that died, and sweep() removes it. Each open() sweeps the folder it writes into first.
//
// Errors are the system's error numbers (errno), kept from the first failing call, so that the
// caller can tell the user why. One thread at a time for each object; sweep() may run in any
// thread, beside writes of this or another process.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class ReplacingFile {
public:
    // The system calls under the temporary file, as write(2) and fsync(2) (-1 and errno on
    // failure). Unset members are the system's own; tests put a disk here that fills up or fails.
    struct Disk {
        std::function<long(int fd, const char* bytes, size_t count)> write;
        std::function<int(int fd)> sync;
    };

    // Bytes gathered before they are handed to the system.
    static constexpr size_t BufferBytes = 1 << 16;

    explicit ReplacingFile(std::string target, Disk disk = Disk());
    // Gives up a write not committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Makes the temporary file. False, with error(), when it cannot be made or an existing target
    // may not be written.
    bool open();
    // Appends bytes; false once any write has failed (the bytes are then dropped).
    bool write(const char* bytes, size_t count);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    // Writes what is left, syncs and puts the file in the target's place. False, with error(),
    // when any step failed or giveUp said so (ECANCELED): the temporary file is then removed and
    // the target is untouched.
    bool commit();
    // Asked by commit before the sync and again just before the rename, in the committing thread:
    // true gives the file up. A cancel that comes during a long sync still keeps the target.
    std::function<bool()> giveUp;
    // Gives up: the temporary file is removed, the target untouched.
    void discard();

    bool isOpen() const { return fd >= 0; }
    // The system's error number of the first failure; 0 while none.
    int error() const { return failure; }
    const std::string& target() const { return targetPath; }
    // The temporary file while one is open; empty otherwise.
    const std::string& temporaryPath() const { return temporary; }

    // Whether the target could be written, without leaving or changing anything: 0, or the
    // system's error number. A new target is made and removed; an existing one must be writable
    // and its folder must take a temporary file.
    static int probe(const std::string& target);

    // Removes from the folder the temporary files that writers killed before they ended left
    // there: regular files (no links, no folders) of this user, named as open() names them, whose
    // lock nobody holds. Nothing else is touched. Returns the paths removed, each also logged.
    static std::vector<std::string> sweep(const std::string& folder);
    // Whether a file name has the form open() gives its temporary files.
    static bool isTemporaryName(const std::string& name);
    // The file name ending every temporary file's name.
    static constexpr const char* TemporaryEnding = ".bwpart";

private:
    int holdTemporary(int made, const std::string& path);
    void releaseTemporary();
    bool flushBuffer();
    void fail(int error);
    std::string targetPath;
    std::string temporary;
    Disk disk;
    std::string buffer;
    int fd = -1;
    // A second descriptor of the temporary file that keeps its lock until the file is in place or
    // removed: fd is closed before the rename.
    int holder = -1;
    int failure = 0;
};
