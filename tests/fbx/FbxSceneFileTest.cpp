// The scene layer on files another program wrote, and the motion-export workflow on them: load a
// template, drop its animation, add a stack, a layer and keyed curves, write, and have Assimp
// import the result.
#include "FbxFixtures.h"
#include "FbxScene.h"

#include <gtest/gtest.h>

using namespace fbx;
using namespace fbxtest;

namespace {
// Searches every Model in the scene and returns the first one with exactly this name, or nullptr.
Model* modelNamed(const Scene& s, const std::string& name) {
    for (Model* m : s.objectsOf<Model>())
        if (m->name() == name)
            return m;
    return nullptr;
}
} // namespace

TEST(FbxSceneFile, ReadsAssimpAsciiFile) {
    // The test needs a fixture path; an empty one fails here before load is tried.
    const std::string file = walkFixture();
    ASSERT_FALSE(file.empty());
    Scene scene;
    Error err;
    ASSERT_TRUE(scene.load(file, err)) << err.message;
    EXPECT_TRUE(scene.axisSystem() == AxisSystem::openGL());

    Model* spine = modelNamed(scene, "Spine");
    ASSERT_NE(spine, nullptr);
    EXPECT_EQ(spine->parent(), scene.rootNode());
    EXPECT_EQ(spine->attributeType(), AttributeType::Skeleton);
    EXPECT_EQ(spine->lclTranslation(), (Vec3{0, 10, 0}));
    ASSERT_EQ(spine->children().size(), 1u);
    EXPECT_EQ(spine->children()[0]->name(), "Head");

    // The skinned mesh: one skin, a cluster per joint; the control points the clusters name exist.
    Mesh* mesh = nullptr;
    // Only direct children of the root are searched, and the last one that has a mesh is kept.
    for (Model* m : scene.rootNode()->children())
        if (m->mesh())
            mesh = m->mesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->polygonCount(), 36);
    ASSERT_EQ(mesh->skins().size(), 1u);
    auto clusters = mesh->skins()[0]->clusters();
    EXPECT_EQ(clusters.size(), 6u);
    // The cast to size_t turns a negative index into a huge value, so negative indices fail this
    // check as well as those past the end.
    for (Cluster* c : clusters)
        for (int32_t i : c->indices())
            EXPECT_LT(static_cast<size_t>(i), mesh->controlPoints().size());

    auto stacks = scene.animStacks();
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_EQ(stacks[0]->name(), "Motion");
    ASSERT_EQ(stacks[0]->layers().size(), 1u);
    AnimLayer* layer = stacks[0]->layers()[0];
    // The BVH keys the spine's X rotation 0, 5, 10.
    AnimCurve* rx = scene.curve(*modelNamed(scene, "Spine"), "Lcl Rotation", "X", *layer);
    ASSERT_NE(rx, nullptr);
    ASSERT_EQ(rx->keyCount(), 3);
    EXPECT_FLOAT_EQ(rx->keyValue(2), 10.0f);
}

TEST(FbxSceneFile, MotionExportWorkflowIsImportedByAssimp) {
    const std::string file = walkFixture();
    ASSERT_FALSE(file.empty());
    Scene scene;
    Error err;
    ASSERT_TRUE(scene.load(file, err)) << err.message;

    // Each stack is removed by its name. The two checks after the loop require removal to take the
    // stacks' curves and curve nodes with them.
    for (AnimStack* s : scene.animStacks())
        scene.removeAnimStacks(s->name());
    EXPECT_TRUE(scene.objectsOf<AnimCurve>().empty());
    EXPECT_TRUE(scene.objectsOf<AnimCurveNode>().empty());
    AnimStack* stack = scene.createAnimStack("stack");
    AnimLayer* layer = scene.createAnimLayer(*stack, "layer");

    const int frames = 4;
    for (const char* bone : {"Spine", "LeftUpLeg"}) {
        Model* m = modelNamed(scene, bone);
        ASSERT_NE(m, nullptr);
        // Rotation is switched off on each animated bone, and reading the file back later checks
        // that the flag was written.
        m->setRotationActive(false);
        for (const char* axis : {"X", "Y", "Z"}) {
            AnimCurve* c = scene.curve(*m, "Lcl Rotation", axis, *layer, true);
            for (int f = 0; f <= frames; ++f) {
                AnimKey k;
                // Frame f is f/30 seconds with value 5f, so the last frame, 4, is keyed at 4/30 s
                // with the value 20, which the read-back checks.
                k.time = secondsToTicks(f / 30.0);
                k.value = static_cast<float>(f * 5);
                k.flags = InterpolationLinear | TangentAuto;
                // keyAdd gives the index for the time, and keySet fills that key with the time,
                // value and flags.
                c->keySet(c->keyAdd(k.time), k);
            }
        }
    }

    // Each format is written, imported by Assimp, and then loaded again by our own reader.
    for (Format format : {Format::Binary, Format::Ascii}) {
        const std::string out = format == Format::Binary ? "motion-bin.fbx" : "motion-ascii.fbx";
        ASSERT_TRUE(scene.write(out, format, err)) << err.message;
        // Assimp reads our file: one animation, named after our stack, driving the two bones.
        const std::string info = assimpInfo(out);
        ASSERT_FALSE(info.empty()) << out;
        // The spacing in these strings must match Assimp's info output exactly.
        EXPECT_NE(info.find("Animations:         1"), std::string::npos) << info;
        EXPECT_NE(info.find("'stack'"), std::string::npos) << info;
        EXPECT_NE(info.find("Animation Channels: 2"), std::string::npos) << info;

        Scene back;
        ASSERT_TRUE(back.load(out, err)) << err.message;
        ASSERT_EQ(back.animStacks().size(), 1u);
        AnimLayer* l = back.animStacks()[0]->layers().at(0);
        Model* leg = modelNamed(back, "LeftUpLeg");
        AnimCurve* c = back.curve(*leg, "Lcl Rotation", "Y", *l);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->keyCount(), frames + 1);
        EXPECT_FLOAT_EQ(c->keyValue(frames), 20.0f);
        EXPECT_EQ(c->key(frames).time, secondsToTicks(frames / 30.0));
        EXPECT_FALSE(leg->rotationActive());
        // The test never sets localStop, so the written stack must take its stop from the last
        // key's time, 4/30 s.
        EXPECT_EQ(back.animStacks()[0]->localStop(), secondsToTicks(frames / 30.0));
    }
}
