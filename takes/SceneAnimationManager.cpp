#include "SceneAnimationManager.h"

#include "ActorModel.h"
#include "GlobalObjectManage.h"
#include "MassCenterModel.h"
#include "MotionCoreLinks.h"
#include "TimeLineDock.h"
#include "boneTransVisitor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <osg/AutoTransform>
#include <osg/MatrixTransform>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Skeleton>

namespace {

// Rounding slack of the accumulated time when it is counted in frames.
constexpr double FrameSlack = 1e-9;

TimeLineReading readTimeLineDock() {
    TimeLineReading r;
    const TimeLineDock* dock = GlobalObjectManage::instance()->timeLineDock;
    if (!dock)
        return r;
    r.speed = dock->currentSpeed();
    r.fps = dock->currentFps();
    r.rangeStart = dock->playRangeStart();
    r.rangeEnd = dock->playRangeEnd();
    r.loop = dock->loopChecked();
    return r;
}

bool usableSpeed(double v) {
    return std::isfinite(v) && v > 0;
}

// A rate below one frame per second is no whole frame: the time line cannot convert with it.
bool usableRate(double v) {
    return std::isfinite(v) && v >= 1.0;
}

std::string gravityMarkerName(const osg::Node* skeleton) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%-xgravity", unsigned(reinterpret_cast<uintptr_t>(skeleton)));
    return buffer;
}

} // namespace

AnimationFinder::AnimationFinder() : osg::NodeVisitor(osg::NodeVisitor::TRAVERSE_ALL_CHILDREN) {}

void AnimationFinder::apply(osg::Node& node) {
    if (result)
        return;
    if (auto* manager = dynamic_cast<osgAnimation::AnimationManagerBase*>(node.getUpdateCallback())) {
        result = manager;
        return;
    }
    traverse(node);
}

SceneAnimationManager::SceneAnimationManager() : QObject(nullptr), readTimeLine(readTimeLineDock) {}

SceneAnimationManager::~SceneAnimationManager() = default;

void SceneAnimationManager::update(double x) {
    SceneAnimation::update(x);
    if (!playing)
        return;
    const TimeLineReading r = readTimeLine ? readTimeLine() : TimeLineReading();
    // Without a usable frame rate or speed there are no range ends and no frames: the clock holds,
    // and the time that passes meanwhile is not played later.
    if (!usableRate(r.fps) || !usableSpeed(r.speed)) {
        lastUpdateTime = x;
        pendingFrameTime = 0;
        return;
    }
    const double start = float(r.rangeStart / float(r.fps));
    const double end = float(r.rangeEnd / float(r.fps));
    const double d = x - lastUpdateTime;

    switch (playMode) {
    case Forward:
    case Backward:
        // Every update plays the time since the last one, however short: at the 10 ms render
        // cadence nothing is dropped.
        if (d <= 0) {
            lastUpdateTime = x;
            return;
        }
        if (playMode == Forward) {
            forwardTime += r.speed * d;
            checkForward(start, end, r.loop);
        } else {
            backwardTime -= r.speed * d;
            checkBackward(start, end, r.loop);
        }
        break;
    case ForwardFrames:
    case BackwardFrames: {
        if (d <= 0) {
            lastUpdateTime = x;
            return;
        }
        // The elapsed take time is counted in whole frames, rounded to the nearest; what the
        // rounding left over (or took ahead) stays for the next update.
        pendingFrameTime += r.speed * d;
        lastUpdateTime = x;
        if (pendingFrameTime * r.fps < 1.0 - FrameSlack)
            return;
        const int n = int(pendingFrameTime * r.fps + 0.5);
        pendingFrameTime -= n / r.fps;
        if (playMode == ForwardFrames) {
            forwardTime += n / r.fps;
            checkForward(start, end, r.loop);
        } else {
            backwardTime -= n / r.fps;
            checkBackward(start, end, r.loop);
        }
        break;
    }
    default:
        break;
    }
    lastUpdateTime = x;
}

void SceneAnimationManager::checkForward(double start, double end, bool loop) {
    if (forwardTime >= end) {
        if (loop) {
            forwardTime = start;
        } else {
            forwardTime = end;
            playing = false;
        }
    }
    playAnimationAtTime(forwardTime);
    emit currentUpdateTime(forwardTime);
}

void SceneAnimationManager::checkBackward(double start, double end, bool loop) {
    if (backwardTime <= start) {
        if (loop) {
            backwardTime = end;
        } else {
            backwardTime = start;
            playing = false;
        }
    }
    playAnimationAtTime(backwardTime);
    emit currentUpdateTime(backwardTime);
}

void SceneAnimationManager::setPlayData(double a, double b) {
    forwardTime = a;
    backwardTime = b;
    lastUpdateTime = _lastUpdate;
    pendingFrameTime = 0;
    playing = true;
}

void SceneAnimationManager::setPlayModel(int mode) {
    playMode = mode;
}

void SceneAnimationManager::stopPlayAnimation() {
    playing = false;
    for (ActorModel* model : replayModels) {
        if (!model || !model->modelRoot())
            continue;
        AnimationFinder finder;
        model->modelRoot()->accept(finder);
        auto* manager = dynamic_cast<osgAnimation::BasicAnimationManager*>(finder.result.get());
        if (!manager)
            continue;
        for (const osg::ref_ptr<osgAnimation::Animation>& animation : manager->getAnimationList())
            manager->stopAnimation(animation.get());
    }
}

void SceneAnimationManager::setAnimationAtTime(double t) {
    evaluateModels(t);
}

void SceneAnimationManager::playAnimationAtTime(double t) {
    evaluateModels(t);
}

void SceneAnimationManager::evaluateModels(double t) {
    for (ActorModel* model : replayModels) {
        if (!model)
            continue;
        if (osg::Group* root = model->modelRoot()) {
            AnimationFinder finder;
            root->accept(finder);
            if (finder.result) {
                for (const osg::ref_ptr<osgAnimation::Animation>& animation :
                     finder.result->getAnimationList()) {
                    for (const osg::ref_ptr<osgAnimation::Channel>& channel : animation->getChannels()) {
                        // A fresh target takes the sampled value whole; the model's own manager
                        // may not have reset it since the last evaluation.
                        if (osgAnimation::Target* target = channel->getTarget())
                            target->reset();
                        channel->update(t, 1.0f, 0);
                    }
                }
            }
        }
        placeGravityMarker(model);
    }
}

void SceneAnimationManager::removeReplayModel(ActorModel* model) {
    const bool wasPlaying = playing;
    stopPlayAnimation();
    if (!model)
        return;
    const auto it = std::find(replayModels.begin(), replayModels.end(), model);
    if (it != replayModels.end())
        replayModels.erase(it);
    if (!replayModels.empty() && wasPlaying)
        playing = true;
}

void SceneAnimationManager::placeGravityMarker(ActorModel* model) {
    ActorSceneOutputs* scene = MotionCoreLinks::instance().scene;
    const osg::ref_ptr<osg::Group> group = scene ? scene->gravityGroup() : nullptr;
    if (!group || !model)
        return;
    const osg::ref_ptr<osgAnimation::Skeleton> skeleton = model->rootTransform();
    if (!skeleton)
        return;
    const osg::Vec3f s(skeleton->getMatrix().getTrans());
    const std::string name = gravityMarkerName(skeleton.get());
    for (unsigned i = 0; i < group->getNumChildren(); ++i) {
        auto* marker = dynamic_cast<osg::MatrixTransform*>(group->getChild(i));
        if (!marker || marker->getNumChildren() == 0 || marker->getName() != name)
            continue;
        std::map<std::string, osg::Vec3f> positions;
        boneTransVisitor visitor(&positions);
        if (model->modelRoot())
            model->modelRoot()->accept(visitor);
        float joints[MassCenterModel::JointCount * 3] = {};
        for (int j = 0; j < MassCenterModel::JointCount; ++j) {
            const auto found = positions.find(MassCenterModel::JointNames[j]);
            if (found == positions.end())
                continue;
            joints[3 * j] = found->second.x();
            joints[3 * j + 1] = found->second.y();
            joints[3 * j + 2] = found->second.z();
        }
        float c[3];
        MassCenterModel().computeCenter(joints, c);
        const osg::Vec3f p = osg::Vec3f(c[0], c[1], c[2]) + s;
        for (unsigned k = 0; k < marker->getNumChildren(); ++k) {
            auto* at = dynamic_cast<osg::AutoTransform*>(marker->getChild(k));
            if (!at)
                continue;
            if (at->getName() == "gravity")
                at->setPosition(p);
            else if (at->getName() == "gravityPt")
                at->setPosition(osg::Vec3f(p.x(), p.y(), 0.0f));
        }
    }
}
