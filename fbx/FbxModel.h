#pragma once
// A node of the scene hierarchy ("Model" records and the scene's root): parent and children,
// its attribute, its materials, and its transform properties with their FBX defaults.

#include "FbxObject.h"

namespace fbx {

class Material;
class Mesh;

// Kinds of node attribute, numbered as FBX numbers them.
enum class AttributeType {
    Unknown = 0,
    Null = 1,
    Marker = 2,
    Skeleton = 3,
    Mesh = 4,
    Nurbs = 5,
    Patch = 6,
    Camera = 7,
    CameraStereo = 8,
    CameraSwitcher = 9,
    Light = 10,
    OpticalReference = 11,
    OpticalMarker = 12,
    NurbsCurve = 13,
    TrimNurbsSurface = 14,
    Boundary = 15,
    NurbsSurface = 16,
    Shape = 17,
    LODGroup = 18,
    SubDiv = 19,
    CachedEffect = 20,
    Line = 21,
};

// "RotationOrder" values.
enum class RotationOrder { XYZ = 0, XZY = 1, YZX = 2, YXZ = 3, ZXY = 4, ZYX = 5, SphericXYZ = 6 };

class Model : public Object {
public:
    using Object::Object;

    bool isRoot() const { return id() == 0; }
    // The parent node (the scene root for top-level nodes); null for the root and for nodes that
    // are connected to no parent.
    Model* parent() const;
    std::vector<Model*> children() const;

    // The attribute object (a NodeAttribute or a Geometry), or null; and its kind. A "LimbNode"
    // model without an attribute record counts as a skeleton, as FBX treats it.
    Object* attribute() const;
    AttributeType attributeType() const;
    Mesh* mesh() const;
    std::vector<Material*> materials() const;

    // Transform properties; degrees for rotations.
    Vec3 lclTranslation() const { return properties().vec3("Lcl Translation"); }
    Vec3 lclRotation() const { return properties().vec3("Lcl Rotation"); }
    Vec3 lclScaling() const { return properties().vec3("Lcl Scaling", {1, 1, 1}); }
    Vec3 rotationOffset() const { return properties().vec3("RotationOffset"); }
    Vec3 rotationPivot() const { return properties().vec3("RotationPivot"); }
    Vec3 scalingOffset() const { return properties().vec3("ScalingOffset"); }
    Vec3 scalingPivot() const { return properties().vec3("ScalingPivot"); }
    Vec3 preRotation() const { return properties().vec3("PreRotation"); }
    Vec3 postRotation() const { return properties().vec3("PostRotation"); }
    bool rotationActive() const { return properties().boolean("RotationActive", false); }
    int rotationOrder() const { return static_cast<int>(properties().integer("RotationOrder", 0)); }
    int quaternionInterpolate() const {
        return static_cast<int>(properties().integer("QuaternionInterpolate", 0));
    }
    Vec3 geometricTranslation() const { return properties().vec3("GeometricTranslation"); }
    Vec3 geometricRotation() const { return properties().vec3("GeometricRotation"); }
    Vec3 geometricScaling() const { return properties().vec3("GeometricScaling", {1, 1, 1}); }
    bool visibility() const { return properties().number("Visibility", 1.0) != 0.0; }

    void setRotationActive(bool on) { properties().setBoolean("RotationActive", on); }
};

} // namespace fbx
