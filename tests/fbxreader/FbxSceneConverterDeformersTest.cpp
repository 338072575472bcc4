#include "ConverterHarness.h"
#include "FbxFixtures.h"
#include "ReaderWriterFBX.h"
#include "StandardCharacter.h"
#include "TransformedArmatureFixture.h"

#include <osg/FrameStamp>
#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osg/io_utils>
#include <osgAnimation/MorphGeometry>
#include <osgUtil/UpdateVisitor>

#include <functional>
#include <set>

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

// Skinned characters read whole, as the program reads them: at the bind pose the skinned mesh is
// the mesh where its node places it, and animated it follows its bones, whatever transforms the
// armature, the mesh and their parents carry.
namespace {

namespace ta = transformedarmature;

osg::Matrixd toOsg(const ta::Matrix& m) {
    return osg::Matrixd(m.data()); // both row-vector, row-major
}

// One file to read and what its reading must give.
struct SkinSource {
    std::string path;
    osg::Matrixd meshToWorld;                    // rest mesh to world
    std::map<std::string, osg::Matrixd> bind;    // bone world matrices at bind time
    std::map<std::string, osg::Matrixd> sampled; // ... at `seconds` into the take (may be empty)
    std::string take;
    double seconds = 0.0;
};

struct SkinCase {
    const char* name;
    std::function<SkinSource()> make;
};

SkinSource fromFixture(ta::Variant v) {
    ta::Fixture f = ta::build(v);
    SkinSource s;
    s.path = std::string(ta::variantName(v)) + ".fbx";
    fbx::Error err;
    EXPECT_TRUE(f.document.writeFile(s.path, fbx::Format::Binary, err, 7400)) << err.message;
    s.meshToWorld = toOsg(f.meshToWorld);
    for (const auto& [bone, m] : f.bindWorld)
        s.bind[bone] = toOsg(m);
    for (const auto& [bone, m] : f.sampleWorld)
        s.sampled[bone] = toOsg(m);
    s.take = f.takeName;
    s.seconds = f.sampleSeconds;
    return s;
}

// Our standard character (its test variant, which has a take): armature at the origin, unscaled,
// mesh in place; each bone bound where its joint stands.
SkinSource standardCharacter(const std::string& path) {
    StandardCharacter::Options o;
    o.testVariant = true;
    std::string error;
    EXPECT_TRUE(StandardCharacter::write(path, o, error)) << error;
    SkinSource s;
    s.path = path;
    for (const auto& j : StandardCharacter::joints())
        s.bind[j.name] = osg::Matrixd::translate(j.position[0], j.position[1], j.position[2]);
    s.take = "Wave";
    s.seconds = 0.5;
    return s;
}

const std::vector<SkinCase>& skinCases() {
    static const std::vector<SkinCase> cases = [] {
        std::vector<SkinCase> c;
        for (ta::Variant v : ta::allVariants())
            c.push_back({ta::variantName(v), [v] { return fromFixture(v); }});
        c.push_back({"StandardCharacter", [] { return standardCharacter("standard.fbx"); }});
        // Assimp writes each cluster's Transform relative to its bone, as Blender does.
        c.push_back({"StandardCharacterThroughAssimp", [] {
                         SkinSource s = standardCharacter("standard-for-assimp.fbx");
                         s.path = fbxtest::assimpExportAscii(s.path, "standard-assimp.fbx");
                         return s;
                     }});
        return c;
    }();
    return cases;
}

template <class T> void collectAll(osg::Node* n, std::vector<T*>& out) {
    if (auto* t = dynamic_cast<T*>(n))
        out.push_back(t);
    if (osg::Group* g = n->asGroup())
        for (unsigned i = 0; i < g->getNumChildren(); ++i)
            collectAll(g->getChild(i), out);
    if (osg::Geode* g = n->asGeode())
        for (unsigned i = 0; i < g->getNumDrawables(); ++i)
            if (auto* t = dynamic_cast<T*>(g->getDrawable(i)))
                out.push_back(t);
}
template <class T> std::vector<T*> allOf(osg::Node* root) {
    std::vector<T*> out;
    collectAll(root, out);
    return out;
}

// Two update traversals at the given time: a skinned geode may come before its bones in the
// graph, so it sees their new matrices one traversal late.
void updateAt(osg::Node* root, int& frame, double seconds) {
    for (int i = 0; i < 2; ++i) {
        osgUtil::UpdateVisitor update;
        osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
        stamp->setFrameNumber(++frame);
        stamp->setSimulationTime(seconds);
        update.setFrameStamp(stamp.get());
        root->accept(update);
    }
}

void PrintTo(const SkinCase& c, std::ostream* os) {
    *os << c.name;
}

class SkinnedRead : public ::testing::TestWithParam<SkinCase> {
protected:
    void SetUp() override {
        source = GetParam().make();
        ASSERT_FALSE(source.path.empty());
        ReaderWriterFBX reader;
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options("UseFbxRoot ZUp");
        auto result = reader.readNode(source.path, options.get());
        ASSERT_TRUE(result.success()) << result.message();
        root = result.getNode();
        // The root holds the axis conversion; below it stand the file's own axes.
        auto* axes = dynamic_cast<osg::MatrixTransform*>(root.get());
        ASSERT_NE(axes, nullptr);
        toFile = osg::Matrixd::inverse(axes->getMatrix());
        for (auto* b : allOf<osgAnimation::Bone>(root.get()))
            bones[b->getName()] = b;
        rigs = allOf<osgAnimation::RigGeometry>(root.get());
        ASSERT_FALSE(rigs.empty());
        for (osgAnimation::RigGeometry* rig : rigs) {
            const auto* v = dynamic_cast<const osg::Vec3Array*>(rig->getSourceGeometry()->getVertexArray());
            ASSERT_NE(v, nullptr);
            for (const osg::Vec3& p : *v)
                extent.expandBy(osg::Vec3d(p) * source.meshToWorld);
        }
        tolerance = 1e-4 * std::max(1.0, extent.radius());
    }

    osg::Matrixd world(const osg::Node& n) const { return n.getWorldMatrices()[0] * toFile; }

    // The bones that carry the skin, where they are expected (those the table lists).
    void expectBonesAt(const std::map<std::string, osg::Matrixd>& expected) {
        std::set<std::string> skinning;
        for (osgAnimation::RigGeometry* rig : rigs)
            for (const auto& [name, influence] : *rig->getInfluenceMap())
                skinning.insert(name);
        for (const std::string& name : skinning) {
            SCOPED_TRACE(name);
            if (!expected.count(name) || !bones.count(name))
                continue; // not listed, or not a bone: the skin check reports it
            const osg::Matrixd& m = expected.at(name);
            const osg::Matrixd actual = world(*bones.at(name));
            // Rows of rotation and scale against the bone's size, translation against the model's.
            double scale = 1.0;
            for (int i = 0; i < 3; ++i)
                scale = std::max(scale, osg::Vec3d(m(i, 0), m(i, 1), m(i, 2)).length());
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(actual(i, j), m(i, j), i < 3 ? 1e-4 * scale : tolerance) << i << "," << j;
        }
    }

    // Every skinned vertex in world terms against its rest position moved, per bone, by the
    // bone's world matrix at bind time undone and its current one applied, weighted. Returns the
    // largest distance a vertex moved from rest.
    double expectSkinFollowsBones() {
        double moved = 0.0;
        for (osgAnimation::RigGeometry* rig : rigs) {
            SCOPED_TRACE(rig->getName());
            const auto& rest =
                static_cast<const osg::Vec3Array&>(*rig->getSourceGeometry()->getVertexArray());
            const auto* skinned = dynamic_cast<const osg::Vec3Array*>(rig->getVertexArray());
            EXPECT_NE(skinned, nullptr);
            if (!skinned || skinned->size() != rest.size())
                return moved;
            std::vector<osg::Vec3d> expected(rest.size());
            std::vector<double> weight(rest.size(), 0.0);
            for (const auto& [name, influence] : *rig->getInfluenceMap()) {
                EXPECT_EQ(bones.count(name), 1u) << name;
                EXPECT_EQ(source.bind.count(name), 1u) << name;
                if (!bones.count(name) || !source.bind.count(name))
                    continue;
                const osg::Matrixd move =
                    osg::Matrixd::inverse(source.bind.at(name)) * world(*bones.at(name));
                for (const auto& [vertex, w] : influence) {
                    expected[vertex] += osg::Vec3d(rest[vertex]) * source.meshToWorld * move * w;
                    weight[vertex] += w;
                }
            }
            const osg::Matrixd geometryToWorld = world(*rig->getParent(0));
            int wrong = 0;
            for (size_t v = 0; v < rest.size(); ++v) {
                if (weight[v] == 0.0)
                    continue;
                const osg::Vec3d actual = osg::Vec3d((*skinned)[v]) * geometryToWorld;
                const osg::Vec3d want = expected[v] / weight[v];
                moved = std::max(moved, (actual - osg::Vec3d(rest[v]) * source.meshToWorld).length());
                if ((actual - want).length() > tolerance && ++wrong <= 5)
                    ADD_FAILURE() << "vertex " << v << " at " << actual << ", expected " << want;
            }
            EXPECT_EQ(wrong, 0) << "of " << rest.size() << " vertices";
        }
        return moved;
    }

    SkinSource source;
    osg::ref_ptr<osg::Node> root;
    osg::Matrixd toFile;
    std::map<std::string, osgAnimation::Bone*> bones;
    std::vector<osgAnimation::RigGeometry*> rigs;
    osg::BoundingSphered extent;
    double tolerance = 0.0;
};

TEST_P(SkinnedRead, AtTheBindPoseTheSkinIsTheRestMesh) {
    int frame = 0;
    updateAt(root.get(), frame, 0.0);
    expectBonesAt(source.bind);
    // Inverse bind matrices in skeleton space, one per bone whatever the mesh: each undoes its
    // bone's place in the skeleton.
    for (osgAnimation::RigGeometry* rig : rigs)
        for (const auto& [name, influence] : *rig->getInfluenceMap()) {
            if (!bones.count(name))
                continue;
            const osgAnimation::Bone& b = *bones.at(name);
            const osg::Matrixd rest = b.getInvBindMatrixInSkeletonSpace() * b.getMatrixInSkeletonSpace();
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    EXPECT_NEAR(rest(i, j), i == j ? 1.0 : 0.0, i < 3 ? 1e-5 : tolerance) << name;
        }
    EXPECT_LT(expectSkinFollowsBones(), tolerance);
}

TEST_P(SkinnedRead, AnimatedTheSkinFollowsItsBones) {
    osgAnimation::BasicAnimationManager* manager = nullptr;
    for (osg::Node* n : allOf<osg::Node>(root.get()))
        if (auto* m = dynamic_cast<osgAnimation::BasicAnimationManager*>(n->getUpdateCallback()))
            manager = m;
    ASSERT_NE(manager, nullptr);
    osgAnimation::Animation* take = nullptr;
    for (const auto& a : manager->getAnimationList())
        if (a->getName() == source.take)
            take = a.get();
    ASSERT_NE(take, nullptr);
    int frame = 0;
    updateAt(root.get(), frame, 0.0);
    manager->playAnimation(take);
    updateAt(root.get(), frame, 0.0);
    updateAt(root.get(), frame, source.seconds);
    expectBonesAt(source.sampled);
    EXPECT_GT(expectSkinFollowsBones(), 100 * tolerance); // the take moves the skin
}

INSTANTIATE_TEST_SUITE_P(Characters, SkinnedRead, ::testing::ValuesIn(skinCases()),
                         [](const ::testing::TestParamInfo<SkinCase>& info) { return info.param.name; });

} // namespace
