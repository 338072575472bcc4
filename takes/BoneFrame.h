#pragma once
// One bone's pose as the export stepping hands it to a motion writer.

#include <osg/Quat>
#include <string>

struct BoneFrame {
    std::string name;
    double time = 0;    // seconds since the export start; 0 in the records of the export start
    osg::Quat rotation; // the bone's local rotation against its parent bone
    float position[3] = {0.0f, 0.0f, 0.0f}; // "Hips" only: the root position in the model's units
};
