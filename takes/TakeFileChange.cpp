#include "TakeFileChange.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 0 when the path holds a regular file, else why it holds no take.
int takeThere(const QByteArray& path) {
    struct stat state;
    if (::lstat(path.constData(), &state) != 0)
        return errno;
    return S_ISREG(state.st_mode) ? 0 : ENOENT;
}

} // namespace

namespace TakeFileChange {

int rename(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (const int error = takeThere(source))
        return error;
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot refuse to replace: what is there is looked at just before.
    struct stat state;
    if (::lstat(target.constData(), &state) == 0)
        return EEXIST;
    return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

int remove(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    if (const int error = takeThere(file))
        return error;
    return ::unlink(file.constData()) == 0 ? 0 : errno;
}

} // namespace TakeFileChange
