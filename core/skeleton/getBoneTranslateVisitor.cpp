/*
 * Finds the bone named BoneNames[0], gives its UpdateBone the same name and appends an
 * "MCTranslate" element with a zero offset to its stacked transforms.
 */
#include "getBoneTranslateVisitor.h"

#include "SharedDefs.h"
#include "SkeletonVisitorSupport.h"
#include <osgAnimation/Bone>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateBone>

getBoneTranslateVisitor::getBoneTranslateVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

void getBoneTranslateVisitor::apply(osg::Transform& node) {
    auto* bone = dynamic_cast<osgAnimation::Bone*>(&node);
    if (bone && bone->getName() == BoneNames[0]) {
        if (osgAnimation::UpdateBone* update = SkeletonVisitorSupport::updateBoneOf(*bone)) {
            update->setName(BoneNames[0]);
            // Appended with no check for an existing "MCTranslate", so each run adds one more
            // element.
            update->getStackedTransforms().push_back(
                new osgAnimation::StackedTranslateElement("MCTranslate", osg::Vec3(0.0f, 0.0f, 0.0f)));
            return;
        }
    }
    traverse(node);
}
