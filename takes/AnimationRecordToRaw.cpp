#include "AnimationRecordToRaw.h"

#include "ActorModel.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

void putInt32(char* at, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putDouble(char* at, double value) {
    uint64_t v;
    std::memcpy(&v, &value, sizeof v);
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The actor's name as part of a file name: never a folder separator or a way out of the folder.
std::string fileNamePart(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    if (out.empty() || out == "." || out == "..")
        out = "_" + out;
    return out;
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

AnimationRecordToRaw::AnimationRecordToRaw(QObject* parent) : QObject(parent) {}

AnimationRecordToRaw::~AnimationRecordToRaw() {
    // A take that was never finished is still the user's work: it is closed with its trailer.
    QMutexLocker lock(&takesLock);
    for (auto& [id, take] : takes)
        finish(take);
    takes.clear();
}

AnimationRecordToRaw::TakeId AnimationRecordToRaw::beginTake() {
    QMutexLocker lock(&takesLock);
    const TakeId id = ++lastBegun;
    takes[id].openedAt = clock();
    return id;
}

AnimationRecordToRaw::Take* AnimationRecordToRaw::findTake(TakeId id) {
    QMutexLocker lock(&takesLock);
    const auto it = takes.find(id);
    return it == takes.end() ? nullptr : &it->second;
}

AnimationRecordToRaw::TakeFile* AnimationRecordToRaw::fileOf(Take& take, const ActorModel* model) {
    const auto path = take.pathsByModel.find(model);
    if (path == take.pathsByModel.end())
        return nullptr;
    const auto file = take.filesByPath.find(path->second);
    if (file == take.filesByPath.end() || !file->second.file || file->second.failed)
        return nullptr;
    return &file->second;
}

void AnimationRecordToRaw::fail(const std::string& path, TakeFile& file, const QString& reason) {
    if (file.failed)
        return;
    file.failed = true;
    file.reason = reason;
    qWarning() << "take file" << QString::fromStdString(path) << "failed:" << reason;
    emit takeFileFailed(QString::fromStdString(path), reason);
}

bool AnimationRecordToRaw::openTakeFile(ActorModel* model) {
    Take* take = model ? findTake(lastBegun) : nullptr;
    if (!take)
        return false;
    const QString stamp = take->openedAt.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const std::string base = dir.toStdString() + stamp.toStdString() + "_" + fileNamePart(model->name());
    if (!QDir().mkpath(folder)) {
        const std::string path = base + ".RAW";
        take->pathsByModel[model] = path;
        TakeFile& entry = take->filesByPath[path];
        fail(path, entry, tr("cannot create the folder %1").arg(folder));
        return false;
    }
    // Never replace an existing take: a later take of the same second gets the next free name.
    std::string path;
    FILE* file = nullptr;
    int error = 0;
    for (int n = 1; n < 1000 && !file; ++n) {
        path = base + (n > 1 ? "_" + std::to_string(n) : std::string()) + ".RAW";
        file = std::fopen(path.c_str(), "wb+x");
        error = errno;
        if (!file && error != EEXIST)
            break;
    }
    take->pathsByModel[model] = path;
    TakeFile& entry = take->filesByPath[path];
    if (!file) {
        errno = error;
        fail(path, entry, systemError());
        return false;
    }
    entry.file = file;
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
    onWriteBoneLengthData(model);
    return !entry.failed;
}

void AnimationRecordToRaw::onWriteBoneLengthData(ActorModel* model) {
    Take* take = model ? findTake(lastBegun) : nullptr;
    TakeFile* file = take ? fileOf(*take, model) : nullptr;
    if (!file)
        return;
    char header[HeaderBytes];
    for (int i = 0; i < 11; ++i) {
        putInt32(header + 8 * i, i);
        // Truncated toward zero, as the format has it.
        putInt32(header + 8 * i + 4, static_cast<int32_t>(model->bodyDimension(i)));
    }
    if (std::fwrite(header, 1, sizeof header, file->file) != sizeof header)
        fail(take->pathsByModel[model], *file, systemError());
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
        if (record.name.size() > size_t(MaxNameBytes)) {
            // No reader could read past it; the record is refused, the take goes on.
            qWarning() << "take record name too long, not written:" << record.name.size() << "bytes";
            continue;
        }
        const int32_t n = static_cast<int32_t>(record.name.size()) + 1;
        recordBytes.resize(size_t(48 + n));
        char* at = recordBytes.data();
        putInt32(at, n);
        std::memcpy(at + 4, record.name.data(), record.name.size());
        at[4 + n - 1] = 0;
        putDouble(at + 4 + n, record.time);
        putInt32(at + 12 + n, record.type);
        for (int v = 0; v < 4; ++v)
            putDouble(at + 16 + n + 8 * v, record.values[v]);
        if (std::fwrite(at, 1, recordBytes.size(), file->file) != recordBytes.size()) {
            fail(take->pathsByModel[model], *file, systemError());
            return false;
        }
        if (!take->anyRecord || record.time > take->lastRecordTime)
            take->lastRecordTime = record.time;
        take->anyRecord = true;
    }
    return true;
}

void AnimationRecordToRaw::flushTake(TakeId id) {
    Take* take = findTake(id);
    if (!take)
        return;
    for (auto& [path, file] : take->filesByPath)
        if (file.file && !file.failed && std::fflush(file.file) != 0)
            fail(path, file, systemError());
}

bool AnimationRecordToRaw::finish(Take& take) {
    // Rounded to milliseconds; every file of the take carries the same end time.
    const double end = std::trunc(take.lastRecordTime * 1000.0 + 0.5) / 1000.0;
    bool sound = true;
    std::vector<std::pair<QString, bool>> finished;
    for (auto& [path, file] : take.filesByPath) {
        if (file.file) {
            char trailer[TrailerBytes];
            putDouble(trailer, end);
            if (!file.failed && std::fwrite(trailer, 1, sizeof trailer, file.file) != sizeof trailer)
                fail(path, file, systemError());
            if (!file.failed && std::fflush(file.file) != 0)
                fail(path, file, systemError());
            if (std::fclose(file.file) != 0)
                fail(path, file, systemError());
            file.file = nullptr;
        }
        sound = sound && !file.failed;
        finished.emplace_back(QString::fromStdString(path), !file.failed);
    }
    for (const auto& [path, ok] : finished)
        if (ok)
            emit sendAnimationName(path, end);
    take.filesByPath.clear();
    take.pathsByModel.clear();
    return sound;
}

bool AnimationRecordToRaw::finishTakeFiles(TakeId id) {
    Take* take = findTake(id);
    if (!take)
        return false;
    const bool sound = finish(*take);
    QMutexLocker lock(&takesLock);
    takes.erase(id);
    return sound;
}
