#pragma once
// The animation manager of a live actor: what osgAnimation's BasicAnimationManager does, for twenty
// actors at 100 Hz. A live actor plays no animation (its channels are sampled by its own update),
// so each update of its manager only notes the time and sets every target's weights back to zero,
// walking a tree of targets node by node. This one keeps its targets in a flat list as well, taken
// again whenever the manager takes its set of targets again, and then touches only the targets
// whose weights are not zero already. While any animation plays it updates as BasicAnimationManager.
//
// It declares no class name of its own: it is written, read and cloned as a BasicAnimationManager.

#include <osgAnimation/BasicAnimationManager>
#include <vector>

class LiveAnimationManager : public osgAnimation::BasicAnimationManager {
public:
    LiveAnimationManager();
    // A shallow copy of another manager's animations, as BasicAnimationManager's copy takes them.
    explicit LiveAnimationManager(const osgAnimation::AnimationManagerBase& other);

    void buildTargetReference() override;
    void update(double time) override;

protected:
    ~LiveAnimationManager() override = default;

private:
    void noteTargets();
    std::vector<osgAnimation::Target*> targets; // the set's targets, which it holds
};
