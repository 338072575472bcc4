#pragma once
// A replay actor as the take replay leaves it, for the export tests: the test character with an
// animation "newAnimation" of a root translation "MCTranslate" on "Hips" and one "MCQuaternion"
// rotation channel per other bone of the shared table, keyed at 100 Hz with a motion that turns
// every bone and moves the root.

#include "ActorModel.h"
#include "BoneVisitors.h"
#include "SharedDefs.h"
#include "TestCharacter.h"

#include <cmath>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Bone>
#include <osgAnimation/Channel>
#include <osgUtil/UpdateVisitor>
#include <string>

namespace ReplayModel {

inline osg::Quat boneTurn(size_t bone, double t) {
    const double angle = 0.6 * std::sin(1.3 * t + double(bone));
    const osg::Vec3d axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    osg::Vec3d axis = axes[bone % 3] + axes[(bone + 1) % 3] * 0.3;
    axis.normalize();
    return osg::Quat(angle, axis);
}

inline osg::Vec3 rootOffset(double t) {
    return osg::Vec3(float(0.3 * std::sin(t)), float(0.2 * t), float(0.05 * std::cos(2 * t)));
}

struct Options {
    double duration = 3.0;
    std::string missingBone; // renamed in the character, as if the model lacked it
};

inline osg::ref_ptr<ActorModel> build(const Options& options = Options()) {
    osg::ref_ptr<osg::MatrixTransform> node = TestCharacter::build();
    if (!options.missingBone.empty()) {
        struct Rename : osg::NodeVisitor {
            std::string name;
            Rename(std::string n) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), name(std::move(n)) {}
            void apply(osg::Transform& t) override {
                if (t.getName() == name)
                    t.setName(name + "Gone");
                traverse(t);
            }
        } rename(options.missingBone);
        node->accept(rename);
    }
    osg::ref_ptr<ActorModel> model = new ActorModel(node.get());
    model->initSkeletonSpace();
    osg::Group* root = model->modelRoot();
    osg::ref_ptr<osgAnimation::BasicAnimationManager> manager = new osgAnimation::BasicAnimationManager;
    root->setUpdateCallback(manager.get());
    osg::ref_ptr<osgAnimation::Animation> animation = new osgAnimation::Animation;
    animation->setName("newAnimation");
    getBoneTranslateVisitor translate;
    root->accept(translate);
    auto* hips = new osgAnimation::Vec3LinearChannel;
    hips->setName("MCTranslate");
    hips->setTargetName("Hips");
    auto* hipsKeys = hips->getOrCreateSampler()->getOrCreateKeyframeContainer();
    animation->addChannel(hips);
    std::vector<osgAnimation::QuatKeyframeContainer*> keys(BoneNames.size(), nullptr);
    for (size_t i = 1; i < BoneNames.size(); ++i) {
        getBoneStackVisitor stack(BoneNames[i]);
        root->accept(stack);
        auto* channel = new osgAnimation::QuatSphericalLinearChannel;
        channel->setName("MCQuaternion");
        channel->setTargetName(BoneNames[i]);
        keys[i] = channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
        animation->addChannel(channel);
    }
    const int count = int(std::lround(options.duration * 100));
    for (int k = 0; k <= count; ++k) {
        const double t = k / 100.0;
        hipsKeys->push_back(osgAnimation::Vec3Keyframe(t, rootOffset(t)));
        for (size_t i = 1; i < BoneNames.size(); ++i)
            keys[i]->push_back(osgAnimation::QuatKeyframe(t, boneTurn(i, t)));
    }
    manager->registerAnimation(animation.get());
    // The manager links the channels to the bones' elements in its first update.
    osgUtil::UpdateVisitor update;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    update.setFrameStamp(stamp.get());
    root->accept(update);
    return model;
}

// Skeleton-space position of every bone of a scene after its channels were set at t: one update
// traversal moves the bones.
inline std::map<std::string, osg::Vec3d> bonePositions(osg::Node* root, double frameTime) {
    osgUtil::UpdateVisitor update;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    stamp->setSimulationTime(frameTime);
    update.setFrameStamp(stamp.get());
    root->accept(update);
    struct Collect : osg::NodeVisitor {
        std::map<std::string, osg::Vec3d> positions;
        Collect() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Transform& t) override {
            if (auto* bone = dynamic_cast<osgAnimation::Bone*>(&t))
                positions[bone->getName()] = bone->getMatrixInSkeletonSpace().getTrans();
            traverse(t);
        }
    } collect;
    root->accept(collect);
    return collect.positions;
}

// Sets every channel of every animation of the manager found under root at t.
inline void setChannels(osgAnimation::BasicAnimationManager* manager, double t) {
    for (const auto& animation : manager->getAnimationList())
        for (const auto& channel : animation->getChannels()) {
            if (channel->getTarget())
                channel->getTarget()->reset();
            channel->update(t, 1.0f, 0);
        }
}

} // namespace ReplayModel
