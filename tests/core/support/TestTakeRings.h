#pragma once
// The record manager's role as the motion core sees it, for the core's own tests: one ring per
// actor, created and released by the test in place of the recording thread.

#include "KeyFrameRingBuffer.h"
#include "MotionCoreLinks.h"

#include <QMutex>
#include <QMutexLocker>
#include <map>
#include <memory>

class TestTakeRings : public TakeRingSource {
public:
    TestTakeRings() { MotionCoreLinks::instance().takeRings = this; }
    ~TestTakeRings() override { MotionCoreLinks::instance().takeRings = nullptr; }

    std::shared_ptr<KeyFrameRingBuffer> ringForModel(const ActorModel* model) const override {
        QMutexLocker lock(&mutex);
        const auto it = rings.find(model);
        return it == rings.end() ? nullptr : it->second;
    }
    std::shared_ptr<KeyFrameRingBuffer> createRing(const ActorModel* model) {
        QMutexLocker lock(&mutex);
        return rings[model] = std::make_shared<KeyFrameRingBuffer>();
    }
    void releaseRings() {
        QMutexLocker lock(&mutex);
        rings.clear();
    }

private:
    mutable QMutex mutex;
    std::map<const ActorModel*, std::shared_ptr<KeyFrameRingBuffer>> rings;
};
