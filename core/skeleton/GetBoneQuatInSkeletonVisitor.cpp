/*
 * Fills the map with each bone's skeleton-space rotation as currently stored. A later bone with
 * the same name overwrites the earlier entry.
 */
#include "GetBoneQuatInSkeletonVisitor.h"

#include <osgAnimation/Bone>

GetBoneQuatInSkeletonVisitor::GetBoneQuatInSkeletonVisitor(std::map<std::string, osg::Quat>* rotations)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), rotations(rotations) {}

// Every bone is recorded and the walk continues below it, so nested bones are reached too.
void GetBoneQuatInSkeletonVisitor::apply(osg::Transform& node) {
    if (auto* bone = dynamic_cast<osgAnimation::Bone*>(&node))
        (*rotations)[bone->getName()] = bone->getMatrixInSkeletonSpace().getRotate();
    traverse(node);
}
