/*
 * Sets each bone's matrices at rest in one depth-first pass: local from the stacked transform,
 * then skeleton-space from the parent's matrix. Each bone's position is recorded, and optionally
 * its rest rotation. Parents come before children, so each bone composes with an already updated
 * parent.
 */
#include "InitMatrixInSkeletonSpaceVisitor.h"

#include "SkeletonVisitorSupport.h"
#include <osgAnimation/Bone>
#include <osgAnimation/UpdateBone>

InitMatrixInSkeletonSpaceVisitor::InitMatrixInSkeletonSpaceVisitor(
    std::map<std::string, osg::Vec3f>* positions, std::map<std::string, osg::Quat>* restRotations)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), positions(positions), restRotations(restRotations) {}

void InitMatrixInSkeletonSpaceVisitor::apply(osg::Transform& node) {
    if (auto* bone = dynamic_cast<osgAnimation::Bone*>(&node)) {
        if (osgAnimation::UpdateBone* update = SkeletonVisitorSupport::updateBoneOf(*bone)) {
            // Evaluating at time 0 makes the stack compute its matrix from the current element
            // values before it is copied into the bone.
            update->getStackedTransforms().update(0.0f);
            const osg::Matrixd& rest = update->getStackedTransforms().getMatrix();
            bone->setMatrix(rest);
            if (restRotations) {
                // Decomposed, so scale elements of applied bone lengths do not bend the rotation.
                osg::Vec3d translation, scale;
                osg::Quat rotation, scaleOrientation;
                // Example: a stack scaled by 2 about an unrotated bone still yields the identity
                // rotation here, rather than a scaled matrix's rotate part.
                rest.decompose(translation, rotation, scale, scaleOrientation);
                (*restRotations)[bone->getName()] = rotation;
            }
        }
        const osgAnimation::Bone* parent = bone->getBoneParent();
        const osg::Matrixd inSkeleton =
            parent ? bone->getMatrix() * parent->getMatrixInSkeletonSpace() : bone->getMatrix();
        bone->setMatrixInSkeletonSpace(inSkeleton);
        (*positions)[bone->getName()] = inSkeleton.getTrans();
    }
    traverse(node);
}
