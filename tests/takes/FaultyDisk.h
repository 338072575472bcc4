#pragma once
// A disk under the take writer or a replacing file (the export writers, the bone-length file) that
// takes a given number of bytes per file and then refuses more, or refuses to sync; it notes the
// size each file had at each sync. The writer calls it from the GUI and the recording or export
// thread.

#include "AnimationRecordToRaw.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

class FaultyDisk {
public:
    // Bytes a file takes in all, by the ending of its name (an empty ending names every file); a
    // file not named is never full.
    void setBudget(const std::string& nameEnding, long bytes) {
        QMutexLocker lock(&mutex);
        budget[nameEnding] = bytes;
    }
    void clearBudgets() {
        QMutexLocker lock(&mutex);
        budget.clear();
    }
    // The error a full file gives.
    int writeError = ENOSPC;
    // Whether a sync of a file with a budget fails (EIO).
    bool syncFails = false;

    // The sizes the named file had at each of its syncs.
    std::vector<qint64> syncedSizes(const std::string& fileName) const {
        QMutexLocker lock(&mutex);
        const auto it = synced.find(fileName);
        return it == synced.end() ? std::vector<qint64>{} : it->second;
    }
    bool anySync() const {
        QMutexLocker lock(&mutex);
        return !synced.empty();
    }

    // Called before every write, outside the disk's lock: a test may hold the writer here.
    std::function<void()> beforeWrite;

    void install(AnimationRecordToRaw& writer) { installOn(writer.disk); }

    // Any disk of the same two calls.
    template <class Disk> void installOn(Disk& disk) {
        disk.write = [this](int fd, const char* bytes, size_t count) -> long {
            if (beforeWrite)
                beforeWrite();
            QMutexLocker lock(&mutex);
            size_t allowed = count;
            const std::string path = pathOf(fd);
            if (const long* limit = budgetOf(fd)) {
                const long left = std::max(0L, *limit - taken[path]);
                if (left == 0) {
                    errno = writeError;
                    return -1;
                }
                allowed = std::min(count, size_t(left));
            }
            const long n = long(::write(fd, bytes, allowed));
            if (n > 0)
                taken[path] += n;
            return n;
        };
        disk.sync = [this](int fd) {
            QMutexLocker lock(&mutex);
            const QFileInfo file(QString::fromStdString(pathOf(fd)));
            synced[file.fileName().toStdString()].push_back(file.size());
            if (syncFails && budgetOf(fd)) {
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        };
    }

private:
    static std::string pathOf(int fd) {
        return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget().toStdString();
    }
    const long* budgetOf(int fd) const {
        const std::string path = pathOf(fd);
        for (const auto& [ending, bytes] : budget)
            if (path.size() >= ending.size() &&
                path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
                return &bytes;
        return nullptr;
    }

    mutable QMutex mutex;
    std::map<std::string, long> budget;
    std::map<std::string, long> taken; // by path
    std::map<std::string, std::vector<qint64>> synced;
};
