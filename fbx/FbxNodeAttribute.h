#pragma once
// Node attributes ("NodeAttribute" records): skeleton and null markers, cameras and lights.

#include "FbxObject.h"

namespace fbx {

class NodeAttribute : public Object {
public:
    using Object::Object;
    // "TypeFlags" of the record ("Skeleton", "Null", "Camera", "Light", ...).
    std::string typeFlags() const { return childString(element(), "TypeFlags"); }
};

class Camera : public NodeAttribute {
public:
    using NodeAttribute::NodeAttribute;
    double fieldOfView() const { return properties().number("FieldOfView", 25.114999); }
    double focalLength() const { return properties().number("FocalLength", 34.89327); }
    // 0 "Horizontal And Vertical", 1 "Horizontal", 2 "Vertical", 3 "Focal Length".
    int apertureMode() const { return static_cast<int>(properties().integer("ApertureMode", 2)); }
};

class Light : public NodeAttribute {
public:
    using NodeAttribute::NodeAttribute;
    // 0 point, 1 infinite (directional), 2 spot, 3 area, 4 volume.
    int lightType() const { return static_cast<int>(properties().integer("LightType", 0)); }
    Vec3 color() const { return properties().vec3("Color", {1, 1, 1}); }
    double intensity() const { return properties().number("Intensity", 100.0); }
    double innerAngle() const { return properties().number("InnerAngle", 0.0); }
    double outerAngle() const { return properties().number("OuterAngle", 45.0); }
    // 0 none, 1 linear, 2 quadratic, 3 cubic.
    int decayType() const { return static_cast<int>(properties().integer("DecayType", 0)); }
    double decayStart() const { return properties().number("DecayStart", 1.0); }
    Vec3 shadowColor() const { return properties().vec3("ShadowColor", {0, 0, 0}); }
};

} // namespace fbx
