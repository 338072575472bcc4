/*
 * Holds the finder visitors for a loaded model. They look for the skeleton, a transform or bone by
 * name, or the first animation manager (raw or wrapped). Each keeps its result in a member or
 * through a caller's pointer. They differ in whether they stop at a match and whether a later
 * match replaces an earlier one.
 */
#include "SkeletonFinders.h"

#include "LiveAnimationManager.h"

#include <utility>

FindSkeletonVisitor::FindSkeletonVisitor(osg::ref_ptr<osgAnimation::Skeleton>* result)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), result(result) {}

void FindSkeletonVisitor::apply(osg::Transform& node) {
    if (auto* skeleton = dynamic_cast<osgAnimation::Skeleton*>(&node))
        *result = skeleton;
    traverse(node);
}

FinderNodeVister::FinderNodeVister(std::string name)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), name(std::move(name)) {}

void FinderNodeVister::apply(osg::Transform& transform) {
    if (transform.getName() == name) {
        // The match's subtree is skipped, but sibling branches are still searched.
        node = &transform;
        return;
    }
    traverse(transform);
}

boneFinderVisitor::boneFinderVisitor(std::string name)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), name(std::move(name)) {}

void boneFinderVisitor::apply(osg::Transform& node) {
    if (node.getName() == name) {
        // A matching transform that is not a bone resets bone to null, even if an earlier match
        // was a bone.
        bone = dynamic_cast<osgAnimation::Bone*>(&node);
        return;
    }
    traverse(node);
}

AnimationFinder::AnimationFinder() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

void AnimationFinder::apply(osg::Node& node) {
    // The first manager found ends the search for all remaining nodes.
    if (result.valid())
        return;
    if (auto* manager = dynamic_cast<osgAnimation::AnimationManagerBase*>(node.getUpdateCallback())) {
        result = manager;
        return;
    }
    traverse(node);
}

AnimationManagerFinder::AnimationManagerFinder() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

void AnimationManagerFinder::apply(osg::Node& node) {
    if (result.valid())
        return;
    if (auto* manager = dynamic_cast<osgAnimation::AnimationManagerBase*>(node.getUpdateCallback())) {
        // The original manager stays on its node; only the wrapper built from it is kept.
        result = new LiveAnimationManager(*manager);
        return;
    }
    traverse(node);
}
