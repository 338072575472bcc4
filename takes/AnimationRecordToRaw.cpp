/*
 * Writes one file per actor for each take. beginTake adds a take entry under the lock.
 * openTakeFile then creates a file with a free name in the take begun last and writes its header
 * through onWriteBoneLengthData. writeRecords encodes records into the file's pending buffer, and
 * writeOut hands that buffer to disk.write once it reaches BufferBytes or on a flush. writeOut
 * also moves keptBytes and keptEnd past each record that reached the system whole, which lets fail
 * and finish cut a file back to whole records. finish adds the trailer, syncs, closes and
 * announces; finishTakeFiles and the destructor call it, while discardTake removes the files
 * instead.
 */
#include "AnimationRecordToRaw.h"

#include "ActorModel.h"
#include "FileErrorText.h"
#include "TakeFileLayout.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The actor's name as part of a file name: never a folder separator or a way out of the folder.
std::string fileNamePart(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    // The name is only a suffix after the stamp, but an empty or dotted one still gets a leading
    // underscore: "" becomes "_", ".." becomes "_..", and "a/b" has already become "a_b".
    if (out.empty() || out == "." || out == "..")
        out = "_" + out;
    return out;
}

} // namespace

AnimationRecordToRaw::AnimationRecordToRaw(QObject* parent) : QObject(parent) {
    // Registering the types by name lets the failure signals carry them through queued connections
    // between the GUI and the recording thread.
    qRegisterMetaType<TakeFileFailure>("TakeFileFailure");
    qRegisterMetaType<QVector<TakeFileFailure>>("QVector<TakeFileFailure>");
    // By default these are the POSIX calls themselves; tests may swap either lambda before the
    // first take.
    disk.write = [](int fd, const char* bytes, size_t count) { return long(::write(fd, bytes, count)); };
    disk.sync = [](int fd) { return ::fsync(fd); };
}

AnimationRecordToRaw::~AnimationRecordToRaw() {
    // A take that was never finished is still the user's work: it is closed with its trailer.
    QMutexLocker lock(&takesLock);
    // The whole loop runs under takesLock, so no take can be begun or erased while the remaining
    // ones are finished.
    for (auto& [id, take] : takes)
        finish(take);
    takes.clear();
}

AnimationRecordToRaw::TakeId AnimationRecordToRaw::beginTake() {
    QMutexLocker lock(&takesLock);
    // lastBegun starts at 0 and is incremented first, so the first take is 1 and 0 is never an id.
    // The clock is read once here, so every file of the take shares one stamp.
    const TakeId id = ++lastBegun;
    takes[id].openedAt = clock();
    return id;
}

AnimationRecordToRaw::Take* AnimationRecordToRaw::findTake(TakeId id) {
    QMutexLocker lock(&takesLock);
    // The pointer outlives the lock; std::map keeps an element in place while others are inserted
    // or erased, so it stays valid until this take itself is erased.
    const auto it = takes.find(id);
    return it == takes.end() ? nullptr : &it->second;
}

AnimationRecordToRaw::TakeFile* AnimationRecordToRaw::fileOf(Take& take, const ActorModel* model) {
    const auto path = take.pathsByModel.find(model);
    if (path == take.pathsByModel.end())
        return nullptr;
    const auto file = take.filesByPath.find(path->second);
    // A file that failed or is already closed counts as absent, so later writes to it are dropped
    // and the caller sees false.
    if (file == take.filesByPath.end() || file->second.fd < 0 || file->second.failed)
        return nullptr;
    return &file->second;
}

void AnimationRecordToRaw::fail(const std::string& path, TakeFile& file, int error) {
    fail(path, file, fileErrorText(error), systemErrorText(error));
}

void AnimationRecordToRaw::fail(const std::string& path, TakeFile& file, const QString& reason,
                                const QString& logged) {
    // Only the first failure of a file is kept, logged and signalled; later errors on the same
    // file go unreported.
    if (file.failed)
        return;
    file.failed = true;
    file.reason = reason;
    // What never reached the file is gone; the file ends with its last whole record.
    file.pending.clear();
    file.pendingRecords.clear();
    qWarning() << "take file" << QString::fromStdString(path) << "failed:" << logged;
    emit takeFileFailed(QString::fromStdString(path), reason);
}

bool AnimationRecordToRaw::writeOut(const std::string& path, TakeFile& file) {
    if (file.failed || file.fd < 0)
        return false;
    size_t done = 0;
    int error = 0;
    // Partial writes continue from where the system stopped: with 100 bytes pending and a first
    // call taking 60, the next call writes the remaining 40 from offset 60. EINTR retries the same
    // call.
    while (done < file.pending.size()) {
        const long n = disk.write(file.fd, file.pending.data() + done, file.pending.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without a reason cannot go on either.
            error = n < 0 ? errno : EIO;
            break;
        }
        done += size_t(n);
    }
    // written counts whatever the system took even when the loop stopped early, so it can end
    // inside a record.
    file.written += int64_t(done);
    size_t whole = 0;
    // Each end is an absolute file offset. With written at 1000 and records ending at 1040 and
    // 1090, a write that takes only 60 bytes leaves written at 1060, so keptBytes becomes 1040 and
    // only the first record counts as kept.
    while (whole < file.pendingRecords.size() && file.pendingRecords[whole].end <= file.written) {
        const PendingRecord& record = file.pendingRecords[whole];
        file.keptBytes = record.end;
        file.keptEnd = file.anyKept ? std::max(file.keptEnd, record.time) : record.time;
        file.anyKept = true;
        ++whole;
    }
    // fail clears the pending bytes, so the unwritten rest of the buffer is dropped, not retried.
    if (error) {
        fail(path, file, error);
        return false;
    }
    file.pending.clear();
    file.pendingRecords.clear();
    return true;
}

bool AnimationRecordToRaw::openTakeFile(ActorModel* model) {
    // The file goes to the take begun last, not to a given id; a null model, or a take already
    // finished or discarded, gives false.
    Take* take = model ? findTake(lastBegun) : nullptr;
    if (!take)
        return false;
    const QString stamp = take->openedAt.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const std::string base = dir.toStdString() + stamp.toStdString() + "_" + fileNamePart(model->name());
    // errno is cleared so that a mkpath that fails without a system error leaves 0 and the reason
    // carries no detail.
    errno = 0;
    if (!QDir().mkpath(folder)) {
        // The last system call that failed inside mkpath, when it set one.
        const int error = errno;
        const std::string path = base + TakeSuffix;
        // The path and the failed entry are recorded anyway, so that finish or discardTake still
        // reports this actor in takeFilesFailed.
        take->pathsByModel[model] = path;
        TakeFile& entry = take->filesByPath[path];
        const QString what = QString::fromUtf8("无法创建文件夹 %1").arg(QDir::toNativeSeparators(folder));
        fail(path, entry, error ? what + QString::fromUtf8("（%1）").arg(fileErrorText(error)) : what,
             QStringLiteral("cannot create the folder %1%2")
                 .arg(folder, error ? QStringLiteral(": ") + systemErrorText(error) : QString()));
        return false;
    }
    // Never replace an existing take: a later take of the same second gets the next free name.
    std::string path;
    int fd = -1;
    int error = 0;
    // O_EXCL makes open fail with EEXIST on a taken name, so base, base_2 up to base_999 are tried
    // in turn. Any other error stops at once, and if all are taken, fd stays -1 with EEXIST and
    // the last name tried.
    for (int n = 1; n < 1000 && fd < 0; ++n) {
        path = base + (n > 1 ? "_" + std::to_string(n) : std::string()) + TakeSuffix;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // errno is read right after open and matters only when fd is negative.
        error = errno;
        if (fd < 0 && error != EEXIST)
            break;
    }
    take->pathsByModel[model] = path;
    TakeFile& entry = take->filesByPath[path];
    if (fd < 0) {
        fail(path, entry, error);
        return false;
    }
    entry.fd = fd;
    // A little over BufferBytes is reserved because writeRecords appends a whole record before it
    // checks the threshold.
    entry.pending.reserve(BufferBytes + 512);
    // The header is written out at once. A refusal marks the entry failed, which is why the result
    // is read from entry.failed.
    onWriteBoneLengthData(model);
    return !entry.failed;
}

void AnimationRecordToRaw::onWriteBoneLengthData(ActorModel* model) {
    Take* take = model ? findTake(lastBegun) : nullptr;
    TakeFile* file = take ? fileOf(*take, model) : nullptr;
    if (!file)
        return;
    // Truncated toward zero, as the format has it.
    int32_t dimensions[TakeFileLayout::HeaderPairs];
    // The cast truncates: a dimension of 172.9 is stored as 172, one of -3.7 as -3.
    for (int i = 0; i < TakeFileLayout::HeaderPairs; ++i)
        dimensions[i] = static_cast<int32_t>(model->bodyDimension(i));
    unsigned char header[TakeFileLayout::HeaderBytes];
    TakeFileLayout::encodeHeader(header, dimensions);
    // Written at once: a disk that is full refuses the take before it starts.
    file->pending.insert(file->pending.end(), header, header + sizeof header);
    // The header is not a PendingRecord, so writeOut does not advance keptBytes for it; setting it
    // here lets a later cut-back keep the header.
    if (writeOut(take->pathsByModel[model], *file))
        file->keptBytes = file->written;
}

void AnimationRecordToRaw::discardTake(TakeId id) {
    Take* take = findTake(id);
    if (!take)
        return;
    QVector<TakeFileFailure> failures;
    for (auto& [path, file] : take->filesByPath) {
        // Only files still open are closed and removed. A file that failed at open has no fd and
        // nothing on disk to remove, but it is still listed, with keptSeconds -1.
        if (file.fd >= 0) {
            ::close(file.fd);
            file.fd = -1;
            std::remove(path.c_str());
        }
        if (file.failed)
            failures.push_back({QString::fromStdString(path), file.reason, -1.0});
    }
    {
        QMutexLocker lock(&takesLock);
        // The take is erased under the lock, and the pointer from findTake is not used after this.
        takes.erase(id);
    }
    if (!failures.isEmpty())
        emit takeFilesFailed(failures);
}

bool AnimationRecordToRaw::onWriteBoneDataToFile(TakeId take, const ActorModel* model,
                                                 const KeyFrameData& record) {
    return writeRecords(take, model, &record, 1);
}

bool AnimationRecordToRaw::writeRecords(TakeId id, const ActorModel* model, const KeyFrameData* records,
                                        size_t count) {
    Take* take = findTake(id);
    TakeFile* file = take ? fileOf(*take, model) : nullptr;
    if (!file)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const KeyFrameData& record = records[i];
        if (record.name.empty())
            continue;
        if (record.name.size() > size_t(TakeFileLayout::MaxNameBytes)) {
            // No reader could read past it; the record is refused, the take goes on.
            qWarning() << "take record name too long, not written:" << record.name.size() << "bytes";
            continue;
        }
        const size_t at = file->pending.size();
        // The record is encoded in place at the end of pending, sized by recordBytes for its name.
        file->pending.resize(at + size_t(TakeFileLayout::recordBytes(record.name.size())));
        TakeFileLayout::encodeRecord(reinterpret_cast<unsigned char*>(file->pending.data() + at), record);
        // end is the absolute offset just past this record: with written at 4096, an empty buffer
        // and a 40-byte record, end is 4136.
        file->pendingRecords.push_back({file->written + int64_t(file->pending.size()), record.time});
        // This keeps the maximum over all actors of the take, so a record with an earlier time
        // never lowers the end time.
        if (!take->anyRecord || record.time > take->lastRecordTime)
            take->lastRecordTime = record.time;
        take->anyRecord = true;
        // A failed writeOut stops the run: the rest of this call's records are not buffered, and
        // those already buffered were dropped by fail.
        if (file->pending.size() >= BufferBytes && !writeOut(take->pathsByModel[model], *file))
            return false;
    }
    return true;
}

bool AnimationRecordToRaw::flush(Take& take, bool sync) {
    bool sound = true;
    for (auto& [path, file] : take.filesByPath) {
        // The conditions short-circuit: only a sound, open file is written, and it is synced only
        // when sync was asked for and the write succeeded. An fsync error fails the file.
        if (!file.failed && file.fd >= 0 && writeOut(path, file) && sync && disk.sync(file.fd) != 0)
            fail(path, file, errno);
        // A file that had failed before this call also makes the result false.
        sound = sound && !file.failed;
    }
    return sound;
}

bool AnimationRecordToRaw::flushTake(TakeId id) {
    Take* take = findTake(id);
    return take && flush(*take, false);
}

bool AnimationRecordToRaw::syncTake(TakeId id) {
    Take* take = findTake(id);
    return take && flush(*take, true);
}

bool AnimationRecordToRaw::finish(Take& take) {
    // Rounded to milliseconds; every sound file of the take carries the same end time.
    const double end = TakeFileLayout::endTimeOf(take.lastRecordTime);
    bool sound = true;
    std::vector<std::pair<QString, double>> announced;
    QVector<TakeFileFailure> failures;
    for (auto& [path, file] : take.filesByPath) {
        if (file.fd >= 0) {
            if (!file.failed) {
                unsigned char trailer[TakeFileLayout::TrailerBytes];
                TakeFileLayout::encodeTrailer(trailer, end);
                file.pending.insert(file.pending.end(), trailer, trailer + sizeof trailer);
                // The trailer goes out together with any records still pending, and the file is
                // synced only when all of them reached the system.
                if (writeOut(path, file) && disk.sync(file.fd) != 0)
                    fail(path, file, errno);
            }
            // Bytes beyond the last whole record reached the file. The trailer is never counted in
            // keptBytes, so a file whose sync fails loses its trailer as well: with keptBytes 4136
            // and written 4150, the file is cut back to 4136.
            if (file.failed && file.written != file.keptBytes) {
                // A record or trailer cut off by the failure goes: the file ends with whole records.
                if (::ftruncate(file.fd, file.keptBytes) != 0)
                    qWarning() << "take file" << QString::fromStdString(path)
                               << "could not be cut back:" << systemErrorText(errno);
                // The result of this sync is not checked; the file is already failed.
                disk.sync(file.fd);
            }
            if (::close(file.fd) != 0 && !file.failed) {
                fail(path, file, errno);
                // After a failed close the descriptor is gone, so the cut-back goes by path
                // instead.
                if (::truncate(path.c_str(), file.keptBytes) != 0)
                    qWarning() << "take file" << QString::fromStdString(path)
                               << "could not be cut back:" << systemErrorText(errno);
            }
            file.fd = -1;
            // anyKept is set only by whole records, not by the header, so a failed file holding
            // only its header is removed.
            if (file.failed && !file.anyKept)
                std::remove(path.c_str()); // nothing of the take reached it
        }
        sound = sound && !file.failed;
        // A sound file is announced with the take-wide end time, while a failed one that kept
        // records is announced with the end time of its own last kept record.
        if (!file.failed)
            announced.emplace_back(QString::fromStdString(path), end);
        else if (file.anyKept)
            announced.emplace_back(QString::fromStdString(path), TakeFileLayout::endTimeOf(file.keptEnd));
        if (file.failed)
            failures.push_back({QString::fromStdString(path), file.reason,
                                file.anyKept ? TakeFileLayout::endTimeOf(file.keptEnd) : -1.0});
    }
    // The signals go out only after every file of the take is closed and cut back.
    for (const auto& [path, seconds] : announced)
        emit sendAnimationName(path, seconds);
    if (!failures.isEmpty())
        emit takeFilesFailed(failures);
    // Emptying the maps makes a second finish of the same take do nothing.
    take.filesByPath.clear();
    take.pathsByModel.clear();
    return sound;
}

bool AnimationRecordToRaw::finishTakeFiles(TakeId id) {
    Take* take = findTake(id);
    if (!take)
        return false;
    // finish runs without takesLock, which is taken only to erase the entry.
    const bool sound = finish(*take);
    QMutexLocker lock(&takesLock);
    takes.erase(id);
    return sound;
}
