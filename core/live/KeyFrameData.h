#pragma once
// One take record: a bone rotation, a position, a foot-contact colour or a node vector at one
// time. Copied by value through the take rings and the take file.

#include <cstdint>
#include <string>

struct KeyFrameData {
    enum Type : int32_t { Rotation = 1, Position = 2, ContactColour = 3, NodeVector = 4 };

    std::string name;  // bone or node name
    double time = 0.0; // seconds
    int32_t type = 0;
    // Rotation: x, y, z, w. Position and node vector: x, y, z, 0. Colour: r, g, b, a.
    double values[4] = {0.0, 0.0, 0.0, 0.0};
};
