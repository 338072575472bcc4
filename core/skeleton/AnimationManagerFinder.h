#pragma once
// Finds the first animation manager installed as a node's update callback and keeps a shallow
// copy of it as a BasicAnimationManager (a LiveAnimationManager), so an actor can take over the
// model's animations.

#include <osg/NodeVisitor>
#include <osg/ref_ptr>
#include <osgAnimation/BasicAnimationManager>

class AnimationManagerFinder : public osg::NodeVisitor {
public:
    AnimationManagerFinder();
    void apply(osg::Node& node) override;

    osg::ref_ptr<osgAnimation::BasicAnimationManager> result;
};
