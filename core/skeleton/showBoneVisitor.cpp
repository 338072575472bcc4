/*
 * Sets the node mask of every non-bone child of each bone from the show flag through
 * SkeletonVisitorSupport::maskFor, then keeps walking so that nested bones are reached.
 */
#include "showBoneVisitor.h"

#include "SkeletonVisitorSupport.h"
#include <cstring>
#include <osgAnimation/Bone>

showBoneVisitor::showBoneVisitor(int show) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), show(show) {}

void showBoneVisitor::apply(osg::Transform& node) {
    if (dynamic_cast<osgAnimation::Bone*>(&node)) {
        for (unsigned int i = 0; i < node.getNumChildren(); ++i) {
            osg::Node* child = node.getChild(i);
            if (std::strcmp(child->className(), "Bone") != 0)
                child->setNodeMask(SkeletonVisitorSupport::maskFor(show));
        }
    }
    traverse(node);
}
