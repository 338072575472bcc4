#pragma once
// Records a take of every live actor at once. beginRecording and endRecording run in the GUI
// thread: they open the take files, give each recorded actor a take ring and switch the actor's
// producers on or off. The recording thread, inside onStartRecordData, drains the rings of the
// take into the take files and, once the take has ended, its tail; onEndRecordRAWData then closes
// the files with their common end time. A take lasts at most TakeLimit seconds, and ends for every
// actor at once, as a stop request ends it, when one of its files cannot be written.
//
// Each take is its own object with its own rings and files, so a take that is still being
// finished in the recording thread never mixes with the one the user has just started.

#include "AnimationRecordToRaw.h"
#include "KeyFrameRingBuffer.h"
#include "LiveBindingsLink.h"
#include "MotionCoreLinks.h"
#include "RegistryEntries.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <QWeakPointer>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ActorModel;
class ModelConnection;
class frameDataBuffer;

class AnimationRecordManage : public QObject, public TakeRingSource {
    Q_OBJECT
public:
    static constexpr double TakeLimit = 600.0;
    // Records taken from one ring at a time: bounds a pass while keeping the lock short.
    static constexpr int DrainBatch = 4096;
    // How often a take's files are handed to the system while it is recorded: a crash of the
    // program loses at most this much of the take.
    static constexpr std::chrono::milliseconds FlushInterval{250};
    // How often they are synced to the disk: a power cut loses at most this much.
    static constexpr std::chrono::milliseconds SyncInterval{2000};

    // Creates the take writer and enters it in the registry as recordToRaw.
    explicit AnimationRecordManage(QObject* parent = nullptr);
    // Any take still open is ended and kept. The recording thread must have left the drain loop
    // (its thread stopped), and no producer may look rings up any more.
    ~AnimationRecordManage() override;

    // The live actors, as the actor list keeps them; set before the first take (GUI thread).
    const LiveBindingsLink* liveBindings = nullptr;
    // The frame hub, whose newest frames say which suits are sending; without it none is.
    const frameDataBuffer* frameHub = nullptr;
    // Receivers open, as the device library last counted them (GUI thread); -1 until it has, and
    // then only the frames tell. None open: no suit sends, whatever frames came just before.
    int receiversOpen = -1;

    // GUI thread.
    void beginRecording();
    void endRecording();
    bool isRecording() const { return recording.load(); }
    // Why no take starts, each told with what the user can do about it.
    enum class NotStarted {
        FilesRefused, // a take file could not be written: the writer's takeFilesFailed says so
        ReplayMode,   // replay mode keeps the live actors' frames away
        NotDriven,    // live actors, none calibrated yet
        NoActor,      // no suit connected
    };
    static QString notStartedText(NotStarted why);
    // The same reason as a grey record button's tip.
    static QString cannotRecordTip(NotStarted why);
    // GUI thread. Why a take asked for now would not start, or nothing when it would: it starts
    // when at least one actor it would record (every live actor driven or calibrating) receives
    // frames. A file that cannot be made is found only by trying.
    std::optional<NotStarted> whyNoTake() const;
    // GUI thread. The names of the running take's actors whose suit has stopped sending; empty
    // without a take.
    QStringList silentRecordedActors() const;
    // What the status bar says while a take records actors whose suit stopped sending, and once
    // they all send again.
    static QString suitStoppedText(const QStringList& actors);
    static QString suitBackText();
    // What the user is told when a take was asked for and no suit was connected.
    static QString noLiveActorMessage() { return notStartedText(NotStarted::NoActor); }
    // Why the last beginRecording started no take, for the status bar: empty when a take file
    // could not be written (the writer's takeFilesFailed says so).
    QString notStartedMessage() const;

    // Any thread: the ring of the actor's current take, or null when the actor is not recorded.
    // Never creates an entry.
    std::shared_ptr<KeyFrameRingBuffer> ringForModel(const ActorModel* model) const override;

    AnimationRecordToRaw* rawWriter = nullptr;
    // The recording thread's clock for flushing and syncing; tests move their own.
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };

    // Drain figures of the last take drained, for tests and benchmarks (recording thread writes
    // them before the take's end is announced).
    struct DrainStats {
        int64_t records = 0;
        int32_t highWaterMark = 0; // the most records that waited in one ring
        int64_t refused = 0;       // records a full ring refused
    };
    DrainStats lastDrainStats() const;

signals:
    void onEndRAWRecordSignal();
    void onStartRAWRecordSignal();
    void onRecordTime(int seconds);

public slots:
    void onReadAnimationData();
    void onStartRecordData();
    void onEndRecordRAWData();

private:
    struct RecordedActor {
        const ActorModel* model; // a key only: never dereferenced outside the GUI thread
        std::shared_ptr<KeyFrameRingBuffer> ring;
        std::vector<KeyFrameData> batch;
        uint package = 0; // its suit, and its name for the status bar (GUI thread)
        QString name;
    };
    struct Take {
        AnimationRecordToRaw::TakeId files = 0;
        std::vector<RecordedActor> actors;
        std::atomic<bool> ended{false};
        bool drainStarted = false; // recording thread
        bool drained = false;      // recording thread: the tail is written too
        bool limitReached = false;
        bool writeFailed = false; // a file of the take could not be written
        bool endedHere = false;   // recording thread: the limit or a failure ended the take
        bool firstRecordPending = true;
        double timeBase = 0.0;
        double lastReportedTime = 0.0;
        DrainStats stats;
    };

    // One pass over the take's rings; returns the number of records taken out. Until the take's
    // time base is known, records wait in the actors' batches; `final` settles it with what there is.
    int64_t drainPass(Take& take, bool final = false);
    // After the take ended: waits until no producer still holds one of its rings, then drains
    // them empty.
    void drainTail(Take& take);
    void drainTake(Take& take);
    void endFromRecordingThread(Take& take);
    void setProducersRecording(bool on);

    // The live actors' bindings; empty without the actor list. GUI thread.
    const QVector<QWeakPointer<ModelConnection>>& connections() const;
    // Whether the suit of that package sends frames now. GUI thread.
    bool receivesFrames(uint package) const;
    std::atomic<bool> recording{false};
    NotStarted notStarted = NotStarted::NoActor; // GUI thread: why the last begin started no take

    mutable QMutex ringsLock;
    std::map<const ActorModel*, std::shared_ptr<KeyFrameRingBuffer>> rings;

    // Takes begun and not yet finished, oldest first; currentTake is the one being recorded.
    mutable QMutex takesLock;
    std::deque<std::shared_ptr<Take>> takes;
    std::shared_ptr<Take> currentTake;
    std::shared_ptr<Take> drainingTake; // recording thread
    DrainStats finishedStats;
};

// The registry's entry of this class.
template <> struct RegistryEntryType<RecordManageEntry> { using type = AnimationRecordManage; };
