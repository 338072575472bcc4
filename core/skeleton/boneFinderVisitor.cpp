/*
 * Stores the first transform of the name met on each branch as a bone, or null if it is not one.
 * It does not descend below a match.
 */
#include "boneFinderVisitor.h"

#include <utility>

boneFinderVisitor::boneFinderVisitor(std::string name)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), name(std::move(name)) {}

void boneFinderVisitor::apply(osg::Transform& node) {
    if (node.getName() == name) {
        // A non-bone match sets null and still ends the descent on that branch.
        bone = dynamic_cast<osgAnimation::Bone*>(&node);
        return;
    }
    traverse(node);
}
