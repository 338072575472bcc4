#include "LiveAnimationManager.h"

#include <cstdint>
#include <cstring>
#include <osg/NodeVisitor>

namespace {

// A target's two weights, which it keeps to itself.
struct Weights : osgAnimation::Target {
    static bool zero(const osgAnimation::Target& target) {
        const float w[2] = {target.*(&Weights::_weight), target.*(&Weights::_priorityWeight)};
        uint64_t bits = 0;
        std::memcpy(&bits, w, sizeof bits);
        return bits == 0;
    }
};

} // namespace

LiveAnimationManager::LiveAnimationManager() {
    noteTargets();
}

LiveAnimationManager::LiveAnimationManager(const osgAnimation::AnimationManagerBase& other)
    : osgAnimation::BasicAnimationManager(other, osg::CopyOp::SHALLOW_COPY) {
    // The base's constructor took the targets before this class existed.
    noteTargets();
}

void LiveAnimationManager::buildTargetReference() {
    osgAnimation::BasicAnimationManager::buildTargetReference();
    noteTargets();
}

void LiveAnimationManager::noteTargets() {
    targets.clear();
    for (const osg::ref_ptr<osgAnimation::Target>& target : _targets)
        targets.push_back(target.get());
}

void LiveAnimationManager::update(double time) {
    for (const auto& layer : _animationsPlaying)
        if (!layer.second.empty()) {
            osgAnimation::BasicAnimationManager::update(time);
            return;
        }
    // Nothing plays: BasicAnimationManager notes the time and resets every target, which leaves
    // both weights +0 (a target weighted since, by its channel's update outside this manager, is
    // reset here too).
    if (targets.size() != _targets.size())
        noteTargets();
    _lastUpdate = time;
    for (osgAnimation::Target* target : targets)
        if (!Weights::zero(*target))
            target->reset();
}

void LiveAnimationManager::updateAhead(const osg::FrameStamp& stamp) {
    update(stamp.getSimulationTime());
    aheadFrame = stamp.getFrameNumber();
    aheadPending = true;
}

void LiveAnimationManager::operator()(osg::Node* node, osg::NodeVisitor* nv) {
    if (aheadPending && nv && nv->getVisitorType() == osg::NodeVisitor::UPDATE_VISITOR &&
        nv->getFrameStamp() && nv->getFrameStamp()->getFrameNumber() == aheadFrame) {
        aheadPending = false;
        traverse(node, nv);
        return;
    }
    aheadPending = false;
    osgAnimation::BasicAnimationManager::operator()(node, nv);
}
