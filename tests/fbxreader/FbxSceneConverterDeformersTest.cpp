#include "ConverterHarness.h"

#include <osg/Geode>
#include <osgAnimation/MorphGeometry>

using namespace fbxtest;
using RR = osgDB::ReaderWriter::ReadResult;

TEST(FbxSceneConverterDeformers, SkinInfluencesAndBindMatrices) {
    TreeBuilder t;
    t.model(1, "Body", "Mesh");
    meshRecord(t, 2, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}, {0, 2, 1}});
    t.model(3, "Hips", "LimbNode");
    t.model(4, "Spine", "LimbNode");
    t.object("Deformer", 5, "Skin", "Skin");
    Node& a = t.object("Deformer", 6, "a", "Cluster", "SubDeformer");
    childValue(a, "Indexes", Property::fromInt32Array({0}));
    childValue(a, "Weights", Property::fromDoubleArray({0.7}));
    childValue(a, "TransformLink",
               Property::fromDoubleArray({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1}));
    Node& b = t.object("Deformer", 7, "b", "Cluster", "SubDeformer");
    childValue(b, "Indexes", Property::fromInt32Array({0, 1}));
    childValue(b, "Weights", Property::fromDoubleArray({0.3, 1.0}));
    t.object("Deformer", 8, "c", "Cluster", "SubDeformer"); // linked to nothing
    for (auto [s, d] : std::initializer_list<std::pair<int, int>>{
             {1, 0}, {3, 0}, {4, 3}, {2, 1}, {5, 2}, {6, 5}, {7, 5}, {8, 5}, {3, 6}, {4, 7}})
        t.oo(s, d);
    ConverterHarness h(t);
    h.convert();

    // The skinned mesh hangs under the skeleton of the root, not in its own node.
    osg::Group* root = h.root->asGroup();
    auto* skeleton = dynamic_cast<osgAnimation::Skeleton*>(root->getChild(0));
    ASSERT_NE(skeleton, nullptr);
    osg::Geode* geode = nullptr;
    for (unsigned i = 0; i < skeleton->getNumChildren(); ++i)
        if (auto* g = dynamic_cast<osg::Geode*>(skeleton->getChild(i)))
            geode = g;
    ASSERT_NE(geode, nullptr);
    auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(geode->getDrawable(0));
    ASSERT_NE(rig, nullptr);
    const osgAnimation::VertexInfluenceMap& map = *rig->getInfluenceMap();
    ASSERT_EQ(map.size(), 2u);
    // Both triangles share the vertex of control point 0, which is in both bones' influences.
    EXPECT_EQ(map.at("Hips").size(), 1u);
    EXPECT_FLOAT_EQ(map.at("Hips")[0].second, 0.7f);
    EXPECT_EQ(map.at("Spine").size(), 2u);
    EXPECT_FLOAT_EQ(map.at("Spine")[0].second, 0.3f);

    // Bind matrices went to the bones, as the inverse of the link transform.
    auto* hips = dynamic_cast<osgAnimation::Bone*>(h.converter->boneNodes.at(h.model(3)).get());
    ASSERT_NE(hips, nullptr);
    EXPECT_EQ(h.converter->bindMatrices.size(), 2u);
    EXPECT_EQ(h.converter->bindMatrices.at({h.model(3), rig}).getTrans(), osg::Vec3d(0, -2, 0));
    EXPECT_TRUE(h.converter->bindMatrices.at({h.model(4), rig}).isIdentity());
}

TEST(FbxSceneConverterDeformers, SharedControlPointsReachEveryRigAndBadIndicesNothing) {
    TreeBuilder t;
    t.model(1, "Body", "Mesh");
    // Material 1 takes polygons 0 and 2, material 0 polygons 1 and 3; control point 7 does not exist.
    Node& g =
        meshRecord(t, 2, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {{0, 1, 2}, {2, 1, 3}, {0, 2, 3}, {1, 0, 7}});
    Node& m = layerElement(g, "LayerElementMaterial", "ByPolygon", "IndexToDirect");
    childValue(m, "Materials", Property::fromInt32Array({1, 0, 1, 0}));
    t.model(3, "Hips", "LimbNode");
    t.model(4, "Spine", "LimbNode");
    t.object("Deformer", 5, "Skin", "Skin");
    Node& a = t.object("Deformer", 6, "a", "Cluster", "SubDeformer");
    childValue(a, "Indexes", Property::fromInt32Array({2, 99, -5, 0}));
    childValue(a, "Weights", Property::fromDoubleArray({0.5, 1.0, 1.0, 0.25}));
    Node& b = t.object("Deformer", 7, "b", "Cluster", "SubDeformer");
    childValue(b, "Indexes", Property::fromInt32Array({3, 1})); // the second index has no weight
    childValue(b, "Weights", Property::fromDoubleArray({1.0}));
    for (auto [s, d] : std::initializer_list<std::pair<int, int>>{
             {1, 0}, {3, 0}, {4, 3}, {2, 1}, {5, 2}, {6, 5}, {7, 5}, {3, 6}, {4, 7}})
        t.oo(s, d);
    ConverterHarness h(t);
    h.convert();

    auto* skeleton = dynamic_cast<osgAnimation::Skeleton*>(h.root->asGroup()->getChild(0));
    ASSERT_NE(skeleton, nullptr);
    osg::Geode* geode = nullptr;
    for (unsigned i = 0; i < skeleton->getNumChildren(); ++i)
        if (auto* gd = dynamic_cast<osg::Geode*>(skeleton->getChild(i)))
            geode = gd;
    ASSERT_NE(geode, nullptr);
    ASSERT_EQ(geode->getNumDrawables(), 2u);
    using Influence = std::vector<std::pair<unsigned, float>>;
    auto influence = [&](unsigned drawable, const std::string& bone) {
        auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(geode->getDrawable(drawable));
        const osgAnimation::VertexInfluenceMap& map = *rig->getInfluenceMap();
        auto it = map.find(bone);
        return it == map.end() ? Influence{} : Influence(it->second.begin(), it->second.end());
    };
    // Vertices of the first drawable: control points 0 1 2 3; of the second: 2 1 3 0 and one of
    // its own for the missing point. Each cluster entry lists the vertices of its control point.
    EXPECT_EQ(influence(0, "Hips"), (Influence{{2, 0.5f}, {0, 0.25f}}));
    EXPECT_EQ(influence(1, "Hips"), (Influence{{0, 0.5f}, {3, 0.25f}}));
    EXPECT_EQ(influence(0, "Spine"), (Influence{{3, 1.0f}}));
    EXPECT_EQ(influence(1, "Spine"), (Influence{{2, 1.0f}}));
    EXPECT_EQ(h.converter->bindMatrices.size(), 4u);
}

TEST(FbxSceneConverterDeformers, BlendShapesBecomeMorphTargetsWithWeightChannels) {
    TreeBuilder t;
    t.model(1, "Face", "Mesh");
    Node& g = meshRecord(t, 2, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}, {0, 2, 1}});
    Node& m = layerElement(g, "LayerElementMaterial", "ByPolygon", "IndexToDirect");
    childValue(m, "Materials", Property::fromInt32Array({0, 1}));
    for (int i = 0; i < 2; ++i) {
        Node& mat = t.object("Material", 10 + i, "m", "");
        childValue(mat, "ShadingModel", Property::fromString("phong"));
        t.oo(10 + i, 1);
    }
    t.object("Deformer", 3, "Shapes", "BlendShape");
    t.object("Deformer", 4, "Smile", "BlendShapeChannel", "SubDeformer");
    t.object("Deformer", 5, "Empty", "BlendShapeChannel", "SubDeformer"); // no target shape
    Node& shape = t.object("Geometry", 6, "SmileShape", "Shape");
    childValue(shape, "Indexes", Property::fromInt32Array({1}));
    childValue(shape, "Vertices", Property::fromDoubleArray({0, 3, 0}));
    for (auto [s, d] :
         std::initializer_list<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 4}})
        t.oo(s, d);
    t.object("AnimationStack", 100, "Take", "", "AnimStack");
    t.object("AnimationLayer", 101, "Base", "", "AnimLayer");
    t.oo(101, 100);
    t.object("AnimationStack", 110, "", "", "AnimStack"); // no name: no channels
    t.object("AnimationLayer", 111, "Base", "", "AnimLayer");
    t.oo(111, 110);
    t.curve(200, 201, 101, 4, "DeformPercent", "DeformPercent", {0, 1}, {0, 100});
    t.curve(210, 211, 111, 4, "DeformPercent", "DeformPercent", {0}, {50});
    ConverterHarness h(t);
    RR r = h.converter->readFbxMesh(*h.model(1), h.materialList(1));
    ASSERT_EQ(r.status(), RR::FILE_LOADED);
    auto* geode = dynamic_cast<osg::Geode*>(r.getNode());
    ASSERT_NE(geode, nullptr);
    ASSERT_EQ(geode->getNumDrawables(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        auto* morph = dynamic_cast<osgAnimation::MorphGeometry*>(geode->getDrawable(i));
        ASSERT_NE(morph, nullptr);
        ASSERT_EQ(morph->getMorphTargetList().size(), 1u);
        osg::Geometry* target = morph->getMorphTarget(0).getGeometry();
        EXPECT_EQ(target->getName(), "SmileShape");
        EXPECT_EQ(morph->getMorphTarget(0).getWeight(), 0.0f);
        // Control point 1 moved by the shape's offset in the target only.
        const auto* tv = dynamic_cast<const osg::Vec3Array*>(target->getVertexArray());
        const auto* mv = dynamic_cast<const osg::Vec3Array*>(morph->getVertexArray());
        ASSERT_EQ(tv->size(), 3u);
        const unsigned corner1 = i == 0 ? 1u : 2u; // the second triangle lists control point 1 last
        EXPECT_EQ((*tv)[corner1], osg::Vec3(1, 3, 0));
        EXPECT_EQ((*mv)[corner1], osg::Vec3(1, 0, 0));
    }
    ASSERT_TRUE(h.converter->animationManager.valid());
    const auto& anims = h.converter->animationManager->getAnimationList();
    ASSERT_EQ(anims.size(), 1u);
    EXPECT_EQ(anims[0]->getName(), "Take");
    ASSERT_EQ(anims[0]->getChannels().size(), 2u); // one per morph geometry
    auto* ch = dynamic_cast<osgAnimation::FloatLinearChannel*>(anims[0]->getChannels()[0].get());
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->getName(), "0");
    EXPECT_EQ(ch->getTargetName(), "Face 1");
    const auto& keys = *ch->getSamplerTyped()->getKeyframeContainerTyped();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_FLOAT_EQ(keys[1].getValue(), 1.0f);
    EXPECT_DOUBLE_EQ(keys[1].getTime(), 1.0);
}
