#pragma once
// Surface materials (Lambert and Phong) and the textures connected to their properties.

#include "FbxObject.h"

namespace fbx {

class Texture;

class Material : public Object {
public:
    using Object::Object;
    // "ShadingModel" of the record, as written ("phong", "lambert", ...).
    std::string shadingModel() const;
    // Phong derives from Lambert, as in FBX.
    bool isLambert() const;
    bool isPhong() const;

    // File textures connected to the named property, in connection order.
    std::vector<Texture*> textures(std::string_view property) const;

    Vec3 diffuseColor() const { return properties().vec3("DiffuseColor", {0.8, 0.8, 0.8}); }
    double diffuseFactor() const { return properties().number("DiffuseFactor", 1.0); }
    Vec3 ambientColor() const { return properties().vec3("AmbientColor", {0.2, 0.2, 0.2}); }
    double ambientFactor() const { return properties().number("AmbientFactor", 1.0); }
    Vec3 emissiveColor() const { return properties().vec3("EmissiveColor", {0, 0, 0}); }
    double emissiveFactor() const { return properties().number("EmissiveFactor", 1.0); }
    Vec3 transparentColor() const { return properties().vec3("TransparentColor", {0, 0, 0}); }
    double transparencyFactor() const { return properties().number("TransparencyFactor", 0.0); }
    Vec3 specularColor() const { return properties().vec3("SpecularColor", {0.2, 0.2, 0.2}); }
    double specularFactor() const { return properties().number("SpecularFactor", 1.0); }
    double shininessExponent() const { return properties().number("ShininessExponent", 20.0); }
    Vec3 reflectionColor() const { return properties().vec3("ReflectionColor", {0, 0, 0}); }
    double reflectionFactor() const { return properties().number("ReflectionFactor", 1.0); }
};

class Texture : public Object {
public:
    using Object::Object;
    // The file name as stored in the file, and the name relative to the FBX file.
    std::string fileName() const;
    std::string relativeFileName() const;
    std::string uvSet() const { return properties().string("UVSet", "default"); }
    Vec3 scaling() const { return properties().vec3("Scaling", {1, 1, 1}); }
    // 0 repeat, 1 clamp.
    int wrapModeU() const { return static_cast<int>(properties().integer("WrapModeU", 0)); }
    int wrapModeV() const { return static_cast<int>(properties().integer("WrapModeV", 0)); }
    // 6 is the environment mapping.
    int currentMappingType() const { return static_cast<int>(properties().integer("CurrentMappingType", 0)); }
};

} // namespace fbx
