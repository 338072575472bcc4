#pragma once
// Writes the take files: one ".RAW" file per recorded actor under "./ExportAnimation/", an
// 88-byte header of the actor's body dimensions, the records back to back and, when the take is
// finished, an 8-byte trailer with the take's end time. Little-endian throughout.
//
// Takes are kept apart: a take's files are opened under its own id, and a take that is still
// being finished in the recording thread never sees the files of the next one. A file is flushed
// while it is written, so a crash leaves it readable up to its last flush; a failed folder, open,
// write or close is reported and its file is never announced as a finished take.

#include "KeyFrameData.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ActorModel;

class AnimationRecordToRaw : public QObject {
    Q_OBJECT
public:
    using TakeId = quint64;

    static constexpr int HeaderBytes = 88;
    static constexpr int TrailerBytes = 8;
    // Longest name a reader accepts (the length field counts the name and its zero byte).
    static constexpr int MaxNameBytes = 48;

    explicit AnimationRecordToRaw(QObject* parent = nullptr);
    // Finishes every take still open: its files are kept with their trailer, never deleted.
    ~AnimationRecordToRaw() override;

    // GUI thread: a new take; the files opened next belong to it.
    TakeId beginTake();
    // GUI thread: opens the actor's file in the take begun last and writes its header. False when
    // the folder or the file cannot be made (reported through takeFileFailed).
    bool openTakeFile(ActorModel* model);
    // Writes the 11 header pairs to the actor's open file in the take begun last.
    void onWriteBoneLengthData(ActorModel* model);

    // Recording thread, once the take's files are open: appends one record (an empty name is
    // dropped) and keeps the take's end time. False when the actor has no sound file.
    bool onWriteBoneDataToFile(TakeId take, const ActorModel* model, const KeyFrameData& record);
    // Same for a run of records of one actor.
    bool writeRecords(TakeId take, const ActorModel* model, const KeyFrameData* records, size_t count);
    // Hands what was written to the system, so that a crash loses nothing before this point.
    void flushTake(TakeId take);
    // Writes the trailer to every file of the take, closes them, announces each sound file by
    // sendAnimationName and forgets the take. True when every file was sound.
    bool finishTakeFiles(TakeId take);

    // Folder of the take files, relative to the working folder.
    QString folder = QStringLiteral("./ExportAnimation/");
    // The local time that names a take's files; tests set their own.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

signals:
    void sendAnimationName(QString path, double seconds);
    // A take file that could not be made, written or closed; it is not announced as a take.
    void takeFileFailed(QString path, QString reason);

private:
    struct TakeFile {
        FILE* file = nullptr;
        bool failed = false;
        QString reason;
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
    void fail(const std::string& path, TakeFile& file, const QString& reason);
    bool finish(Take& take);

    // The table changes in the GUI thread (a take begins) and the recording thread (a take is
    // finished); each take's contents belong to one thread at a time.
    QMutex takesLock;
    std::map<TakeId, Take> takes;
    TakeId lastBegun = 0;
    std::vector<char> recordBytes; // recording thread: one record at a time
};
