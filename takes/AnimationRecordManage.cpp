#include "AnimationRecordManage.h"

#include "ActorModel.h"
#include "ActorModelCallback.h"
#include "AnimationReplay.h"
#include "FootTrackRecorder.h"
#include "GlobalObjectManage.h"
#include "ModelConnection.h"
#include "SharedDefs.h"
#include "TimeLineDock.h"
#include "frameDataBuffer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// A producer holds a ring only for one update's pushes; waiting longer means something is stuck.
constexpr std::chrono::seconds LongestProducerHold(2);

} // namespace

namespace {

// The time line's record button shows whether a take runs. A widget changes only in the GUI
// thread, so from any other thread the change is posted there.
void showTakeOnRecordButton(bool on) {
    TimeLineDock* dock = GlobalObjectManage::instance()->timeLineDock;
    if (!dock)
        return;
    dock->setRecordChecked(on);
}

} // namespace

namespace {

// What stands in the way of a take and what the user can do about it, without the frame of the
// sentence it is told in.
QString reasonText(AnimationRecordManage::NotStarted why) {
    switch (why) {
    case AnimationRecordManage::NotStarted::FilesRefused:
        return QString();
    case AnimationRecordManage::NotStarted::ReplayMode:
        return QString::fromUtf8("回放模式下不能录制，请切换到实时模式");
    case AnimationRecordManage::NotStarted::NotDriven:
        return QString::fromUtf8("人物尚未校准，请先选中人物并校准");
    case AnimationRecordManage::NotStarted::NoActor:
        break;
    }
    return QString::fromUtf8("没有连接的动捕服，请插入 USB 接收器并打开节点电源");
}

} // namespace

QString AnimationRecordManage::notStartedText(NotStarted why) {
    const QString reason = reasonText(why);
    return reason.isEmpty() ? reason : QString::fromUtf8("未开始录制：") + reason;
}

QString AnimationRecordManage::cannotRecordTip(NotStarted why) {
    const QString reason = reasonText(why);
    return reason.isEmpty() ? reason : QString::fromUtf8("录制不可用：") + reason;
}

QString AnimationRecordManage::suitStoppedText(const QStringList& actors) {
    return QString::fromUtf8("录制继续：%1 的动捕服已停止发送数据，请检查 USB 接收器和节点电源")
        .arg(actors.join(QString::fromUtf8("、")));
}

QString AnimationRecordManage::suitBackText() {
    return QString::fromUtf8("录制中：动捕服已恢复发送数据");
}

AnimationRecordManage::AnimationRecordManage(QObject* parent)
    : QObject(parent), rawWriter(new AnimationRecordToRaw) {
    GlobalObjectManage::instance()->recordToRaw = rawWriter;
    // Queued even when emitted in the recording thread: a take never ends inside a drain pass.
    connect(this, &AnimationRecordManage::onStartRAWRecordSignal, this,
            &AnimationRecordManage::onStartRecordData, Qt::QueuedConnection);
    connect(this, &AnimationRecordManage::onEndRAWRecordSignal, this,
            &AnimationRecordManage::onEndRecordRAWData, Qt::QueuedConnection);
}

AnimationRecordManage::~AnimationRecordManage() {
    // Shut-down: the recording thread has stopped, so its unfinished work is done here; the take
    // is ended and kept.
    endRecording();
    std::deque<std::shared_ptr<Take>> open;
    {
        QMutexLocker lock(&takesLock);
        open.swap(takes);
    }
    for (const std::shared_ptr<Take>& take : open) {
        if (!take->drained)
            drainTake(*take);
        rawWriter->finishTakeFiles(take->files);
    }
    GlobalObjectManage* registry = GlobalObjectManage::instance();
    if (registry->recordToRaw == rawWriter)
        registry->recordToRaw = nullptr;
    delete rawWriter;
}

const QVector<QWeakPointer<ModelConnection>>& AnimationRecordManage::connections() const {
    static const QVector<QWeakPointer<ModelConnection>> none;
    return liveBindings ? liveBindings->liveBindings() : none;
}

std::shared_ptr<KeyFrameRingBuffer> AnimationRecordManage::ringForModel(const ActorModel* model) const {
    QMutexLocker lock(&ringsLock);
    const auto it = rings.find(model);
    return it == rings.end() ? nullptr : it->second;
}

bool AnimationRecordManage::receivesFrames(uint package) const {
    return receiversOpen != 0 && frameHub && frameHub->receiving(package);
}

std::optional<AnimationRecordManage::NotStarted> AnimationRecordManage::whyNoTake() const {
    bool sending = false; // a live actor's suit sends, though its frames are kept away
    for (const QWeakPointer<ModelConnection>& weak : connections()) {
        const QSharedPointer<ModelConnection> connection = weak.toStrongRef();
        if (!connection || !connection->model())
            continue;
        int state;
        {
            QMutexLocker lock(&connection->connectionMutex);
            state = connection->state;
        }
        if (!receivesFrames(connection->dataPackageNumber))
            continue;
        if (state != ModelConnection::FramesIgnored)
            return std::nullopt;
        sending = true;
    }
    // Replay mode first: it holds every live actor's frames, calibrated or not.
    const AnimationReplay* replay = GlobalObjectManage::instance()->animationReplay;
    if (replay && !replay->isLiveMode())
        return NotStarted::ReplayMode;
    return sending ? NotStarted::NotDriven : NotStarted::NoActor;
}

QStringList AnimationRecordManage::silentRecordedActors() const {
    std::shared_ptr<Take> take;
    {
        QMutexLocker lock(&takesLock);
        take = currentTake;
    }
    QStringList silent;
    if (take)
        for (const RecordedActor& actor : take->actors)
            if (!receivesFrames(actor.package))
                silent << actor.name;
    return silent;
}

void AnimationRecordManage::beginRecording() {
    if (recording.load())
        return;
    // A take of actors whose suits all stopped sending would hold nothing but a frozen pose.
    if (const std::optional<NotStarted> why = whyNoTake()) {
        notStarted = *why;
        showTakeOnRecordButton(false);
        return;
    }
    bool filesRefused = false;
    struct Recorded {
        osg::ref_ptr<ActorModel> model;
        uint package;
    };
    auto take = std::make_shared<Take>();
    take->files = rawWriter->beginTake();
    std::vector<Recorded> live;
    for (const QWeakPointer<ModelConnection>& weak : connections()) {
        const QSharedPointer<ModelConnection> connection = weak.toStrongRef();
        if (!connection)
            continue;
        int state;
        {
            QMutexLocker lock(&connection->connectionMutex);
            state = connection->state;
        }
        osg::ref_ptr<ActorModel> model = connection->model();
        if (!model)
            continue;
        if (state == ModelConnection::FramesIgnored)
            continue;
        // A take is every live actor or none: one actor whose file cannot be written stops all.
        // The others are still tried, so that every file that fails is named. An actor whose suit
        // went quiet is recorded too, as it is when its suit stops during the take.
        if (rawWriter->openTakeFile(model.get()))
            live.push_back({model, connection->dataPackageNumber});
        else
            filesRefused = true;
    }
    if (live.empty() || filesRefused) {
        notStarted = filesRefused ? NotStarted::FilesRefused : NotStarted::NoActor;
        // Nothing to record: the button must not claim a take. Files opened hold only a header.
        rawWriter->discardTake(take->files);
        showTakeOnRecordButton(false);
        return;
    }
    for (const Recorded& recorded : live) {
        const osg::ref_ptr<ActorModel>& model = recorded.model;
        // The ring exists before the producers start, so the take's first records have a place.
        auto ring = std::make_shared<KeyFrameRingBuffer>();
        {
            QMutexLocker lock(&ringsLock);
            rings[model.get()] = ring;
        }
        take->actors.push_back(
            RecordedActor{model.get(), ring, {}, recorded.package, QString::fromStdString(model->name())});
        if (ActorModelCallback* callback = model->callbackObject())
            callback->recording = 1;
        if (FootTrackRecorder* tracks = model->footTrackRecorder())
            tracks->recording = 1;
    }
    {
        QMutexLocker lock(&takesLock);
        takes.push_back(take);
        currentTake = take;
    }
    recording = true;
    showTakeOnRecordButton(true);
    emit onStartRAWRecordSignal();
}

QString AnimationRecordManage::notStartedMessage() const {
    // A file that could not be written is told in its own dialog.
    return notStartedText(notStarted);
}

void AnimationRecordManage::endRecording() {
    std::shared_ptr<Take> take;
    {
        QMutexLocker lock(&takesLock);
        if (!recording.load() || !currentTake)
            return;
        take.swap(currentTake);
    }
    setProducersRecording(false);
    {
        // A producer that looked its ring up before this keeps it; the drain waits for it.
        QMutexLocker lock(&ringsLock);
        for (const RecordedActor& actor : take->actors) {
            const auto it = rings.find(actor.model);
            if (it != rings.end() && it->second == actor.ring)
                rings.erase(it);
        }
    }
    recording = false;
    take->ended = true;
    showTakeOnRecordButton(false);
    emit onEndRAWRecordSignal();
}

void AnimationRecordManage::setProducersRecording(bool on) {
    for (const QWeakPointer<ModelConnection>& weak : connections()) {
        const QSharedPointer<ModelConnection> connection = weak.toStrongRef();
        const osg::ref_ptr<ActorModel> model = connection ? connection->model() : nullptr;
        if (!model)
            continue;
        if (ActorModelCallback* callback = model->callbackObject())
            callback->recording = on ? 1 : 0;
        if (FootTrackRecorder* tracks = model->footTrackRecorder())
            tracks->recording = on ? 1 : 0;
    }
}

void AnimationRecordManage::onStartRecordData() {
    std::shared_ptr<Take> take;
    {
        QMutexLocker lock(&takesLock);
        for (const std::shared_ptr<Take>& t : takes) {
            if (!t->drainStarted) {
                take = t;
                break;
            }
        }
    }
    if (!take)
        return;
    drainingTake = take;
    drainTake(*take);
    drainingTake.reset();
}

void AnimationRecordManage::onReadAnimationData() {
    if (drainingTake)
        drainPass(*drainingTake);
}

// Recording thread (or the GUI thread at shut-down, once the recording thread has stopped).
void AnimationRecordManage::drainTake(Take& take) {
    take.drainStarted = true;
    auto lastFlush = clock();
    auto lastSync = lastFlush;
    while (!take.ended.load()) {
        // Only a pass that found nothing at all waits, and only briefly.
        if (drainPass(take) == 0)
            QThread::msleep(1);
        const auto now = clock();
        bool sound = true;
        if (now - lastSync >= SyncInterval) {
            sound = rawWriter->syncTake(take.files);
            lastSync = lastFlush = now;
        } else if (now - lastFlush >= FlushInterval) {
            sound = rawWriter->flushTake(take.files);
            lastFlush = now;
        }
        if (!sound)
            endFromRecordingThread(take);
    }
    if (!take.endedHere)
        drainTail(take);
    // The take's end syncs its files when they are finished.
    rawWriter->flushTake(take.files);
    for (const RecordedActor& actor : take.actors) {
        take.stats.highWaterMark = std::max(take.stats.highWaterMark, actor.ring->highWaterMark());
        take.stats.refused += actor.ring->droppedRecords();
    }
    take.drained = true;
}

void AnimationRecordManage::drainTail(Take& take) {
    const auto deadline = std::chrono::steady_clock::now() + LongestProducerHold;
    for (const RecordedActor& actor : take.actors) {
        // The ring has left the table, so its count only falls: at 1 only this take holds it.
        while (actor.ring.use_count() > 1) {
            if (std::chrono::steady_clock::now() > deadline) {
                qWarning() << "take ring still held by a producer; its last records may be missing";
                break;
            }
            QThread::yieldCurrentThread();
        }
    }
    while (!take.endedHere && drainPass(take, true) > 0) {
    }
    drainPass(take, true); // records still waiting for the time base
}

int64_t AnimationRecordManage::drainPass(Take& take, bool final) {
    int64_t found = 0;
    for (RecordedActor& actor : take.actors)
        found += actor.ring->popBatch(actor.batch, DrainBatch);
    bool waiting = false;
    for (const RecordedActor& actor : take.actors)
        waiting = waiting || !actor.batch.empty();
    if (!waiting)
        return found;
    if (take.firstRecordPending) {
        // One time base for all actors: the earliest record of the take, which becomes time 0. The
        // per-frame update's rows set it; foot-contact rows, which carry the time of a key frame
        // ahead of the actor's clock, can arrive first and would start the take too late.
        double base = std::numeric_limits<double>::infinity();
        bool updateRow = false;
        for (const RecordedActor& actor : take.actors) {
            for (const KeyFrameData& record : actor.batch) {
                base = std::min(base, record.time);
                updateRow = updateRow || record.type != KeyFrameData::ContactColour;
            }
        }
        if (!updateRow && !final)
            return found;
        take.timeBase = base;
        take.firstRecordPending = false;
    }
    for (RecordedActor& actor : take.actors) {
        size_t kept = 0;
        for (KeyFrameData& record : actor.batch) {
            const double t = record.time - take.timeBase;
            if (!(t <= TakeLimit)) {
                // Past the limit (or not a time at all): the take ends here, the record is dropped.
                take.limitReached = true;
                continue;
            }
            // Another actor's frame from before the time base, arriving after it was set: it was
            // taken before this take began, and a take file has no time before its start.
            if (t < 0.0)
                continue;
            record.time = t;
            if (t - take.lastReportedTime >= 1.0) {
                take.lastReportedTime = t;
                emit onRecordTime(static_cast<int>(t));
            }
            if (kept != size_t(&record - actor.batch.data()))
                actor.batch[kept] = std::move(record);
            ++kept;
        }
        // Every recorded actor has a file, so a refusal is a file that failed.
        if (rawWriter->writeRecords(take.files, actor.model, actor.batch.data(), kept))
            take.stats.records += int64_t(kept);
        else
            take.writeFailed = true;
        actor.batch.clear();
    }
    if (take.limitReached || take.writeFailed)
        endFromRecordingThread(take);
    return found;
}

// Recording thread: the take ends where the drain stands, as a stop request ends it.
void AnimationRecordManage::endFromRecordingThread(Take& take) {
    take.endedHere = true;
    if (!take.ended.load()) {
        take.ended = true;
        // The end belongs to the GUI thread, which owns the actors' flags and the time line; the
        // take it ends is this one, even if the user has ended it meanwhile.
        QPointer<AnimationRecordManage> self(this);
        std::weak_ptr<Take> ending;
        {
            QMutexLocker lock(&takesLock);
            for (const std::shared_ptr<Take>& t : takes)
                if (t.get() == &take)
                    ending = t;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, ending] {
                const std::shared_ptr<Take> t = ending.lock();
                if (!self || !t)
                    return;
                bool current;
                {
                    QMutexLocker lock(&self->takesLock);
                    current = self->currentTake == t;
                }
                if (current)
                    self->endRecording();
            },
            Qt::QueuedConnection);
    }
}

void AnimationRecordManage::onEndRecordRAWData() {
    for (;;) {
        std::shared_ptr<Take> take;
        {
            QMutexLocker lock(&takesLock);
            if (takes.empty() || !takes.front()->drained)
                return;
            take = takes.front();
            takes.pop_front();
            // Final once drained; in place before anyone hears of the take's files.
            finishedStats = take->stats;
        }
        rawWriter->finishTakeFiles(take->files);
    }
}

AnimationRecordManage::DrainStats AnimationRecordManage::lastDrainStats() const {
    QMutexLocker lock(&takesLock);
    return finishedStats;
}
