#pragma once
// One output row of the foot-contact solver, in the row order of SegmentRecord.

#include "SegmentRecord.h"

#include <string>

struct SegmentPoseRecord {
    std::string name;
    SegmentVec3 position;        // pelvis row: the actor's root position; legs: their chain points
    SegmentQuat segmentRotation; // the row's rotation as the solver ends with it
    SegmentQuat worldRotation;   // that rotation with the row's offset applied
    SegmentQuat boneRotation;    // the rotation of the row's bone relative to its parent bone
};
