/*
 * Walks the whole graph and keeps the first animation manager it finds as a node's update
 * callback, then stops searching.
 */
#include "AnimationFinder.h"

AnimationFinder::AnimationFinder() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

void AnimationFinder::apply(osg::Node& node) {
    // Once a manager is held, every later node returns at once without descending.
    if (result.valid())
        return;
    if (auto* manager = dynamic_cast<osgAnimation::AnimationManagerBase*>(node.getUpdateCallback())) {
        result = manager;
        return;
    }
    traverse(node);
}
