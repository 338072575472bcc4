// The reader on FBX files that another program wrote (Assimp's ASCII FBX 7.5), and on the same
// files after our writer turned them into binary FBX 7.4.
#include "FbxFixtures.h"
#include "FbxScene.h"
#include "ReaderWriterFBX.h"

#include <gtest/gtest.h>
#include <osg/Geode>
#include <osg/Image>
#include <osg/MatrixTransform>
#include <osgAnimation/StackedRotateAxisElement>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

using namespace fbxtest;
using RR = osgDB::ReaderWriter::ReadResult;

namespace {

osg::ref_ptr<osg::Node> read(const std::string& file, const char* options,
                             RR::ReadStatus expect = RR::FILE_LOADED) {
    ReaderWriterFBX rw;
    osg::ref_ptr<osgDB::Options> o = new osgDB::Options(options);
    RR r = rw.readNode(file, o.get());
    EXPECT_EQ(r.status(), expect) << r.message();
    return r.getNode();
}

// Depth-first search by name and class.
template <class T> T* find(osg::Node* n, const std::string& name) {
    if (!n)
        return nullptr;
    if (auto* t = dynamic_cast<T*>(n); t && n->getName() == name)
        return t;
    if (osg::Group* g = n->asGroup())
        for (unsigned i = 0; i < g->getNumChildren(); ++i)
            if (T* f = find<T>(g->getChild(i), name))
                return f;
    return nullptr;
}

std::vector<std::string> childNames(osg::Group* g) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < g->getNumChildren(); ++i)
        out.push_back(g->getChild(i)->getName());
    return out;
}

std::vector<std::string> stackNames(osg::Node* n) {
    std::vector<std::string> out;
    if (auto* u = dynamic_cast<osgAnimation::UpdateMatrixTransform*>(n->getUpdateCallback()))
        for (const auto& e : u->getStackedTransforms())
            out.push_back(e->getName());
    return out;
}

osg::Matrixd rows(const osg::Vec3d& r0, const osg::Vec3d& r1, const osg::Vec3d& r2) {
    return osg::Matrixd(r0.x(), r0.y(), r0.z(), 0, r1.x(), r1.y(), r1.z(), 0, r2.x(), r2.y(), r2.z(), 0, 0, 0,
                        0, 1);
}

// The shape the graph of walk.fbx must have, below the axis transform.
// The FBX root keeps its name below an axis transform; unconverted, it is the returned root and
// takes the file's name.
void expectWalkShape(osg::Node* top, const std::string& rootName = "RootNode") {
    osg::Group* fbxRoot = top->asGroup();
    ASSERT_NE(fbxRoot, nullptr);
    EXPECT_EQ(fbxRoot->getName(), rootName);
    EXPECT_EQ(fbxRoot->getStateSet()->getMode(GL_NORMALIZE), osg::StateAttribute::ON);
    // The skinned mesh went to the skeleton of the root when it was read; the bone chains follow,
    // then the mesh node's own (now empty) group.
    auto* skeleton = dynamic_cast<osgAnimation::Skeleton*>(fbxRoot->getChild(0));
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(childNames(skeleton), (std::vector<std::string>{"", "Spine", "LeftUpLeg", ""}));
    // Under the transform of its first cluster's bind-time matrix.
    auto* placed = dynamic_cast<osg::MatrixTransform*>(skeleton->getChild(0));
    ASSERT_NE(placed, nullptr);
    auto* geode = dynamic_cast<osg::Geode*>(placed->getChild(0));
    ASSERT_NE(geode, nullptr);
    auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(geode->getDrawable(0));
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->getInfluenceMap()->count("Head"), 1u);
    EXPECT_EQ(rig->getInfluenceMap()->count("Hips"), 0u); // its cluster links to no node
    auto* spine = dynamic_cast<osgAnimation::Bone*>(skeleton->getChild(1));
    ASSERT_NE(spine, nullptr);
    EXPECT_EQ(spine->getName(), "Spine");
    EXPECT_FALSE(spine->getInvBindMatrixInSkeletonSpace().isIdentity());
    // The take's animation drives the bones from the FBX root.
    auto* manager = dynamic_cast<osgAnimation::BasicAnimationManager*>(fbxRoot->getUpdateCallback());
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->getAnimationList().size(), 1u);
    EXPECT_EQ(manager->getAnimationList()[0]->getName(), "Motion");
    EXPECT_EQ(dynamic_cast<osgAnimation::UpdateBone*>(spine->getUpdateCallback())->getName(), "Spine");
    auto* head = find<osgAnimation::Bone>(spine, "Head");
    ASSERT_NE(head, nullptr);
    EXPECT_NE(find<osgAnimation::Bone>(head, "EndSite_Head"), nullptr);
    EXPECT_NE(find<osgAnimation::Bone>(skeleton, "EndSite_LeftUpLeg"), nullptr);
    // Animated translation and rotation become named elements, last rotation axis first.
    EXPECT_EQ(stackNames(spine), (std::vector<std::string>{"translate", "rotateZ", "rotateY", "rotateX"}));
    auto* endSite = find<osgAnimation::Bone>(head, "EndSite_Head");
    EXPECT_EQ(stackNames(endSite), (std::vector<std::string>{"matrix"}));
}

} // namespace

TEST(FbxReaderFile, ReadsAssimpCharacterWithBonesAndSkeleton) {
    const std::string file = walkFixture();
    ASSERT_FALSE(file.empty());

    // Z-up: the Y-up file is wrapped in the conversion.
    osg::ref_ptr<osg::Node> root = read(file, "UseFbxRoot ZUp");
    ASSERT_TRUE(root.valid());
    EXPECT_EQ(root->getName(), "walk.fbx");
    auto* axis = dynamic_cast<osg::MatrixTransform*>(root.get());
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->getMatrix(), rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}));
    ASSERT_EQ(axis->getNumChildren(), 1u); // the FBX root has a state set: it is kept
    expectWalkShape(axis->getChild(0));

    // Without ZUp an OpenGL-axes file comes back unconverted, named after the file.
    root = read(file, "");
    ASSERT_TRUE(root.valid());
    EXPECT_EQ(root->getName(), "walk.fbx");
    EXPECT_EQ(dynamic_cast<osg::MatrixTransform*>(root.get()), nullptr);
    expectWalkShape(root.get(), "walk.fbx");

    // Through the registry, as the program loads it.
    // The registry keeps no reference to the options: the caller owns them.
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("UseFbxRoot ZUp");
    osg::ref_ptr<osg::Node> viaRegistry = osgDB::readRefNodeFile(file, options.get());
    ASSERT_TRUE(viaRegistry.valid());
    EXPECT_EQ(viaRegistry->getName(), "walk.fbx");
}

TEST(FbxReaderFile, AxisConversionOfEveryUpAxis) {
    const std::string file = walkFixture();
    ASSERT_FALSE(file.empty());
    struct Case {
        int up, upSign, front, frontSign, coord, coordSign;
        const char* options;
        osg::Matrixd m;
    } cases[] = {
        {1, 1, 2, 1, 0, -1, "ZUp", rows({1, 0, 0}, {0, 0, -1}, {0, -1, 0})},
        {2, 1, 1, -1, 0, 1, "ZUp", rows({1, 0, 0}, {0, -1, 0}, {0, 0, -1})},
        {2, 1, 1, -1, 0, 1, "", rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0})},
        {1, 1, 2, -1, 0, -1, "", rows({1, 0, 0}, {0, -1, 0}, {0, 0, -1})},
        {0, 1, 2, 1, 1, 1, "ZUp", rows({0, -1, 0}, {1, 0, 0}, {0, 0, -1})},
        {0, 1, 1, 1, 2, 1, "", rows({0, -1, 0}, {1, 0, 0}, {0, 0, 1})},
    };
    for (const Case& c : cases) {
        setAsciiAxes(file, c.up, c.upSign, c.front, c.frontSign, c.coord, c.coordSign);
        osg::ref_ptr<osg::Node> root = read(file, c.options);
        auto* axis = dynamic_cast<osg::MatrixTransform*>(root.get());
        ASSERT_NE(axis, nullptr) << c.up << c.options;
        EXPECT_EQ(axis->getMatrix(), c.m) << c.up << c.front << c.coordSign << c.options;
    }
}

TEST(FbxReaderFile, OurBinaryOutputReadsBackToTheSameGraph) {
    const std::string file = walkFixture();
    ASSERT_FALSE(file.empty());
    fbx::Scene scene;
    fbx::Error err;
    ASSERT_TRUE(scene.load(file, err)) << err.message;
    ASSERT_TRUE(scene.write("walk-binary.fbx", fbx::Format::Binary, err)) << err.message;
    osg::ref_ptr<osg::Node> root = read("walk-binary.fbx", "");
    ASSERT_TRUE(root.valid());
    expectWalkShape(root.get(), "walk-binary.fbx");
}

TEST(FbxReaderFile, MaterialsTexturesAndInvertedTransparency) {
    writeTexturedQuad("quad");
    osg::ref_ptr<osg::Image> img = new osg::Image;
    img->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    memset(img->data(), 128, img->getTotalSizeInBytes());
    ASSERT_TRUE(osgDB::writeImageFile(*img, "paint.bmp"));
    const std::string file = assimpExportAscii("quad.obj", "quad.fbx");
    ASSERT_FALSE(file.empty());

    fbx::Scene scene;
    fbx::Error err;
    ASSERT_TRUE(scene.load(file, err)) << err.message;
    fbx::Material* paint = nullptr;
    for (fbx::Material* m : scene.objectsOf<fbx::Material>())
        if (m->name() == "Paint")
            paint = m;
    ASSERT_NE(paint, nullptr);
    EXPECT_TRUE(paint->isPhong());

    FbxMaterialConverter conv(".", nullptr, false);
    MaterialStateContent c = conv.convertMaterial(paint);
    EXPECT_TRUE(c.diffuseTexture.valid());
    // Assimp stores an opaque material as transparent colour 1 with factor 1: alpha 0, which the
    // transparency check inverts.
    EXPECT_FLOAT_EQ(c.material->getDiffuse(osg::Material::FRONT).a(), 0.0f);
    conv.fixInvertedTransparency();
    const osg::Vec4 d = c.material->getDiffuse(osg::Material::FRONT);
    EXPECT_FLOAT_EQ(d.a(), 1.0f);
    EXPECT_FLOAT_EQ(d.r(), 0.5f);
    EXPECT_NEAR(c.material->getShininess(osg::Material::FRONT), 64.0f, 1e-4);

    osg::ref_ptr<osg::Node> root = read(file, "UseFbxRoot");
    ASSERT_TRUE(root.valid());
    EXPECT_NE(find<osg::Node>(root.get(), "Quad"), nullptr);
}

TEST(FbxReaderFile, BrokenFilesAreErrors) {
    const std::string file = walkFixture();
    ASSERT_FALSE(file.empty());
    const std::string text = readText(file);
    std::ofstream("cut.fbx", std::ios::binary) << text.substr(0, text.size() / 2);
    RR r = ReaderWriterFBX().readNode("cut.fbx", nullptr);
    EXPECT_EQ(r.status(), RR::ERROR_IN_READING_FILE);
    EXPECT_EQ(r.getNode(), nullptr);
}
