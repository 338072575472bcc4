#pragma once
// Disks that refuse writes, for tests of what the program does when a file cannot be written.
// Tests run as root, whom file permissions do not stop: a read-only mount or a full one does. The
// test program enters a mount namespace of its own (a user namespace too when it is not root)
// before any thread starts, so its mounts are seen by no other process and end with it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace privatemounts {

inline QString lastError(const char* what) {
    return QString::fromLatin1("%1: %2").arg(QLatin1String(what),
                                             QString::fromLocal8Bit(std::strerror(errno)));
}

inline bool writeProcFile(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// Call first in main. Empty when the program now has mounts of its own; else why not.
inline QString enter() {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return lastError("unshare(CLONE_NEWNS)");
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return lastError("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        writeProcFile("/proc/self/setgroups", "deny");
        if (!writeProcFile("/proc/self/uid_map",
                           QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map",
                           QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
            return lastError("uid_map");
    }
    // Nothing mounted here reaches the mounts the program came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return lastError("mount --make-rprivate /");
    return QString();
}

// The folder, as it is, read-only from now on. Empty on success; else why not.
inline QString readOnly(const QString& folder) {
    const QByteArray path = QFile::encodeName(QDir(folder).absolutePath());
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
        return lastError("bind mount");
    if (::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return lastError("read-only remount");
    return QString();
}

// A fresh, empty file system of the given size over the folder.
inline QString smallDisk(const QString& folder, qint64 bytes) {
    const QByteArray path = QFile::encodeName(QDir(folder).absolutePath());
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) != 0)
        return lastError("tmpfs mount");
    return QString();
}

// Fills the file system that holds the folder until it takes no more. Empty when it is full.
inline QString fill(const QString& folder) {
    const QByteArray path = QFile::encodeName(QDir(folder).absoluteFilePath(".fill"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return lastError("open fill");
    const QByteArray block(4096, 'x');
    for (;;) {
        if (::write(fd, block.constData(), size_t(block.size())) < 0) {
            const int error = errno;
            ::close(fd);
            return error == ENOSPC ? QString() : QString::fromLocal8Bit(std::strerror(error));
        }
    }
}

inline void unmount(const QString& folder) {
    ::umount2(QFile::encodeName(QDir(folder).absolutePath()).constData(), MNT_DETACH);
}

// Whether a new file in the folder can be written: a disk meant to refuse must be seen to.
inline int writeError(const QString& folder) {
    const QByteArray path = QFile::encodeName(QDir(folder).absoluteFilePath(".probe"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return errno;
    const QByteArray block(8192, 'x');
    errno = 0;
    const int error =
        ::write(fd, block.constData(), size_t(block.size())) == block.size() ? 0 : (errno ? errno : EIO);
    ::close(fd);
    ::unlink(path.constData());
    return error;
}

} // namespace privatemounts
