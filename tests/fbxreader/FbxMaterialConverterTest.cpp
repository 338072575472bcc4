/*
 * Tests FbxMaterialConverter on scenes built with TreeBuilder: transparency and colour mapping,
 * shininess, sharing of converted materials and textures, texture lookup and wrapping, refusal of
 * URL and non-regular-file texture names, the inverted-transparency pass and emissive textures.
 * Each test adds Material and Texture objects, joins textures to material properties with OP
 * connections, builds an fbx::Scene and converts materials by id. Image files are written at test
 * time under folders of the working directory, and the converter's first argument sets the folder
 * where relative texture names are looked up.
 */
#include "FbxMaterialConverter.h"
#include "FbxScene.h"
#include "FbxTestTrees.h"
#include "NotifyCapture.h"

#include <gtest/gtest.h>
#include <osg/Image>
#include <osgDB/WriteFile>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>

using namespace fbxtest;

namespace {

// Brace lists in the tests fill fields in declaration order, so {"phong", true, {..}, 0.25} sets
// shading, transparentColor, transparent and transparencyFactor.
struct MaterialSpec {
    const char* shading = "phong";
    bool transparentColor = false;
    fbx::Vec3 transparent{0, 0, 0};
    double transparencyFactor = 0.0;
    double shininess = 20.0;
    fbx::Vec3 diffuse{0.8, 0.8, 0.8};
};

Node& addMaterial(TreeBuilder& t, int64_t id, const std::string& name, const MaterialSpec& s) {
    Node& m = t.object("Material", id, name, "");
    childValue(m, "ShadingModel", Property::fromString(s.shading));
    // Written only on request, which lets a test tell a missing colour from a black one.
    if (s.transparentColor)
        pVec3(m, "TransparentColor", s.transparent[0], s.transparent[1], s.transparent[2], "Color");
    pDouble(m, "TransparencyFactor", s.transparencyFactor);
    pDouble(m, "ShininessExponent", s.shininess);
    pVec3(m, "DiffuseColor", s.diffuse[0], s.diffuse[1], s.diffuse[2], "Color");
    return m;
}

Node& addTexture(TreeBuilder& t, int64_t id, const std::string& file, const std::string& relative) {
    Node& tex = t.object("Texture", id, "tex", "");
    childValue(tex, "FileName", Property::fromString(file));
    childValue(tex, "RelativeFilename", Property::fromString(relative));
    return tex;
}

std::unique_ptr<fbx::Scene> build(TreeBuilder& t) {
    auto s = std::make_unique<fbx::Scene>();
    fbx::Error err;
    // A failed build is reported but the scene is still returned, so later lookups may yield null.
    EXPECT_TRUE(s->build(std::move(t.doc), err));
    return s;
}

fbx::Material* material(fbx::Scene& s, int64_t id) {
    return dynamic_cast<fbx::Material*>(s.object(id));
}

float diffuseAlpha(const MaterialStateContent& c) {
    return c.material->getDiffuse(osg::Material::FRONT).a();
}

void writeImage(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    osg::ref_ptr<osg::Image> img = new osg::Image;
    // A 2x2 RGB image with every byte 200; parent folders are created first so nested paths work.
    img->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    memset(img->data(), 200, img->getTotalSizeInBytes());
    // ASSERT_TRUE in a helper ends only the helper, not the calling test.
    ASSERT_TRUE(osgDB::writeImageFile(*img, path)) << path;
}

} // namespace

TEST(FbxMaterialConverter, TransparencyAndColours) {
    struct Case {
        MaterialSpec spec;
        float alpha;
    } cases[] = {
        {{"phong", true, {0.5, 0.5, 0.5}, 0.0}, 0.5f},
        {{"phong", true, {1, 1, 1}, 0.25}, 0.75f},
        {{"lambert", true, {0, 0, 0}, 1.0}, 1.0f},  // the colour wins
        {{"lambert", false, {0, 0, 0}, 0.4}, 0.6f}, // no colour: the factor
    };
    TreeBuilder t;
    // Materials get ids 1..4 in case order, which the check loop relies on through i + 1.
    int64_t id = 1;
    for (const Case& c : cases)
        addMaterial(t, id++, "m", c.spec);
    auto scene = build(t);
    FbxMaterialConverter conv("", nullptr, false);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NEAR(diffuseAlpha(conv.convertMaterial(material(*scene, static_cast<int64_t>(i) + 1))),
                    cases[i].alpha, 1e-6)
            << i;

    // A material of another shading model keeps the colours of a new osg::Material.
    TreeBuilder t2;
    // Shading model unlit is neither phong nor lambert, and its transparent colour must leave the
    // default diffuse unchanged.
    addMaterial(t2, 1, "flat", {"unlit", true, {0.5, 0.5, 0.5}});
    auto s2 = build(t2);
    FbxMaterialConverter conv2("", nullptr, false);
    osg::ref_ptr<osg::Material> fresh = new osg::Material;
    EXPECT_EQ(conv2.convertMaterial(material(*s2, 1)).material->getDiffuse(osg::Material::FRONT),
              fresh->getDiffuse(osg::Material::FRONT));
}

TEST(FbxMaterialConverter, ShininessAndSharing) {
    TreeBuilder t;
    // Exponents 2, 32 and 1 are expected to give shininess 12.8, 64 and 0.
    const double exps[] = {2, 32, 1};
    for (int i = 0; i < 3; ++i) {
        MaterialSpec s;
        s.shininess = exps[i];
        addMaterial(t, i + 1, "m", s);
    }
    auto scene = build(t);
    FbxMaterialConverter conv("", nullptr, false);
    const float expected[] = {12.8f, 64.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(
            conv.convertMaterial(material(*scene, i + 1)).material->getShininess(osg::Material::FRONT),
            expected[i], 1e-4);
    // Converting the same material again gives the same shared osg::Material.
    EXPECT_EQ(conv.convertMaterial(material(*scene, 1)).material,
              conv.convertMaterial(material(*scene, 1)).material);
    // The shared material carries the FBX object name, m.
    EXPECT_EQ(conv.convertMaterial(material(*scene, 1)).material->getName(), "m");
}

TEST(FbxMaterialConverter, TexturesAreSharedFoundAndWrapped) {
    // The image exists only at model/maps/skin.bmp, and the converter below gets model as its
    // folder.
    writeImage("model/maps/skin.bmp");
    TreeBuilder t;
    addMaterial(t, 1, "a", {});
    addMaterial(t, 2, "b", {});
    // Stored name elsewhere; the file exists only under the relative name next to the model.
    Node& tex = addTexture(t, 10, "C:\\work\\maps\\skin.bmp", "maps\\skin.bmp");
    pString(tex, "UVSet", "map1");
    pVec3(tex, "Scaling", 2, 3, 1, "Vector");
    pInt(tex, "WrapModeU", 1, "enum");
    pInt(tex, "WrapModeV", 0, "enum");
    // Names the same file as texture 10, so both materials must end up with one texture object.
    addTexture(t, 11, "C:\\work\\maps\\skin.bmp", "maps\\skin.bmp"); // the same file
    // This file does not exist yet; it is written near the end to check that a failed read is not
    // remembered.
    addTexture(t, 12, "missing.bmp", "missing.bmp");
    Node& refl = addTexture(t, 13, "maps/skin.bmp", "");
    // Texture 13 differs from 14 by CurrentMappingType 6; only 13 is expected to become a
    // reflection texture.
    pInt(refl, "CurrentMappingType", 6, "enum");
    addTexture(t, 14, "other.bmp", "maps/skin.bmp");
    t.op(10, 1, "DiffuseColor");
    t.op(11, 2, "DiffuseColor");
    t.op(12, 2, "EmissiveColor");
    t.op(13, 1, "ReflectionColor");
    t.op(14, 2, "ReflectionColor"); // not an environment map: unused
    auto scene = build(t);

    FbxMaterialConverter conv("model", nullptr, false);
    MaterialStateContent a = conv.convertMaterial(material(*scene, 1));
    MaterialStateContent b = conv.convertMaterial(material(*scene, 2));
    ASSERT_TRUE(a.diffuseTexture.valid());
    EXPECT_EQ(a.diffuseTexture, b.diffuseTexture);
    EXPECT_EQ(a.diffuseUVSet, "map1");
    EXPECT_DOUBLE_EQ(a.diffuseScaleU, 2);
    EXPECT_DOUBLE_EQ(a.diffuseScaleV, 3);
    // WrapModeU 1 is expected as CLAMP_TO_EDGE and WrapModeV 0 as REPEAT.
    EXPECT_EQ(a.diffuseTexture->getWrap(osg::Texture::WRAP_S), osg::Texture::CLAMP_TO_EDGE);
    EXPECT_EQ(a.diffuseTexture->getWrap(osg::Texture::WRAP_T), osg::Texture::REPEAT);
    EXPECT_FALSE(b.emissiveTexture.valid());
    EXPECT_TRUE(a.reflectionTexture.valid()); // found by the stored name, relative to the model
    EXPECT_FALSE(b.reflectionTexture.valid());

    // A texture that could not be read is tried again later.
    writeImage("model/missing.bmp");
    EXPECT_TRUE(conv.loadTexture(dynamic_cast<fbx::Texture*>(scene->object(12))).valid());
}

TEST(FbxMaterialConverter, TextureNamesReachOnlyLocalFiles) {
    writeImage("local/ok.bmp");
    EXPECT_EQ(FbxMaterialConverter::localTexturePath("local/ok.bmp"), "local/ok.bmp");
    // Backslashes become forward slashes before the file is checked.
    EXPECT_EQ(FbxMaterialConverter::localTexturePath("local\\ok.bmp"), "local/ok.bmp");
    // URL schemes, an extra suffix after the image extension, a directory, a missing file and the
    // empty name all give the empty string.
    for (const char* refused : {"http://127.0.0.1:1/ok.bmp", "file:///etc/hosts", "ftp://host/x.png",
                                "local/ok.bmp.curl", "local", "local/none.bmp", ""})
        EXPECT_EQ(FbxMaterialConverter::localTexturePath(refused), "") << refused;
    // Length 14 keeps a NUL byte inside the name, which must be refused rather than cut at the
    // NUL.
    EXPECT_EQ(FbxMaterialConverter::localTexturePath(std::string("local/ok.bmp\0x", 14)), "");

    // A texture named by URL is never handed to the image loader.
    TreeBuilder t;
    addMaterial(t, 1, "a", {});
    // Both stored names are the same URL, so no fallback name leads to a local file.
    addTexture(t, 10, "http://127.0.0.1:9/ok.bmp", "http://127.0.0.1:9/ok.bmp");
    t.op(10, 1, "DiffuseColor");
    auto scene = build(t);
    FbxMaterialConverter conv("", nullptr, false);
    EXPECT_FALSE(conv.convertMaterial(material(*scene, 1)).diffuseTexture.valid());
}

TEST(FbxMaterialConverter, TexturesAreReadOnlyFromRegularFiles) {
    writeImage("special/good.bmp");
    // Every special file has a .bmp name, so only the file kind, not the extension, decides
    // refusal.
    std::filesystem::create_directories("special/folder.bmp");
    ASSERT_EQ(mkfifo("special/pipe.bmp", 0600), 0);
    // Relative targets resolve inside special/, while zero.bmp points at a device outside it.
    std::filesystem::create_symlink("pipe.bmp", "special/to-pipe.bmp");
    std::filesystem::create_symlink("/dev/zero", "special/zero.bmp");
    std::filesystem::create_symlink("good.bmp", "special/to-good.bmp");
    const struct {
        const char* name;
        bool textured;
    } cases[] = {
        {"special/pipe.bmp", false},   {"special/folder.bmp", false}, {"special/to-pipe.bmp", false},
        {"special/zero.bmp", false},   {"/dev/zero", false},          {"/dev/null", false},
        {"special/to-good.bmp", true}, {"special/good.bmp", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TreeBuilder t;
        addMaterial(t, 1, "m", {});
        addTexture(t, 10, c.name, "");
        t.op(10, 1, "DiffuseColor");
        auto scene = build(t);
        // Notices are captured only around the conversion, and the standard handler is restored
        // before the expectations run.
        osg::ref_ptr<NotifyCapture> notices = NotifyCapture::install();
        FbxMaterialConverter conv("", nullptr, false);
        const MaterialStateContent content = conv.convertMaterial(material(*scene, 1));
        osg::setNotifyHandler(new osg::StandardNotifyHandler);
        EXPECT_EQ(content.diffuseTexture.valid(), c.textured);
        EXPECT_TRUE(content.material.valid()) << "the material stays";
        // Each refused case must log this exact warning, and an accepted case must not.
        const std::string warning = std::string("FBX texture \"") + c.name + "\" is not a regular file";
        EXPECT_EQ(notices->contains(warning), !c.textured) << notices->text;
    }

    // What was opened is checked, not only the name: a pipe or a device handed to the image read
    // itself is refused without waiting for a writer, and a folder too.
    for (const char* path : {"special/pipe.bmp", "special/zero.bmp", "special/folder.bmp"}) {
        osg::ref_ptr<NotifyCapture> notices = NotifyCapture::install();
        // Called directly with a null second argument, it must return no image and log the
        // warning.
        EXPECT_FALSE(FbxMaterialConverter::readTextureFile(path, nullptr).valid()) << path;
        osg::setNotifyHandler(new osg::StandardNotifyHandler);
        EXPECT_TRUE(notices->contains("is not a regular file")) << path;
    }
    osg::ref_ptr<osg::Image> image = FbxMaterialConverter::readTextureFile("special/good.bmp", nullptr);
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(image->s(), 2);
    // The image keeps the path it was read from as its file name.
    EXPECT_EQ(image->getFileName(), "special/good.bmp");
}

TEST(FbxMaterialConverter, InvertedTransparencyAndLightmaps) {
    // Builds clear (factor 1), then opaque (factor 0), then half (0.5) materials, converts all and
    // only then runs fixInvertedTransparency; alphas are read afterwards from the returned
    // contents, so the pass must change materials those contents already hold.
    auto run = [](int clear, int opaque, int middle) {
        TreeBuilder t;
        int64_t id = 1;
        for (int i = 0; i < clear; ++i)
            addMaterial(t, id++, "c", {"phong", false, {0, 0, 0}, 1.0});
        for (int i = 0; i < opaque; ++i)
            addMaterial(t, id++, "o", {"phong", false, {0, 0, 0}, 0.0});
        for (int i = 0; i < middle; ++i)
            addMaterial(t, id++, "m", {"phong", false, {0, 0, 0}, 0.5});
        auto scene = build(t);
        FbxMaterialConverter conv("", nullptr, false);
        std::vector<MaterialStateContent> all;
        for (int64_t i = 1; i < id; ++i)
            all.push_back(conv.convertMaterial(material(*scene, i)));
        conv.fixInvertedTransparency();
        std::vector<float> alphas;
        for (auto& c : all)
            alphas.push_back(diffuseAlpha(c));
        return alphas;
    };
    // Five clear against two opaque flips every alpha; a 3 to 3 split keeps them as converted;
    // half transparency stays 0.5.
    EXPECT_EQ(run(5, 2, 0), (std::vector<float>{1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(run(3, 3, 0), (std::vector<float>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(run(0, 0, 2), (std::vector<float>{0.5f, 0.5f}));

    writeImage("lm/glow.bmp");
    TreeBuilder t;
    addMaterial(t, 1, "lit", {"phong", false, {0, 0, 0}, 0.0, 20.0, {0.8, 0.6, 0.4}});
    addTexture(t, 10, "glow.bmp", "glow.bmp");
    t.op(10, 1, "EmissiveColor");
    auto scene = build(t);
    // true as the third argument, with folder lm holding glow.bmp.
    FbxMaterialConverter conv("lm", nullptr, true);
    MaterialStateContent c = conv.convertMaterial(material(*scene, 1));
    ASSERT_TRUE(c.emissiveTexture.valid());
    // With the emissive texture, the diffuse colour 0.8, 0.6, 0.4 is expected as emission, while
    // diffuse and back ambient become black.
    EXPECT_EQ(c.material->getEmission(osg::Material::FRONT), osg::Vec4(0.8f, 0.6f, 0.4f, 1));
    EXPECT_EQ(c.material->getDiffuse(osg::Material::FRONT), osg::Vec4(0, 0, 0, 1));
    EXPECT_EQ(c.material->getAmbient(osg::Material::BACK), osg::Vec4(0, 0, 0, 1));
}
