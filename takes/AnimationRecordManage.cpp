#include "AnimationRecordManage.h"

#include <QMutexLocker>

AnimationRecordManage::AnimationRecordManage(QObject* parent) : QObject(parent) {}

AnimationRecordManage::~AnimationRecordManage() = default;

KeyFrameRingBuffer* AnimationRecordManage::ringForModel(const ActorModel* model) const {
    QMutexLocker lock(&ringsLock);
    const auto it = rings.find(model);
    return it == rings.end() ? nullptr : it->second.get();
}

KeyFrameRingBuffer* AnimationRecordManage::createRing(const ActorModel* model) {
    QMutexLocker lock(&ringsLock);
    std::unique_ptr<KeyFrameRingBuffer>& ring = rings[model];
    if (!ring)
        ring = std::make_unique<KeyFrameRingBuffer>();
    return ring.get();
}

void AnimationRecordManage::releaseRings() {
    std::map<const ActorModel*, std::unique_ptr<KeyFrameRingBuffer>> released;
    {
        QMutexLocker lock(&ringsLock);
        released.swap(rings);
    }
}
