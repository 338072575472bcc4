/*
 * Small helpers the skeleton visitors share: find a bone's UpdateBone, test a stack for a named
 * element, and turn a show flag into a node mask.
 */
#include "SkeletonVisitorSupport.h"

namespace SkeletonVisitorSupport {

osgAnimation::UpdateBone* updateBoneOf(osgAnimation::Bone& bone) {
    return dynamic_cast<osgAnimation::UpdateBone*>(bone.getUpdateCallback());
}

bool hasElement(const osgAnimation::StackedTransform& stack, const std::string& name) {
    for (const auto& element : stack)
        if (element.valid() && element->getName() == name)
            return true;
    return false;
}

unsigned int maskFor(int show) {
    // Example: show = 1 gives all bits set (shown), while show = 0x100 gives 0 (hidden).
    return (show & 0xFF) ? 0xFFFFFFFFu : 0u;
}

} // namespace SkeletonVisitorSupport
