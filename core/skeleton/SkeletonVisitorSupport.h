#pragma once
// Small helpers shared by the skeleton visitors.

#include <osgAnimation/Bone>
#include <osgAnimation/UpdateBone>
#include <string>

namespace SkeletonVisitorSupport {
// The bone's UpdateBone callback, or null when the bone has none (such a bone has no stacked
// transform, so the visitors that read or extend one skip it).
osgAnimation::UpdateBone* updateBoneOf(osgAnimation::Bone& bone);
// Whether the stacked transform already holds an element of that name.
bool hasElement(const osgAnimation::StackedTransform& stack, const std::string& name);
// Node mask of "shown" or "hidden" from a show flag of which only the low byte counts.
unsigned int maskFor(int show);
} // namespace SkeletonVisitorSupport
