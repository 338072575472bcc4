#pragma once
// Finds the first animation manager installed as a node's update callback (the manager itself).

#include <osg/NodeVisitor>
#include <osg/ref_ptr>
#include <osgAnimation/AnimationManagerBase>

class AnimationFinder : public osg::NodeVisitor {
public:
    AnimationFinder();
    void apply(osg::Node& node) override;

    osg::ref_ptr<osgAnimation::AnimationManagerBase> result;
};
