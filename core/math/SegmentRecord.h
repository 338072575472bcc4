#pragma once
// The per-frame body-segment rows that the actor update fills and the foot-contact solver turns
// into bone rotations and the pelvis position. Quaternions here are w, x, y, z floats.

#include <cstdint>
#include <string>
#include <vector>

struct SegmentQuat {
    float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

struct SegmentVec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Row order of both segment lists; right and left alternate from the shoulders on, right first.
enum SegmentRow {
    PelvisRow = 0,
    L5Row,
    L3Row,
    T12Row,
    T8Row,
    NeckRow,
    HeadRow,
    RightShoulderRow,
    LeftShoulderRow,
    RightUpperArmRow,
    LeftUpperArmRow,
    RightForeArmRow,
    LeftForeArmRow,
    RightHandRow,
    LeftHandRow,
    RightUpperLegRow,
    LeftUpperLegRow,
    RightLowerLegRow,
    LeftLowerLegRow,
    RightFootRow,
    LeftFootRow,
    RightToeRow,
    LeftToeRow,
    SegmentRowCount
};

// One input row of the foot-contact solver.
struct SegmentRecord {
    std::string name;
    float length = 0.0f;
    SegmentVec3 vector;
    SegmentQuat rotation;     // the segment's rotation in the skeleton frame this frame
    std::uint8_t toeHeld = 0; // toe rows: 1 holds the toe where it was, 0 lets it follow its measurement
    SegmentVec3 position;     // toe rows: the measured toe position of this frame
};

// Row names, "pelvis" to "lefttoe", in row order.
extern const char* const SegmentRowNames[SegmentRowCount];
