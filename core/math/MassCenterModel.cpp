#include "MassCenterModel.h"

const char* const MassCenterModel::JointNames[JointCount] = {
    "Hips",       "Spine3",       "Neck",      "HeadNub",
    "LeftArm",    "LeftForeArm",  "LeftHand",  "LeftHandMiddleNub",
    "RightArm",   "RightForeArm", "RightHand", "RightHandMiddleNub",
    "LeftUpLeg",  "LeftLeg",      "LeftFoot",  "LeftToeBase",
    "RightUpLeg", "RightLeg",     "RightFoot", "RightToeBase"};

MassCenterModel::MassCenterModel()
    : segments{
          {0, 1, {0, 0, 0}, 27.48f, 55.4f},  // lower trunk
          {1, 2, {0, 0, 0}, 16.35f, 50.7f},  // upper trunk
          {2, 3, {0, 0, 0}, 8.2f, 52.7f},    // head and neck
          {4, 5, {0, 0, 0}, 2.66f, 46.7f},   // left upper arm
          {5, 6, {0, 0, 0}, 1.14f, 45.3f},   // left forearm
          {6, 7, {0, 0, 0}, 0.42f, 34.9f},   // left hand
          {8, 9, {0, 0, 0}, 2.66f, 46.7f},   // right upper arm
          {9, 10, {0, 0, 0}, 1.14f, 45.3f},  // right forearm
          {10, 11, {0, 0, 0}, 0.42f, 34.9f}, // right hand
          {12, 13, {0, 0, 0}, 14.1f, 44.2f}, // left thigh
          {13, 14, {0, 0, 0}, 4.43f, 42.5f}, // left shank
          {14, 15, {0, 0, 0}, 1.24f, 45.1f}, // left foot
          {16, 17, {0, 0, 0}, 14.1f, 44.2f}, // right thigh
          {17, 18, {0, 0, 0}, 4.43f, 42.5f}, // right shank
          {18, 19, {0, 0, 0}, 1.24f, 45.1f}, // right foot
      } {}

void MassCenterModel::computeCenter(const float* joints, float* out) {
    out[0] = out[1] = out[2] = 0.0f;
    for (Segment& s : segments) {
        for (int c = 0; c < 3; ++c) {
            const float p = joints[3 * s.proximal + c];
            const float d = joints[3 * s.distal + c];
            s.center[c] = ((d - p) * s.centerPercent) / 100.0f + p;
            out[c] = (s.massPercent * s.center[c]) / 100.0f + out[c];
        }
    }
}
