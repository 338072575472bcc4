/*
 * Walks every transform and overwrites the result at each skeleton it meets, continuing below it,
 * so the last skeleton in depth-first order is kept.
 */
#include "FindSkeletonVisitor.h"

FindSkeletonVisitor::FindSkeletonVisitor(osg::ref_ptr<osgAnimation::Skeleton>* result)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), result(result) {}

void FindSkeletonVisitor::apply(osg::Transform& node) {
    if (auto* skeleton = dynamic_cast<osgAnimation::Skeleton*>(&node))
        *result = skeleton;
    traverse(node);
}
