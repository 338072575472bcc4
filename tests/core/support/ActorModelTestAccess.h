#pragma once
// Test access to the internals of ActorModel that its companions (the per-frame update, the
// foot-track recorder) read as friends: the lock, the live channels, the key-frame tables and the
// clock. Tests sample the channels the way the per-frame update does: under the actor's mutex.

#include "ActorModel.h"

#include <QMutexLocker>
#include <vector>

class ActorModelTestAccess {
public:
    using Keyframes = ActorModel::QuatKeyframes;

    static QMutex& mutex(ActorModel& a) { return a.mutex; }
    static const std::vector<osgAnimation::Channel*>& liveChannels(ActorModel& a) { return a.liveChannels; }
    static Keyframes* keyframes(ActorModel& a, unsigned sensorType) {
        const auto it = a.keyframeTables.find(sensorType);
        return it == a.keyframeTables.end() ? nullptr : it->second;
    }
    // A copy of a node channel's key frames, taken under the actor's lock.
    static std::vector<osgAnimation::TemplateKeyframe<osg::Quat>> keyframeCopy(ActorModel& a,
                                                                               unsigned sensorType) {
        QMutexLocker lock(&a.mutex);
        Keyframes* keys = keyframes(a, sensorType);
        if (!keys)
            return {};
        return std::vector<osgAnimation::TemplateKeyframe<osg::Quat>>(keys->begin(), keys->end());
    }
    static double clockSeconds(ActorModel& a) { return a.clock.time_s(); }
    static osg::Timer& clock(ActorModel& a) { return a.clock; }
    // Moves the actor's time origin back, so its time reads that much later.
    static void advanceClock(ActorModel& a, double seconds) {
        const osg::Timer_t shift = osg::Timer_t(seconds / a.clock.getSecondsPerTick());
        a.clock.setStartTick(a.clock.getStartTick() - shift);
    }
    static osgAnimation::BasicAnimationManager* manager(ActorModel& a) { return a.animationManager.get(); }
    static osgAnimation::Animation* liveAnimation(ActorModel& a) { return a.liveAnimation.get(); }
    static const std::map<std::string, osg::Quat>& skeletonSpaceRotations(ActorModel& a) {
        return a.skeletonSpaceRotations;
    }
    static const std::map<std::string, osg::Quat>* currentRotations(ActorModel& a) {
        return &a.currentRotations;
    }
    static std::map<std::string, osgAnimation::Bone*>& boundBones(ActorModel& a) { return a.boundBones; }
    static void setBodyDimension(ActorModel& a, int i, double centimetres) {
        a.bodyDimensions[i] = centimetres;
    }
};
