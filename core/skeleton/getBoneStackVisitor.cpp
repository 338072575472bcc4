/*
 * Searches the graph for the bone named at construction. On that bone's UpdateBone it records the
 * stacked-transform matrix and the bone's skeleton-space matrix, then makes sure one
 * "MCQuaternion" element ends the stack; found tells the caller whether this happened.
 */
#include "getBoneStackVisitor.h"

#include "SkeletonVisitorSupport.h"

#include <osgAnimation/Bone>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/UpdateBone>
#include <utility>

getBoneStackVisitor::getBoneStackVisitor(std::string boneName)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), boneName(std::move(boneName)) {}

void getBoneStackVisitor::apply(osg::Transform& node) {
    auto* bone = dynamic_cast<osgAnimation::Bone*>(&node);
    if (bone && bone->getName() == boneName) {
        if (osgAnimation::UpdateBone* update = SkeletonVisitorSupport::updateBoneOf(*bone)) {
            update->setName(boneName);
            stackMatrix = update->getStackedTransforms().getMatrix();
            boneMatrix = bone->getMatrixInSkeletonSpace();
            // One live element per bone however often the bone is prepared.
            if (!SkeletonVisitorSupport::hasElement(update->getStackedTransforms(), "MCQuaternion"))
                update->getStackedTransforms().push_back(
                    new osgAnimation::StackedQuaternionElement("MCQuaternion"));
            found = true;
            // Returning skips only this bone's subtree; a bone of the same name elsewhere is still
            // visited and would overwrite the matrices.
            return;
        }
    }
    traverse(node);
}
