#pragma once
// The take recorder's table of take rings, one per recorded actor. The live producers (the
// per-frame update in the GUI thread, the foot-track recorders in the receiver threads) look their
// actor's ring up here while the recording thread creates the rings when a take starts and frees
// them when it ends; one lock covers the lookups and the changes.
//
// A ring is shared: a producer that looked it up just before the take ended keeps it alive for its
// last pushes, so a ring is freed only when no push can reach it any more.

#include "KeyFrameRingBuffer.h"
#include "MotionCoreLinks.h"

#include <QMutex>
#include <QObject>
#include <map>
#include <memory>

class ActorModel;

class AnimationRecordManage : public QObject, public TakeRingSource {
    Q_OBJECT
public:
    explicit AnimationRecordManage(QObject* parent = nullptr);
    ~AnimationRecordManage() override;

    // Any thread: the ring of the actor's current take, or null when the actor is not recorded.
    // Never creates an entry.
    std::shared_ptr<KeyFrameRingBuffer> ringForModel(const ActorModel* model) const override;

    // Recording thread, at the start of a take: a fresh ring for the actor (kept when it has one).
    std::shared_ptr<KeyFrameRingBuffer> createRing(const ActorModel* model);
    // Recording thread, at the end of a take, after the producers' recording flags are cleared
    // and the last pass has drained the rings.
    void releaseRings();

private:
    mutable QMutex ringsLock;
    std::map<const ActorModel*, std::shared_ptr<KeyFrameRingBuffer>> rings;
};
