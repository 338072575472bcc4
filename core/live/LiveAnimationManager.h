#pragma once
// The animation manager of a live actor: what osgAnimation's BasicAnimationManager does, for twenty
// actors at 100 Hz. A live actor plays no animation (its channels are sampled by its own update),
// so each update of its manager only notes the time and sets every target's weights back to zero,
// walking a tree of targets node by node. This one keeps its targets in a flat list as well, taken
// again whenever the manager takes its set of targets again, and then touches only the targets
// whose weights are not zero already. While any animation plays it updates as BasicAnimationManager.
//
// It declares no class name of its own: it is written, read and cloned as a BasicAnimationManager.

#include <osg/FrameStamp>
#include <osgAnimation/BasicAnimationManager>
#include <vector>

class LiveAnimationManager : public osgAnimation::BasicAnimationManager {
public:
    LiveAnimationManager();
    // A shallow copy of another manager's animations, as BasicAnimationManager's copy takes them.
    explicit LiveAnimationManager(const osgAnimation::AnimationManagerBase& other);

    void buildTargetReference() override;
    void update(double time) override;
    // The update of the frame's traversal, unless updateAhead ran it for that frame already; then
    // only the nested callbacks.
    void operator()(osg::Node* node, osg::NodeVisitor* nv) override;

    // The live update's parallel step, on the thread that poses the actor ahead of the frame's
    // traversal: what the traversal's update does (a manager that must link first is left to the
    // traversal: see needToLink).
    void updateAhead(const osg::FrameStamp& stamp);
    // GUI thread: an update ahead that the traversal did not meet is forgotten.
    void dropAhead() { aheadPending = false; }

protected:
    ~LiveAnimationManager() override = default;

private:
    void noteTargets();
    std::vector<osgAnimation::Target*> targets; // the set's targets, which it holds
    bool aheadPending = false;
    unsigned aheadFrame = 0;
};
