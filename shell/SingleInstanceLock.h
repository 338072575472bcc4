#pragma once
// One running program per user: a lock file in the user's runtime folder, held for the whole run.
// A lock left behind by a killed instance names a process that no longer exists and is taken
// over, so a crash never keeps the program from starting again.

#include <QString>
#include <memory>

class QLockFile;

class SingleInstanceLock {
public:
    // The lock file's path for that name under folder (the user's runtime folder when empty).
    explicit SingleInstanceLock(const QString& name, const QString& folder = QString());
    ~SingleInstanceLock();

    // True when this process now holds the lock, or when the lock cannot be made at all (no
    // writable folder): the program then runs as the first instance. False only when another
    // running instance holds it.
    bool acquire();

    QString path() const { return lockPath; }

private:
    QString lockPath;
    std::unique_ptr<QLockFile> lock;
};
