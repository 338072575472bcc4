#include "AnimationRecordManage.h"

#include <QMutexLocker>

AnimationRecordManage::AnimationRecordManage(QObject* parent) : QObject(parent) {}

AnimationRecordManage::~AnimationRecordManage() = default;

std::shared_ptr<KeyFrameRingBuffer> AnimationRecordManage::ringForModel(const ActorModel* model) const {
    QMutexLocker lock(&ringsLock);
    const auto it = rings.find(model);
    return it == rings.end() ? nullptr : it->second;
}

std::shared_ptr<KeyFrameRingBuffer> AnimationRecordManage::createRing(const ActorModel* model) {
    QMutexLocker lock(&ringsLock);
    std::shared_ptr<KeyFrameRingBuffer>& ring = rings[model];
    if (!ring)
        ring = std::make_shared<KeyFrameRingBuffer>();
    return ring;
}

void AnimationRecordManage::releaseRings() {
    // The rings go outside the lock; the last producer still holding one frees it.
    std::map<const ActorModel*, std::shared_ptr<KeyFrameRingBuffer>> released;
    {
        QMutexLocker lock(&ringsLock);
        released.swap(rings);
    }
}
