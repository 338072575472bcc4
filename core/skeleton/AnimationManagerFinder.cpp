/*
 * Searches like AnimationFinder, but the first manager found is handed to a new
 * LiveAnimationManager, so the result is a BasicAnimationManager whatever kind the model carried.
 */
#include "AnimationManagerFinder.h"

#include "LiveAnimationManager.h"

AnimationManagerFinder::AnimationManagerFinder() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

void AnimationManagerFinder::apply(osg::Node& node) {
    if (result.valid())
        return;
    if (auto* manager = dynamic_cast<osgAnimation::AnimationManagerBase*>(node.getUpdateCallback())) {
        // Returning here leaves this node's subtree unvisited; the check above stops all remaining
        // nodes.
        result = new LiveAnimationManager(*manager);
        return;
    }
    traverse(node);
}
