/*
 * Declares the take and layer objects, which reach each other and their curve nodes through object
 * connections.
 */
#pragma once
// Animation stacks (takes) and their layers.

#include "FbxObject.h"

namespace fbx {

class AnimCurveNode;
class AnimLayer;

class AnimStack : public Object {
public:
    using Object::Object;
    std::vector<AnimLayer*> layers() const;
    // Read from the stack's properties, 0 when absent.
    int64_t localStart() const { return properties().integer("LocalStart", 0); }
    int64_t localStop() const { return properties().integer("LocalStop", 0); }
};

class AnimLayer : public Object {
public:
    using Object::Object;
    std::vector<AnimCurveNode*> curveNodes() const;
    std::vector<AnimStack*> stacks() const;
};

} // namespace fbx
