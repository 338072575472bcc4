// A live actor's animation manager against osgAnimation's BasicAnimationManager: the same scripted
// sequence (idle updates, targets weighted outside the manager as a take's evaluation weights them,
// animations played and stopped, an animation registered with targets of its own) must leave every
// target with the same weights and values, and an animation played later the same start time.
#include "LiveAnimationManager.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <osgAnimation/Animation>
#include <osgAnimation/Channel>
#include <string>
#include <vector>

namespace {

// Both weights of a target, bit for bit, and its value.
struct Seen : osgAnimation::QuatTarget {
    static std::string of(const osgAnimation::QuatTarget& target) {
        const float w[2] = {target.*(&Seen::_weight), target.*(&Seen::_priorityWeight)};
        const osg::Quat q = target.getValue();
        std::string bytes(reinterpret_cast<const char*>(w), sizeof w);
        bytes.append(reinterpret_cast<const char*>(q._v), sizeof q._v);
        return bytes;
    }
};

osg::ref_ptr<osgAnimation::Animation> makeAnimation(int channels, double phase) {
    osg::ref_ptr<osgAnimation::Animation> animation = new osgAnimation::Animation;
    animation->setPlayMode(osgAnimation::Animation::LOOP);
    for (int c = 0; c < channels; ++c) {
        osg::ref_ptr<osgAnimation::QuatSphericalLinearChannel> channel =
            new osgAnimation::QuatSphericalLinearChannel;
        channel->setName("quaternion");
        channel->setTargetName("bone" + std::to_string(c));
        auto* keys = channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
        for (int k = 0; k < 4; ++k)
            keys->push_back(
                osgAnimation::QuatKeyframe(0.5 * k, osg::Quat(0.3 * k + phase + c, osg::Vec3d(0, 0, 1))));
        animation->addChannel(channel.get());
    }
    animation->computeDuration();
    return animation;
}

struct ScriptedManager {
    osg::ref_ptr<osgAnimation::BasicAnimationManager> manager;
    std::vector<osg::ref_ptr<osgAnimation::Animation>> animations;

    explicit ScriptedManager(osgAnimation::BasicAnimationManager* m) : manager(m) {
        animations.push_back(makeAnimation(3, 0.0));
        manager->registerAnimation(animations.back().get());
    }
    std::vector<osgAnimation::QuatTarget*> targets() const {
        std::vector<osgAnimation::QuatTarget*> out;
        for (const auto& animation : animations)
            for (const auto& channel : animation->getChannels())
                out.push_back(dynamic_cast<osgAnimation::QuatTarget*>(channel->getTarget()));
        return out;
    }
    // What one step of the script does to this manager, then what its targets hold.
    std::vector<std::string> step(int s) {
        const double t = 0.1 * s;
        switch (s) {
        case 3: // a take's evaluation weights the targets outside the manager
        case 13:
            for (const auto& animation : animations)
                for (const auto& channel : animation->getChannels())
                    channel->update(t, 1.0f, 0);
            break;
        case 4: // the live update sets them with no weight
            for (osgAnimation::QuatTarget* target : targets())
                target->update(0.0f, osg::Quat(0.2, osg::Vec3d(1, 0, 0)), 0);
            break;
        case 5: // a weight of minus zero
            targets().front()->update(-0.0f, osg::Quat(), 0);
            break;
        case 6:
            manager->playAnimation(animations.front().get(), 1, 0.5f);
            break;
        case 9:
            manager->stopAnimation(animations.front().get());
            break;
        case 11:
            animations.push_back(makeAnimation(2, 1.0));
            manager->registerAnimation(animations.back().get());
            break;
        case 15:
            manager->playAnimation(animations.back().get());
            break;
        case 17:
            manager->stopAll();
            break;
        default:
            break;
        }
        manager->update(t);
        std::vector<std::string> seen;
        for (osgAnimation::QuatTarget* target : targets())
            seen.push_back(Seen::of(*target));
        seen.push_back(std::to_string(animations.back()->getStartTime()));
        return seen;
    }
};

} // namespace

TEST(LiveAnimationManager, LeavesTargetsAsBasicAnimationManagerDoes) {
    ScriptedManager live(new LiveAnimationManager);
    ScriptedManager basic(new osgAnimation::BasicAnimationManager);
    bool weighted = false;
    for (int s = 0; s < 20; ++s) {
        SCOPED_TRACE("step " + std::to_string(s));
        const std::vector<std::string> a = live.step(s);
        const std::vector<std::string> b = basic.step(s);
        EXPECT_EQ(a, b);
        // Just after the manager's update, only a played animation leaves weights.
        for (osgAnimation::QuatTarget* target : live.targets())
            weighted = weighted || Seen::of(*target).compare(0, 8, std::string(8, '\0')) != 0;
    }
    // The script reached the playing path too.
    EXPECT_TRUE(weighted);
}

// A copy of a model's manager takes its animations and their targets, and keeps its class name.
TEST(LiveAnimationManager, CopiesAnotherManager) {
    osg::ref_ptr<osgAnimation::BasicAnimationManager> model = new osgAnimation::BasicAnimationManager;
    osg::ref_ptr<osgAnimation::Animation> take = makeAnimation(2, 0.0);
    model->registerAnimation(take.get());
    osg::ref_ptr<LiveAnimationManager> copy = new LiveAnimationManager(*model);
    ASSERT_EQ(copy->getAnimationList().size(), 1u);
    EXPECT_STREQ(copy->className(), "BasicAnimationManager");
    // Its targets weighted outside the manager are reset by its next update.
    for (const auto& channel : copy->getAnimationList().front()->getChannels())
        channel->update(0.1, 1.0f, 0);
    copy->update(0.2);
    for (const auto& channel : copy->getAnimationList().front()->getChannels())
        EXPECT_EQ(channel->getTarget()->getWeight(), 0.0f);
}
