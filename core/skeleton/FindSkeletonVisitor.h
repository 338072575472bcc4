#pragma once
// Finds the skeleton of a character model; the one met last in depth-first order wins.

#include <osg/NodeVisitor>
#include <osg/Transform>
#include <osg/ref_ptr>
#include <osgAnimation/Skeleton>

class FindSkeletonVisitor : public osg::NodeVisitor {
public:
    explicit FindSkeletonVisitor(osg::ref_ptr<osgAnimation::Skeleton>* result);
    void apply(osg::Transform& node) override;

private:
    osg::ref_ptr<osgAnimation::Skeleton>* result;
};
