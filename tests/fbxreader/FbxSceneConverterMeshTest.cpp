#include "ConverterHarness.h"

#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osgAnimation/MorphGeometry>

using namespace fbxtest;
using RR = osgDB::ReaderWriter::ReadResult;

namespace {

// Vertices of a geometry as (x, y) pairs, in order.
std::vector<std::pair<float, float>> xy(const osg::Geometry* g) {
    std::vector<std::pair<float, float>> out;
    const auto* v = dynamic_cast<const osg::Vec3Array*>(g->getVertexArray());
    for (const auto& p : *v)
        out.emplace_back(p.x(), p.y());
    return out;
}

osg::Geode* geodeOf(osg::Node* n) {
    if (auto* g = dynamic_cast<osg::Geode*>(n))
        return g;
    if (auto* t = dynamic_cast<osg::MatrixTransform*>(n))
        return t->getNumChildren() ? dynamic_cast<osg::Geode*>(t->getChild(0)) : nullptr;
    return nullptr;
}

struct MeshCase {
    TreeBuilder t;
    fbx::Node* geometry;
    explicit MeshCase(const std::vector<double>& points, const std::vector<std::vector<int>>& polygons,
                      int materials = 0) {
        t.model(1, "Body", "Mesh");
        geometry = &meshRecord(t, 2, points, polygons);
        t.oo(1, 0);
        t.oo(2, 1);
        for (int i = 0; i < materials; ++i) {
            Node& m = t.object("Material", 10 + i, "m" + std::to_string(i), "");
            childValue(m, "ShadingModel", Property::fromString("phong"));
            t.oo(10 + i, 1);
        }
    }
};

RR read(ConverterHarness& h) {
    return h.converter->readFbxMesh(*h.model(1), h.materialList(1));
}

} // namespace

TEST(FbxSceneConverterMesh, QuadsSplitAlongTheRightDiagonal) {
    MeshCase c({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, -1, 0}, {{0, 1, 2, 3}, {0, 1, 2, 4}});
    ConverterHarness h(c.t);
    RR r = read(h);
    ASSERT_EQ(r.status(), RR::FILE_LOADED);
    osg::Geode* geode = geodeOf(r.getNode());
    ASSERT_NE(geode, nullptr);
    EXPECT_EQ(geode->getName(), "Body");
    ASSERT_EQ(geode->getNumDrawables(), 1u);
    const osg::Geometry* g = geode->getDrawable(0)->asGeometry();
    EXPECT_EQ(g->getName(), "Body");
    // Convex quad: (0,1,2) and (0,2,3). Second quad: corners 1-3, (0,1,3) and (1,2,3).
    std::vector<std::pair<float, float>> expected = {{0, 0}, {1, 0}, {1, 1},  {0, 0}, {1, 1}, {0, 1},
                                                     {0, 0}, {1, 0}, {2, -1}, {1, 0}, {1, 1}, {2, -1}};
    EXPECT_EQ(xy(g), expected);
    EXPECT_TRUE(FbxSceneConverter::splitQuadAlong02(*h.model(1)->mesh(), 0));
    EXPECT_FALSE(FbxSceneConverter::splitQuadAlong02(*h.model(1)->mesh(), 1));
    ASSERT_EQ(g->getNumPrimitiveSets(), 1u);
    EXPECT_EQ(g->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(g->getPrimitiveSet(0)->getNumIndices(), 12u);
}

TEST(FbxSceneConverterMesh, PentagonsFanOrTessellateAndShortPolygonsKeepNumbering) {
    const std::vector<double> pts = {0, 0, 0, 2, 0, 0, 3, 1, 0, 1, 2, 0, -1, 1, 0};
    for (bool tessellate : {false, true}) {
        MeshCase c(pts, {{0, 1}, {0, 1, 2, 3, 4}});
        // UVs per polygon vertex: the pentagon's corners must take entries 2..6.
        Node& uv = layerElement(*c.geometry, "LayerElementUV", "ByPolygonVertex", "Direct");
        childValue(uv, "UV", Property::fromDoubleArray({9, 9, 9, 9, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0}));
        ConverterHarness h(c.t, tessellate ? "TessellatePolygons" : "");
        RR r = read(h);
        ASSERT_EQ(r.status(), RR::FILE_LOADED);
        const osg::Geometry* g = geodeOf(r.getNode())->getDrawable(0)->asGeometry();
        const auto* tc = dynamic_cast<const osg::Vec2Array*>(g->getTexCoordArray(0));
        ASSERT_NE(tc, nullptr);
        if (!tessellate) {
            // Fan (0,1,2), (0,2,3), (0,3,4).
            ASSERT_EQ(tc->size(), 9u);
            const float u[] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
            for (size_t i = 0; i < 9; ++i)
                EXPECT_FLOAT_EQ((*tc)[i].x(), u[i]) << i;
        } else {
            // Five vertices appended for the tessellator, which turns them into triangles.
            ASSERT_EQ(tc->size(), 5u);
            EXPECT_FLOAT_EQ((*tc)[4].x(), 4);
            EXPECT_GE(g->getNumPrimitiveSets(), 1u);
        }
    }
}

TEST(FbxSceneConverterMesh, MaterialIndicesPickGeometries) {
    const std::vector<double> pts = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<std::vector<int>> tris = {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}};
    {
        MeshCase c(pts, tris, 2); // no material element: everything uses material 0
        ConverterHarness h(c.t);
        RR r = read(h);
        osg::Geode* geode = geodeOf(r.getNode());
        ASSERT_EQ(geode->getNumDrawables(), 1u);
        auto* mat = geode->getDrawable(0)->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL);
        ASSERT_NE(mat, nullptr);
        EXPECT_EQ(mat->getName(), "m0");
    }
    {
        MeshCase c(pts, tris, 3);
        Node& m = layerElement(*c.geometry, "LayerElementMaterial", "AllSame", "IndexToDirect");
        childValue(m, "Materials", Property::fromInt32Array({2}));
        ConverterHarness h(c.t);
        RR r = read(h);
        osg::Geode* geode = geodeOf(r.getNode());
        ASSERT_EQ(geode->getNumDrawables(), 1u);
        EXPECT_EQ(
            geode->getDrawable(0)->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL)->getName(),
            "m0");
    }
    {
        MeshCase c(pts, tris, 3);
        Node& m = layerElement(*c.geometry, "LayerElementMaterial", "ByPolygon", "IndexToDirect");
        childValue(m, "Materials", Property::fromInt32Array({2, 0, -1, 2}));
        ConverterHarness h(c.t);
        RR r = read(h);
        osg::Geode* geode = geodeOf(r.getNode());
        ASSERT_EQ(geode->getNumDrawables(), 3u);
        EXPECT_EQ(geode->getDrawable(0)->getName(), "Body 1");
        EXPECT_EQ(geode->getDrawable(2)->getName(), "Body 3");
        EXPECT_EQ(
            geode->getDrawable(0)->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL)->getName(),
            "m2");
        EXPECT_EQ(geode->getDrawable(2)->getStateSet(), nullptr); // index -1: no material state
        EXPECT_EQ(geode->getDrawable(0)->asGeometry()->getVertexArray()->getNumElements(), 6u);
    }
}

TEST(FbxSceneConverterMesh, NormalsColoursAndInvalidElements) {
    MeshCase c({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}, {2, 1, 0}});
    Node& n = layerElement(*c.geometry, "LayerElementNormal", "ByPolygon", "IndexToDirect");
    childValue(n, "Normals", Property::fromDoubleArray({0, 0, 1, 0, 0, -1}));
    childValue(n, "NormalsIndex", Property::fromInt32Array({1, 0}));
    Node& col = layerElement(*c.geometry, "LayerElementColor", "ByEdge", "Direct"); // not usable
    childValue(col, "Colors", Property::fromDoubleArray({1, 0, 0, 1}));
    ConverterHarness h(c.t);
    RR r = read(h);
    const osg::Geometry* g = geodeOf(r.getNode())->getDrawable(0)->asGeometry();
    EXPECT_EQ(g->getColorArray(), nullptr);
    const auto* normals = dynamic_cast<const osg::Vec3Array*>(g->getNormalArray());
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->size(), 6u);
    EXPECT_FLOAT_EQ((*normals)[0].z(), -1); // polygon 0 takes index entry 0 -> direct 1
    EXPECT_FLOAT_EQ((*normals)[5].z(), 1);
}

TEST(FbxSceneConverterMesh, GeometricTransformAndWrongAttribute) {
    MeshCase c({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}});
    pVec3(*c.t.findObject(1), "GeometricTranslation", 0, 0, 5);
    c.t.model(3, "Empty", "Null");
    c.t.oo(3, 0);
    ConverterHarness h(c.t);
    RR r = read(h);
    auto* mt = dynamic_cast<osg::MatrixTransform*>(r.getNode());
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->getMatrix().getTrans(), osg::Vec3d(0, 0, 5));
    EXPECT_EQ(h.converter->readFbxMesh(*h.model(3), {}).status(), RR::ERROR_IN_READING_FILE);
}

TEST(FbxSceneConverterMesh, SkinnedMeshWithoutClustersKeepsItsNode) {
    MeshCase c({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}});
    c.t.object("Deformer", 5, "Skin", "Skin");
    c.t.oo(5, 2);
    ConverterHarness h(c.t);
    RR r = read(h);
    ASSERT_EQ(r.status(), RR::FILE_LOADED);
    osg::Geode* geode = geodeOf(r.getNode());
    ASSERT_NE(geode, nullptr);
    auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(geode->getDrawable(0));
    ASSERT_NE(rig, nullptr);
    EXPECT_TRUE(rig->getInfluenceMap()->empty());
    EXPECT_TRUE(h.converter->bindMatrices.empty());
}
