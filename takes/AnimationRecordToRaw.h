#pragma once
// Writes the take files: one ".RAW" file per recorded actor in the take folder, laid out as
// TakeFileLayout has it: a header of the actor's body dimensions, the records back to back and,
// when the take is finished, a trailer with the take's end time.
//
// Takes are kept apart: a take's files are opened under its own id, and a take that is still
// being finished in the recording thread never sees the files of the next one. Records are
// buffered here and handed to the system when the buffer fills or the recorder flushes; a sync
// makes them durable. A file whose write, sync or close fails is cut back to its last whole
// record, so what reached it stays readable, and is still announced as a take when it holds any
// record.

#include "KeyFrameData.h"
#include "RegistryEntries.h"
#include "SharedDefs.h"

#include <QDateTime>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ActorModel;

// A take file that could not be made, written, synced or closed.
struct TakeFileFailure {
    QString path;
    QString reason;     // why, as the user is told (the common system failures in Chinese)
    double keptSeconds; // the length of the take kept in the file; negative when nothing was kept
};
Q_DECLARE_METATYPE(TakeFileFailure)
Q_DECLARE_METATYPE(QVector<TakeFileFailure>)

class AnimationRecordToRaw : public QObject {
    Q_OBJECT
public:
    using TakeId = quint64;

    // Records gathered before they are handed to the system.
    static constexpr size_t BufferBytes = 1 << 16;

    // The system calls under the take files, as write(2) and fsync(2) (-1 and errno on failure).
    // Tests put a disk here that fills up, fails or counts.
    struct Disk {
        std::function<long(int fd, const char* bytes, size_t count)> write;
        std::function<int(int fd)> sync;
    };

    explicit AnimationRecordToRaw(QObject* parent = nullptr);
    // Finishes every take still open: its files are kept with their trailer, never deleted.
    ~AnimationRecordToRaw() override;

    // GUI thread: a new take; the files opened next belong to it.
    TakeId beginTake();
    // GUI thread: opens the actor's file in the take begun last and writes its header. False when
    // the folder or the file cannot be made or the header cannot be written (reported through
    // takeFileFailed).
    bool openTakeFile(ActorModel* model);
    // Writes the 11 header pairs to the actor's open file in the take begun last.
    void onWriteBoneLengthData(ActorModel* model);
    // GUI thread: a take that never started: its files, which hold no record, are closed and
    // removed; its failures are reported by takeFilesFailed.
    void discardTake(TakeId take);

    // Recording thread, once the take's files are open: appends one record (an empty name is
    // dropped) and keeps the take's end time. False when the actor has no sound file.
    bool onWriteBoneDataToFile(TakeId take, const ActorModel* model, const KeyFrameData& record);
    // Same for a run of records of one actor.
    bool writeRecords(TakeId take, const ActorModel* model, const KeyFrameData* records, size_t count);
    // Hands what was buffered to the system, so that a crash of the program loses nothing before
    // this point. False when a file of the take has failed.
    bool flushTake(TakeId take);
    // Flushes and syncs every sound file of the take, so that a power cut loses nothing before
    // this point. False when a file of the take has failed.
    bool syncTake(TakeId take);
    // Writes the trailer to every sound file of the take, syncs and closes them, cuts every failed
    // file back to its last whole record, announces each file that holds the take by
    // sendAnimationName, reports the failures by takeFilesFailed and forgets the take. True when
    // every file was sound.
    bool finishTakeFiles(TakeId take);

    // Folder of the take files, relative to the working folder; tests set their own.
    QString folder = QString::fromStdString(TakeFolder);
    // The local time that names a take's files; tests set their own.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // Set before the first take; read in the GUI and the recording thread.
    Disk disk;

signals:
    void sendAnimationName(QString path, double seconds);
    // A take file failed; emitted where it happened (GUI or recording thread).
    void takeFileFailed(QString path, QString reason);
    // Once per take that had failed files, when it is finished or discarded: all of them.
    void takeFilesFailed(QVector<TakeFileFailure> failures);

private:
    struct PendingRecord {
        int64_t end; // offset in the file just past the record
        double time;
    };
    struct TakeFile {
        int fd = -1;
        bool failed = false;
        QString reason;
        std::vector<char> pending;                 // bytes not yet handed to the system
        std::vector<PendingRecord> pendingRecords; // the whole records among them
        int64_t written = 0;                       // bytes the system has taken
        int64_t keptBytes = 0;                     // end of the header or last whole record written
        double keptEnd = 0.0;                      // latest time of the records written
        bool anyKept = false;
    };
    struct Take {
        QDateTime openedAt;
        std::map<const ActorModel*, std::string> pathsByModel;
        std::map<std::string, TakeFile> filesByPath;
        double lastRecordTime = 0.0; // latest record time written in this take
        bool anyRecord = false;
    };

    Take* findTake(TakeId id);
    TakeFile* fileOf(Take& take, const ActorModel* model);
    void fail(const std::string& path, TakeFile& file, int error);
    // reason is what the user is told, logged what the log keeps (the system's own words).
    void fail(const std::string& path, TakeFile& file, const QString& reason, const QString& logged);
    // Hands the file's pending bytes to the system; false (and the file failed) when it refuses.
    bool writeOut(const std::string& path, TakeFile& file);
    bool flush(Take& take, bool sync);
    bool finish(Take& take);

    // The table changes in the GUI thread (a take begins) and the recording thread (a take is
    // finished); each take's contents belong to one thread at a time.
    QMutex takesLock;
    std::map<TakeId, Take> takes;
    TakeId lastBegun = 0;
};

// The registry's entry of this class.
template <> struct RegistryEntryType<RecordToRawEntry> { using type = AnimationRecordToRaw; };
