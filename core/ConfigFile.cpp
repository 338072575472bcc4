#include "ConfigFile.h"

#include "FileErrorText.h"
#include "ReplacingFile.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The INI text QSettings writes (IniFormat, no codec), so that what it reads back is what was set:
// its groups, its escaping of keys and values, its typed values and its order (groups and keys
// sorted, the keys outside a group under "[General]").
const char HexDigits[] = "0123456789ABCDEF";

void escapedKey(const QString& key, QByteArray& out) {
    for (const QChar c : key) {
        uint ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                   ch == '_' || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += HexDigits[ch / 16];
            out += HexDigits[ch % 16];
        } else {
            out += "%U";
            QByteArray code;
            for (int i = 0; i < 4; ++i) {
                code.prepend(HexDigits[ch % 16]);
                ch >>= 4;
            }
            out += code;
        }
    }
}

QString variantText(const QVariant& value) {
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) +
               QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            text = QLatin1String("@String(") + text + QLatin1Char(')');
        else if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    default: {
        const bool dateTime = value.userType() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") +
               QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    }
}

void escapedText(const QString& text, QByteArray& out) {
    bool quoted = false;
    bool escapeNextIfDigit = false;
    const int start = out.size();
    for (const QChar c : text) {
        const uint ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            quoted = true;
        // A character that would read as one more digit of the escape before it.
        if (escapeNextIfDigit &&
            ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            // Chinese text and every other character beyond ASCII as its code, as QSettings does
            // without a codec.
            if (ch <= 0x1F || ch >= 0x7F) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                out += char(ch);
            }
        }
    }
    if (quoted || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void escapedValue(const QVariant& value, QByteArray& out) {
    // A list of one reads back as its one text, as QSettings writes it.
    if (value.userType() == QMetaType::QStringList ||
        (value.userType() == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList items = value.toList();
        if (items.isEmpty()) {
            out += "@Invalid()";
            return;
        }
        for (int i = 0; i < items.size(); ++i) {
            if (i != 0)
                out += ", ";
            escapedText(variantText(items.at(i)), out);
        }
        return;
    }
    escapedText(variantText(value), out);
}

QByteArray iniText(const QMap<QString, QVariant>& values) {
    // Group -> key -> value; a key without a group is in the unnamed group, "[General]".
    QMap<QString, QMap<QString, QVariant>> groups;
    for (auto i = values.constBegin(); i != values.constEnd(); ++i) {
        const int slash = i.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            groups[QString()][i.key()] = i.value();
        else
            groups[i.key().left(slash)][i.key().mid(slash + 1)] = i.value();
    }
    QByteArray text;
    bool first = true;
    for (auto group = groups.constBegin(); group != groups.constEnd(); ++group) {
        QByteArray header;
        escapedKey(group.key(), header);
        if (header.isEmpty())
            header = "[General]";
        else if (qstricmp(header.constData(), "general") == 0)
            header = "[%General]";
        else
            header = '[' + header + ']';
        if (!first)
            text += '\n';
        first = false;
        text += header + '\n';
        for (auto key = group.value().constBegin(); key != group.value().constEnd(); ++key) {
            escapedKey(key.key(), text);
            text += '=';
            escapedValue(key.value(), text);
            text += '\n';
        }
    }
    return text;
}

// Why the existing file cannot be read, 0 when it can or is not there.
int readError(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    return errno == ENOENT ? 0 : errno;
}

// Holds the file's folder locked against this program's other writes of the file (another
// instance in the same run folder) for the read, change and write; the lock ends with the process
// however it ends, and leaves nothing on the disk.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
        : fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd < 0)
            return;
        // Bounded: a writer that hangs must not hang this one for ever.
        for (int tries = 0; tries < 200; ++tries) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
                return;
            QThread::msleep(25);
        }
    }
    ~FolderLock() {
        if (fd >= 0)
            ::close(fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd;
};

// Whether no process holds the lock file (QLockFile also takes flock on it while it holds it) and
// it was last changed more than a moment ago, so that its maker is not just writing it.
bool unheldAndSettled(const QString& name) {
    const QFileInfo info(name);
    if (info.lastModified().msecsTo(QDateTime::currentDateTime()) < 2000)
        return false;
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool unheld = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return unheld;
}

QString failureText(const QString& path, int error) {
    return QString::fromUtf8("无法写入文件 %1（%2）")
        .arg(QDir::toNativeSeparators(path), fileErrorText(error));
}

} // namespace

QByteArray configFileText(const QMap<QString, QVariant>& values) {
    return iniText(values);
}

QString writeConfigValues(const QString& fileName, const QVector<QPair<QString, QVariant>>& values,
                          const ReplacingFile::Disk& disk) {
    // Nothing to change, nothing written, as QSettings does.
    if (values.isEmpty())
        return QString();
    const QString path = QFileInfo(fileName).absoluteFilePath();
    FolderLock lock(QFileInfo(path).absolutePath());
    // The temporary file first: it tells why the folder or the file will not take the write.
    ReplacingFile file(QFile::encodeName(path).toStdString(), disk);
    if (!file.open())
        return failureText(path, file.error());
    // What the file holds, as QSettings reads it; a file that cannot be read is not written over.
    if (const int error = readError(path))
        return failureText(path, error);
    QMap<QString, QVariant> all;
    {
        QSettings settings(path, QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            all.insert(key, settings.value(key));
    }
    for (const auto& value : values)
        if (value.second.isValid())
            all.insert(value.first, value.second);
        else
            all.remove(value.first);
    if (!file.write(iniText(all).toStdString()) || !file.commit())
        return failureText(path, file.error());
    return QString();
}

QString writeConfigValues(const QString& fileName, const QVector<QPair<QString, QVariant>>& values) {
    return writeConfigValues(fileName, values, ReplacingFile::Disk());
}

bool clearStaleConfigLock(const QString& fileName) {
    const QString lockName = QFileInfo(fileName).absoluteFilePath() + QStringLiteral(".lock");
    bool cleared = false;
    // The lock QLockFile takes while it removes a stale lock goes first, then the lock itself.
    for (const QString& name : {lockName + QStringLiteral(".rmlock"), lockName}) {
        if (!QFileInfo(name).isFile())
            continue;
        QLockFile stale(name);
        // Stale only when its process is gone, however old it is.
        stale.setStaleLockTime(0);
        qint64 pid = 0;
        QString host, application;
        bool removed = false;
        if (stale.getLockInfo(&pid, &host, &application)) {
            // Another machine's process cannot be asked after: its lock is stale once older than
            // what QSettings' writers there wait for (QLockFile's own stale time).
            if (!host.isEmpty() && host != QSysInfo::machineHostName())
                stale.setStaleLockTime(QLockFile(name).staleLockTime());
            if (stale.tryLock(0)) {
                stale.unlock();
                removed = true;
            }
        } else if (unheldAndSettled(name)) {
            // Empty or damaged: its maker was killed before it wrote who holds it.
            removed = QFile::remove(name);
        }
        if (removed) {
            cleared = true;
            qInfo("config.ini: removed %s, the lock of a write that was stopped", qPrintable(name));
        }
    }
    return cleared;
}
