#pragma once
// Turns the surface materials of the FBX file being read into the OpenSceneGraph state that the
// mesh reader puts on its geometries. Conversions are cached per material and per texture file,
// so a material or image used by many nodes becomes one shared object. Runs in the reading thread.

#include <osg/Image>
#include <osg/Material>
#include <osg/Texture2D>
#include <osg/ref_ptr>
#include <osgDB/Options>

#include <map>
#include <string>

namespace fbx {
class Material;
class Texture;
} // namespace fbx

struct MaterialStateContent {
    osg::ref_ptr<osg::Material> material;
    osg::ref_ptr<osg::Texture2D> diffuseTexture;    // "DiffuseColor", unit 0
    osg::ref_ptr<osg::Texture2D> opacityTexture;    // "TransparentColor", unit 1
    osg::ref_ptr<osg::Texture2D> reflectionTexture; // "ReflectionColor", unit 2
    osg::ref_ptr<osg::Texture2D> emissiveTexture;   // "EmissiveColor", unit 3
    osg::ref_ptr<osg::Texture2D> ambientTexture;    // "AmbientColor", unit 4
    std::string diffuseUVSet;
    std::string opacityUVSet;
    std::string emissiveUVSet;
    std::string ambientUVSet;
    double diffuseFactor = 1.0;
    double reflectionFactor = 1.0;
    // Each scale pair is meaningful only together with its texture.
    double diffuseScaleU = 1.0, diffuseScaleV = 1.0;
    double opacityScaleU = 1.0, opacityScaleV = 1.0;
    double emissiveScaleU = 1.0, emissiveScaleV = 1.0;
    double ambientScaleU = 1.0, ambientScaleV = 1.0;
};

class FbxMaterialConverter {
public:
    FbxMaterialConverter(const std::string& directory, const osgDB::Options* options, bool lightmapTextures);

    MaterialStateContent convertMaterial(const fbx::Material* material);
    // Null when no image could be read; a failed texture is tried again on the next request.
    osg::ref_ptr<osg::Texture2D> loadTexture(const fbx::Texture* texture);
    // Files that store transparency inverted have more fully clear than fully opaque materials;
    // their alphas are inverted once the whole file is read.
    void fixInvertedTransparency();

    // The local file a texture name stands for, or empty: names with a URL scheme or a server
    // address, and names that are not an existing regular local file, never reach the image
    // loader; a folder, device or pipe is reported as a warning. Windows separators in the stored
    // name are read as separators.
    static std::string localTexturePath(const std::string& candidate);
    // The image of a regular file, or null. The file is opened here and checked once open, and the
    // image reader of its extension gets its bytes, never its name, so nothing else (a device or a
    // pipe put in its place meanwhile, another file found on a search path) is ever opened.
    static osg::ref_ptr<osg::Image> readTextureFile(const std::string& path, const osgDB::Options* options);

private:
    std::map<const fbx::Material*, MaterialStateContent> m_materials;
    std::map<std::string, osg::ref_ptr<osg::Texture2D>> m_textures;
    osg::ref_ptr<const osgDB::Options> m_options;
    std::string m_directory;
    bool m_lightmapTextures;
};
