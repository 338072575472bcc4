/*
 * Fills the map with each bone's skeleton-space translation as currently stored, without
 * recomputing it. A later same-named bone overwrites the earlier entry.
 */
#include "boneTransVisitor.h"

#include <osgAnimation/Bone>

boneTransVisitor::boneTransVisitor(std::map<std::string, osg::Vec3f>* positions)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), positions(positions) {}

void boneTransVisitor::apply(osg::Transform& node) {
    if (auto* bone = dynamic_cast<osgAnimation::Bone*>(&node))
        (*positions)[bone->getName()] = bone->getMatrixInSkeletonSpace().getTrans();
    traverse(node);
}
