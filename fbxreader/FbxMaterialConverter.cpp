/*
 * Turns FBX materials and their file textures into scene-graph materials and 2D textures, keeping
 * one result per material and per texture file name for the life of the converter. convertMaterial
 * reads a material once and takes the first texture of its diffuse, transparent, reflection,
 * emissive and ambient properties through loadTexture. It then sets colours from the Lambert and
 * Phong values. loadTexture tries several candidate paths, each filtered by localTexturePath and
 * read by readTextureFile, which uses the image cache when the options ask for it.
 * fixInvertedTransparency only sees materials already converted, so it belongs after the last
 * convertMaterial call.
 */
#include "FbxMaterialConverter.h"

#include "FbxMaterial.h"

#include <osgDB/FileNameUtils>
#include <osgDB/ObjectCache>
#include <osgDB/Registry>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr GLint kClampToEdge = 0x812F;
constexpr GLint kRepeat = 0x2901;
constexpr int kEnvironmentMapping = 6;
// Far beyond any texture; a file larger than this is not read into memory.
constexpr off_t kTextureFileLimit = off_t(256) << 20;

void warnNotRegular(const std::string& path) {
    osg::notify(osg::WARN)
        << "FBX texture \"" << path
        << "\" is not a regular file (a folder, device or pipe); the material stays without it" << std::endl;
}

// The first file texture connected to the property (a connection names an existing property).
const fbx::Texture* firstTexture(const fbx::Material& m, const char* property) {
    auto textures = m.textures(property);
    return textures.empty() ? nullptr : textures.front();
}
} // namespace

FbxMaterialConverter::FbxMaterialConverter(const std::string& directory, const osgDB::Options* options,
                                           bool lightmapTextures)
    : m_options(options), m_directory(directory), m_lightmapTextures(lightmapTextures) {}

// A null material is cached and returned as a plain unnamed osg::Material, so each null lookup
// shares one instance.
MaterialStateContent FbxMaterialConverter::convertMaterial(const fbx::Material* fm) {
    auto cached = m_materials.find(fm);
    if (cached != m_materials.end())
        return cached->second;

    MaterialStateContent content;
    content.material = new osg::Material;
    if (!fm) {
        m_materials[fm] = content;
        return content;
    }
    content.material->setName(fm->name());
    osg::Material* mat = content.material.get();

    // Only the first connected texture counts. The UV set and the U and V scale come from that
    // texture's scaling x and y, and the output fields keep their defaults when nothing is
    // connected.
    auto takeTexture = [&](const char* property, osg::ref_ptr<osg::Texture2D>& tex, std::string& uvSet,
                           double& scaleU, double& scaleV) {
        if (const fbx::Texture* t = firstTexture(*fm, property)) {
            tex = loadTexture(t);
            uvSet = t->uvSet();
            const fbx::Vec3 s = t->scaling();
            scaleU = s[0];
            scaleV = s[1];
        }
    };

    takeTexture("DiffuseColor", content.diffuseTexture, content.diffuseUVSet, content.diffuseScaleU,
                content.diffuseScaleV);

    // Transparency is the luminance of TransparentColor, but only when some channel is below 1;
    // for example (0.5, 0.5, 0.5) gives 0.3·0.5 + 0.59·0.5 + 0.11·0.5 = 0.5, which becomes a
    // diffuse alpha of 0.5.
    double transparency = 1.0;
    bool colourTransparent = false;
    if (fm->properties().has("TransparentColor")) {
        const fbx::Vec3 c = fm->transparentColor();
        if (c[0] < 1.0 || c[1] < 1.0 || c[2] < 1.0) {
            colourTransparent = true;
            transparency = 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
        }
    }
    if (fm->properties().has("TransparentColor") || !fm->textures("TransparentColor").empty()) {
        takeTexture("TransparentColor", content.opacityTexture, content.opacityUVSet, content.opacityScaleU,
                    content.opacityScaleV);
    }

    // The reflection texture is kept only for one mapping type, and unlike the others it gets no
    // UV set or scale.
    if (const fbx::Texture* t = firstTexture(*fm, "ReflectionColor"))
        if (t->currentMappingType() == kEnvironmentMapping)
            content.reflectionTexture = loadTexture(t);

    takeTexture("EmissiveColor", content.emissiveTexture, content.emissiveUVSet, content.emissiveScaleU,
                content.emissiveScaleV);
    takeTexture("AmbientColor", content.ambientTexture, content.ambientUVSet, content.ambientScaleU,
                content.ambientScaleV);

    // A colour-derived transparency wins over TransparencyFactor; otherwise the factor is used,
    // and diffuse alpha is 1 minus it.
    if (fm->isLambert()) {
        if (!colourTransparent)
            transparency = fm->transparencyFactor();
        const auto F = osg::Material::FRONT_AND_BACK;
        auto colour = [](const fbx::Vec3& c, double f, double a) {
            return osg::Vec4(static_cast<float>(c[0] * f), static_cast<float>(c[1] * f),
                             static_cast<float>(c[2] * f), static_cast<float>(a));
        };
        mat->setDiffuse(F, colour(fm->diffuseColor(), fm->diffuseFactor(), 1.0 - transparency));
        mat->setAmbient(F, colour(fm->ambientColor(), fm->ambientFactor(), 1.0));
        mat->setEmission(F, colour(fm->emissiveColor(), fm->emissiveFactor(), 1.0));
        content.diffuseFactor = fm->diffuseFactor();
        if (fm->isPhong()) {
            mat->setSpecular(F, colour(fm->specularColor(), fm->specularFactor(), 1.0));
            // Maps the exponent logarithmically: 32 gives 64·ln 32 / (5·ln 2) = 64, 2 gives 12.8,
            // and 1 gives 0.
            const double shininess = 64.0 * std::log(fm->shininessExponent()) / (5.0 * std::log(2.0));
            mat->setShininess(F, static_cast<float>(shininess));
            content.reflectionFactor = fm->reflectionFactor();
        }
    }

    // With lightmap textures, the diffuse colour moves to emission so the emissive texture carries
    // the lighting, and diffuse and ambient turn black but keep the alpha.
    if (m_lightmapTextures && content.emissiveTexture) {
        const osg::Vec4 d = mat->getDiffuse(osg::Material::FRONT);
        mat->setEmission(osg::Material::FRONT_AND_BACK, d);
        mat->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, d.a()));
        mat->setAmbient(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, d.a()));
    }

    m_materials[fm] = content;
    return content;
}

// Returns an empty string for a miss. Empty names, embedded NULs, URL schemes and server addresses
// are refused, and a missing file or status error is silent; only an existing non-regular entry
// warns.
std::string FbxMaterialConverter::localTexturePath(const std::string& candidate) {
    if (candidate.empty() || candidate.find('\0') != std::string::npos)
        return {};
    std::string path = candidate;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.find("://") != std::string::npos || osgDB::containsServerAddress(path))
        return {};
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(path), ec);
    if (ec || !std::filesystem::exists(status))
        return {}; // a name that is not there is an ordinary miss
    if (!std::filesystem::is_regular_file(status)) {
        warnNotRegular(path);
        return {};
    }
    return path;
}

osg::ref_ptr<osg::Image> FbxMaterialConverter::readTextureFile(const std::string& path,
                                                               const osgDB::Options* options) {
    // The scene graph's image cache, as its own reads use it when the options ask for it.
    osgDB::ObjectCache* cache = nullptr;
    // A supplied object cache is preferred over the registry's, and the path is the cache key for
    // both lookup and insertion.
    if (options && (options->getObjectCacheHint() & osgDB::Options::CACHE_IMAGES))
        cache = options->getObjectCache() ? options->getObjectCache()
                                          : osgDB::Registry::instance()->getObjectCache();
    if (cache) {
        osg::ref_ptr<osg::Object> earlier = cache->getRefFromObjectCache(path, options);
        if (auto* image = dynamic_cast<osg::Image*>(earlier.get()))
            return image;
    }
    osgDB::ReaderWriter* reader =
        osgDB::Registry::instance()->getReaderWriterForExtension(osgDB::getLowerCaseFileExtension(path));
    if (!reader)
        return nullptr;
    // Non-blocking, so that a pipe put in the file's place cannot stall the read; what was opened
    // is checked, not the name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        warnNotRegular(path);
        return nullptr;
    }
    if (opened.st_size > kTextureFileLimit) {
        ::close(fd);
        osg::notify(osg::WARN) << "FBX texture \"" << path << "\" is larger than " << kTextureFileLimit
                               << " bytes; the material stays without it" << std::endl;
        return nullptr;
    }
    std::string bytes;
    char buffer[65536];
    // EINTR retries. End of file, a read error, or bytes that would pass the limit end the loop,
    // so a file that grew after fstat is never buffered beyond 256 MiB.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || bytes.size() + size_t(n) > size_t(kTextureFileLimit))
            break;
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    std::istringstream in(std::move(bytes));
    osg::ref_ptr<osg::Image> image = reader->readImage(in, options).takeImage();
    if (!image)
        return nullptr;
    image->setFileName(path);
    if (cache)
        cache->addEntryToObjectCache(path, image.get(), 0.0, options);
    return image;
}

// Results are cached by the texture's file name, but failures are not stored, so a later call for
// the same name tries the paths again.
osg::ref_ptr<osg::Texture2D> FbxMaterialConverter::loadTexture(const fbx::Texture* t) {
    if (!t)
        return nullptr;
    const std::string key = t->fileName();
    auto cached = m_textures.find(key);
    if (cached != m_textures.end())
        return cached->second;

    const std::string relative = t->relativeFileName();
    // Tried in order: the file name under the scene's folder, the file name as written, then the
    // relative name under the folder. The first that yields an image wins.
    const std::string attempts[] = {osgDB::concatPaths(m_directory, key), key,
                                    osgDB::concatPaths(m_directory, relative)};
    osg::ref_ptr<osg::Image> image;
    for (const std::string& a : attempts) {
        const std::string local = localTexturePath(a);
        if (local.empty())
            continue;
        image = readTextureFile(local, m_options.get());
        if (image)
            break;
    }
    if (!image)
        return nullptr;

    osg::ref_ptr<osg::Texture2D> tex = new osg::Texture2D(image.get());
    // A wrap mode of 0 repeats, and any other value clamps to the edge.
    tex->setWrap(osg::Texture::WRAP_S,
                 static_cast<osg::Texture::WrapMode>(t->wrapModeU() != 0 ? kClampToEdge : kRepeat));
    tex->setWrap(osg::Texture::WRAP_T,
                 static_cast<osg::Texture::WrapMode>(t->wrapModeV() != 0 ? kClampToEdge : kRepeat));
    m_textures[key] = tex;
    return tex;
}

// If more converted materials are fully clear (alpha below 0.001) than fully opaque (above 0.999),
// every alpha is flipped. For example, three at 0 and one at 1 become three at 1 and one at 0,
// while a tie leaves all unchanged.
void FbxMaterialConverter::fixInvertedTransparency() {
    int opaque = 0, clear = 0;
    for (const auto& [fm, content] : m_materials) {
        const float a = content.material->getDiffuse(osg::Material::FRONT).a();
        if (a > 0.999f)
            ++opaque;
        else if (a < 0.001f)
            ++clear;
    }
    if (clear <= opaque)
        return;
    for (auto& [fm, content] : m_materials) {
        osg::Vec4 d = content.material->getDiffuse(osg::Material::FRONT);
        d.a() = 1.0f - d.a();
        content.material->setDiffuse(osg::Material::FRONT_AND_BACK, d);
    }
}
