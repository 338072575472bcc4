/*
 * The constructor only fixes the lock path (the given folder, else the runtime folder, else the
 * temporary folder); acquire makes the lock without waiting.
 */
#include "SingleInstanceLock.h"

#include <QDebug>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

SingleInstanceLock::SingleInstanceLock(const QString& name, const QString& folder) {
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    lockPath = QDir(dir).filePath(name + QStringLiteral(".lock"));
}

SingleInstanceLock::~SingleInstanceLock() = default;

bool SingleInstanceLock::acquire() {
    lock = std::make_unique<QLockFile>(lockPath);
    // Never stale by age: a long run keeps its lock. Staleness is decided by the holder's process.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return true;
    switch (lock->error()) {
    // Only another holder gives LockFailedError; any other error, such as no permission to write,
    // drops the lock and lets the program run.
    case QLockFile::LockFailedError:
        return false;
    default:
        qDebug() << "single-instance lock" << lockPath << "not usable; running anyway";
        lock.reset();
        return true;
    }
}
