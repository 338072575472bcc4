#pragma once
// Finders of the nodes of a loaded model: its skeleton, a node or bone by name, and its animation
// managers and animations.

#include <osg/NodeVisitor>
#include <osg/Transform>
#include <osg/ref_ptr>
#include <osgAnimation/AnimationManagerBase>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Bone>
#include <osgAnimation/Skeleton>
#include <string>

// Finds the skeleton of a character model; the one met last in depth-first order wins.
class FindSkeletonVisitor : public osg::NodeVisitor {
public:
    explicit FindSkeletonVisitor(osg::ref_ptr<osgAnimation::Skeleton>* result);
    void apply(osg::Transform& node) override;

private:
    osg::ref_ptr<osgAnimation::Skeleton>* result;
};

// Finds the transform of a name (the one visited last when several carry it).
class FinderNodeVister : public osg::NodeVisitor {
public:
    explicit FinderNodeVister(std::string name);
    void apply(osg::Transform& node) override;

    osg::Node* node = nullptr;

private:
    std::string name;
};

// Finds the transform of a name and keeps it when it is a bone (null otherwise). Stops at the
// match, so a bone below a same-named transform is not found; a later match elsewhere wins.
class boneFinderVisitor : public osg::NodeVisitor {
public:
    explicit boneFinderVisitor(std::string name);
    void apply(osg::Transform& node) override;

    osgAnimation::Bone* bone = nullptr;

private:
    std::string name;
};

// Finds the first animation manager installed as a node's update callback (the manager itself).
class AnimationFinder : public osg::NodeVisitor {
public:
    AnimationFinder();
    void apply(osg::Node& node) override;

    osg::ref_ptr<osgAnimation::AnimationManagerBase> result;
};

// Finds the first animation manager installed as a node's update callback and keeps a shallow
// copy of it as a BasicAnimationManager (a LiveAnimationManager), so an actor can take over the
// model's animations.
class AnimationManagerFinder : public osg::NodeVisitor {
public:
    AnimationManagerFinder();
    void apply(osg::Node& node) override;

    osg::ref_ptr<osgAnimation::BasicAnimationManager> result;
};
