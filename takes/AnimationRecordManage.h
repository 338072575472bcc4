#pragma once
// The take recorder's table of take rings, one per recorded actor. The live producers (the
// per-frame update in the GUI thread, the foot-track recorders in the receiver threads) look their
// actor's ring up here while the recording thread creates the rings when a take starts and frees
// them when it ends; one lock covers the lookups and the changes.

#include "KeyFrameRingBuffer.h"

#include <QMutex>
#include <QObject>
#include <map>
#include <memory>

class ActorModel;

class AnimationRecordManage : public QObject {
    Q_OBJECT
public:
    explicit AnimationRecordManage(QObject* parent = nullptr);
    ~AnimationRecordManage() override;

    // Any thread: the ring of the actor's current take, or null when the actor is not recorded.
    // Never creates an entry.
    KeyFrameRingBuffer* ringForModel(const ActorModel* model) const;

    // Recording thread, at the start of a take: a fresh ring for the actor (kept when it has one).
    KeyFrameRingBuffer* createRing(const ActorModel* model);
    // Recording thread, at the end of a take, after the producers' recording flags are cleared
    // and the last pass has drained the rings.
    void releaseRings();

private:
    mutable QMutex ringsLock;
    std::map<const ActorModel*, std::unique_ptr<KeyFrameRingBuffer>> rings;
};
