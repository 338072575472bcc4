/*
 * Poses every bone reached from where the visitor is accepted, for time 0, and sets its matrix in
 * skeleton space. Each bone's position in skeleton space is written into the caller's map under
 * its name, so a later bone with the same name replaces an earlier one.
 */
#include "InitMatrixInSkeletonSpaceVisitor.h"

#include "SkeletonVisitorSupport.h"
#include <osgAnimation/Bone>
#include <osgAnimation/UpdateBone>

InitMatrixInSkeletonSpaceVisitor::InitMatrixInSkeletonSpaceVisitor(
    std::map<std::string, osg::Vec3f>* positions)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), positions(positions) {}

void InitMatrixInSkeletonSpaceVisitor::apply(osg::Transform& node) {
    if (auto* bone = dynamic_cast<osgAnimation::Bone*>(&node)) {
        if (osgAnimation::UpdateBone* update = SkeletonVisitorSupport::updateBoneOf(*bone)) {
            // When updateBoneOf finds no UpdateBone, the bone keeps the local matrix it already
            // has.
            update->getStackedTransforms().update(0.0f);
            bone->setMatrix(update->getStackedTransforms().getMatrix());
        }
        const osgAnimation::Bone* parent = bone->getBoneParent();
        const osg::Matrixd inSkeleton =
            parent ? bone->getMatrix() * parent->getMatrixInSkeletonSpace() : bone->getMatrix();
        bone->setMatrixInSkeletonSpace(inSkeleton);
        (*positions)[bone->getName()] = inSkeleton.getTrans();
    }
    // Children are visited after their bone, so a parent's matrix in skeleton space is set before
    // a child multiplies by it.
    traverse(node);
}
