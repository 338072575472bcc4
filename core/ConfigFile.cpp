#include "ConfigFile.h"

#include "FileErrorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// QSettings says no more than that the write failed; a file like the one it writes, made in the
// same folder and removed again, fails for the same reason.
int writeError(const QString& path) {
    const QFileInfo file(path);
    if (file.isDir())
        return EISDIR;
    if (!QFileInfo(file.absolutePath()).isDir())
        return ENOENT;
    QByteArray probe = QFile::encodeName(file.absolutePath()) + "/.config.ini.XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return errno;
    int error = 0;
    const QByteArray bytes(int(qBound<qint64>(0, file.size(), 1 << 20)) + 4096, '\n');
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        done += n;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    ::unlink(probe.constData());
    if (error != 0)
        return error;
    if (file.exists() && ::access(QFile::encodeName(file.absoluteFilePath()).constData(), W_OK) != 0)
        return errno;
    return EIO;
}

} // namespace

QString writeConfigValues(const QString& fileName, const QVector<QPair<QString, QVariant>>& values) {
    QSettings settings(fileName, QSettings::IniFormat);
    QVector<QPair<QString, QVariant>> before;
    for (const auto& value : values) {
        before.append(
            {value.first, settings.contains(value.first) ? settings.value(value.first) : QVariant()});
        if (value.second.isValid())
            settings.setValue(value.first, value.second);
        else
            settings.remove(value.first);
    }
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return QString();
    // What the file holds, again what this process reads of it.
    for (const auto& value : before)
        if (value.second.isValid())
            settings.setValue(value.first, value.second);
        else
            settings.remove(value.first);
    settings.sync();
    const QString path = QFileInfo(fileName).absoluteFilePath();
    return QString::fromUtf8("无法写入文件 %1（%2）")
        .arg(QDir::toNativeSeparators(path), fileErrorText(writeError(path)));
}
