/*
 * Checks how readFbxMesh and the whole scene conversion turn FBX meshes into geodes and
 * geometries. The tests cover triangulation of quads and larger polygons, splitting by material
 * into separate drawables, and normal, UV and colour elements, including indices that fall outside
 * their arrays. They also cover geometric transforms, skins and blend shapes, control points that
 * are inflated lazily under an array budget, vertex sharing, and the index width. Each test builds
 * its scene with TreeBuilder or MeshCase, converts it through ConverterHarness, and reads the
 * drawn triangles back per corner with the meshcorners helpers. The later tests work out a
 * reference for every corner from the fbx::Mesh alone and compare each drawable against it.
 */
#include "ConverterHarness.h"
#include "MeshCorners.h"
#include "ReaderWriterFBX.h"
#include "StandardCharacter.h"

#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osgAnimation/MorphGeometry>

#include <fstream>
#include <sstream>

using namespace fbxtest;
using RR = osgDB::ReaderWriter::ReadResult;

namespace {

using meshcorners::cornerVertices;
using meshcorners::perCorner;
using meshcorners::xyPerCorner;

// Accepts either a bare Geode or a MatrixTransform whose first child is the Geode. readFbxMesh
// returns a transform when the model has a geometric offset. Anything else gives null.
osg::Geode* geodeOf(osg::Node* n) {
    if (auto* g = dynamic_cast<osg::Geode*>(n))
        return g;
    if (auto* t = dynamic_cast<osg::MatrixTransform*>(n))
        return t->getNumChildren() ? dynamic_cast<osg::Geode*>(t->getChild(0)) : nullptr;
    return nullptr;
}

// Model 1 "Body" sits on the root and has geometry 2 beneath it. Material i gets id 10 + i and the
// name "m" + i, and is connected to the model in index order. Other objects in these tests use ids
// below 10.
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

// Converts model 1 with the material list that the harness builds for it.
RR read(ConverterHarness& h) {
    return h.converter->readFbxMesh(*h.model(1), h.materialList(1));
}

} // namespace

TEST(FbxSceneConverterMesh, QuadsSplitAlongTheRightDiagonal) {
    // Points 0 to 3 form the unit square and point 4 is (2, -1). The first quad splits along
    // corners 0 and 2. The second quad, whose corner 3 is the point (2, -1), is expected not to
    // split that way, so it splits along corners 1 and 3.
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
    EXPECT_EQ(xyPerCorner(*g), expected);
    EXPECT_TRUE(FbxSceneConverter::splitQuadAlong02(*h.model(1)->mesh(), 0));
    EXPECT_FALSE(FbxSceneConverter::splitQuadAlong02(*h.model(1)->mesh(), 1));
    ASSERT_EQ(g->getNumPrimitiveSets(), 1u);
    EXPECT_EQ(g->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_TRIANGLES));
    // Four triangles of three indices each, in one GL_TRIANGLES set.
    EXPECT_EQ(g->getPrimitiveSet(0)->getNumIndices(), 12u);
}

TEST(FbxSceneConverterMesh, PentagonsFanOrTessellateAndShortPolygonsKeepNumbering) {
    // The first polygon, {0, 1}, has only two corners and draws nothing. It still takes UV entries
    // 0 and 1, so the pentagon's UVs start at entry 2, with u = 0..4 there.
    const std::vector<double> pts = {0, 0, 0, 2, 0, 0, 3, 1, 0, 1, 2, 0, -1, 1, 0};
    for (bool tessellate : {false, true}) {
        MeshCase c(pts, {{0, 1}, {0, 1, 2, 3, 4}});
        // UVs per polygon vertex: the pentagon's corners must take entries 2..6.
        Node& uv = layerElement(*c.geometry, "LayerElementUV", "ByPolygonVertex", "Direct");
        childValue(uv, "UV", Property::fromDoubleArray({9, 9, 9, 9, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0}));
        // The same mesh is read once with the TessellatePolygons option and once without it.
        ConverterHarness h(c.t, tessellate ? "TessellatePolygons" : "");
        RR r = read(h);
        ASSERT_EQ(r.status(), RR::FILE_LOADED);
        const osg::Geometry* g = geodeOf(r.getNode())->getDrawable(0)->asGeometry();
        const auto* tc = dynamic_cast<const osg::Vec2Array*>(g->getTexCoordArray(0));
        ASSERT_NE(tc, nullptr);
        if (!tessellate) {
            // Fan (0,1,2), (0,2,3), (0,3,4).
            const std::vector<osg::Vec2> uv = perCorner<osg::Vec2Array>(tc, cornerVertices(*g));
            ASSERT_EQ(uv.size(), 9u);
            // Reading the fan (0,1,2), (0,2,3), (0,3,4) through the UV entries gives u values 0 1
            // 2, 0 2 3 and 0 3 4.
            const float u[] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
            for (size_t i = 0; i < 9; ++i)
                EXPECT_FLOAT_EQ(uv[i].x(), u[i]) << i;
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
        // Two materials but no material element means one drawable, which uses the first material.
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
        // With AllSame mapping the listed index 2 is not used, and the single drawable still takes
        // m0.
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
        // The per-polygon indices {2, 0, -1, 2} give three drawables in order of first use: m2 for
        // polygons 0 and 3 (six corners), then m0, then index -1 with no state set. Drawable names
        // count from "Body 1".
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
        EXPECT_EQ(cornerVertices(*geode->getDrawable(0)->asGeometry()).size(), 6u);
    }
    {
        // Direct by polygon: polygon p takes material p; past the list, no material state.
        MeshCase c(pts, tris, 3);
        // There is no Materials array, so polygon p takes material p. Polygon 3 is past the three
        // materials and gets a fourth drawable with no state set.
        layerElement(*c.geometry, "LayerElementMaterial", "ByPolygon", "Direct");
        ConverterHarness h(c.t);
        RR r = read(h);
        osg::Geode* geode = geodeOf(r.getNode());
        ASSERT_EQ(geode->getNumDrawables(), 4u);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(
                geode->getDrawable(i)->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL)->getName(),
                "m" + std::to_string(i));
        EXPECT_EQ(geode->getDrawable(3)->getStateSet(), nullptr);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(cornerVertices(*geode->getDrawable(i)->asGeometry()).size(), 3u);
    }
}

TEST(FbxSceneConverterMesh, NormalsColoursAndInvalidElements) {
    MeshCase c({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}, {2, 1, 0}});
    // Through NormalsIndex {1, 0}, polygon 0 reads normal entry 1 (z = -1) and polygon 1 reads
    // entry 0 (z = 1). Corner 5 belongs to polygon 1.
    Node& n = layerElement(*c.geometry, "LayerElementNormal", "ByPolygon", "IndexToDirect");
    childValue(n, "Normals", Property::fromDoubleArray({0, 0, 1, 0, 0, -1}));
    childValue(n, "NormalsIndex", Property::fromInt32Array({1, 0}));
    // A ByEdge mapping is not one the converter uses, so the geometry gets no colour array at all.
    Node& col = layerElement(*c.geometry, "LayerElementColor", "ByEdge", "Direct"); // not usable
    childValue(col, "Colors", Property::fromDoubleArray({1, 0, 0, 1}));
    ConverterHarness h(c.t);
    RR r = read(h);
    const osg::Geometry* g = geodeOf(r.getNode())->getDrawable(0)->asGeometry();
    EXPECT_EQ(g->getColorArray(), nullptr);
    const std::vector<osg::Vec3> normals = perCorner<osg::Vec3Array>(g->getNormalArray(), cornerVertices(*g));
    ASSERT_EQ(normals.size(), 6u);
    EXPECT_FLOAT_EQ(normals[0].z(), -1); // polygon 0 takes index entry 0 -> direct 1
    EXPECT_FLOAT_EQ(normals[5].z(), 1);
}

TEST(FbxSceneConverterMesh, EntriesPastTheirArraysReadAsZerosAndOpaque) {
    // Corner 2 names a control point the mesh does not have; indices past an array or negative
    // give zeros, and a colour so read is opaque black.
    MeshCase c({1, 1, 1, 2, 2, 2, 3, 3, 3}, {{0, 1, 7}});
    // NormalsIndex {0, 5, -1}: corner 0 reads entry 0, and corners 1 and 2 point past the array or
    // below it and read zeros.
    Node& n = layerElement(*c.geometry, "LayerElementNormal", "ByPolygonVertex", "IndexToDirect");
    childValue(n, "Normals", Property::fromDoubleArray({0, 0, 1}));
    childValue(n, "NormalsIndex", Property::fromInt32Array({0, 5, -1}));
    Node& uv = layerElement(*c.geometry, "LayerElementUV", "ByPolygonVertex", "Direct");
    // Only two direct UVs are given, so corner 2 has none and reads (0, 0).
    childValue(uv, "UV", Property::fromDoubleArray({0.25, 0.5, 0.75, 1}));
    Node& col = layerElement(*c.geometry, "LayerElementColor", "ByPolygonVertex", "IndexToDirect");
    childValue(col, "Colors", Property::fromDoubleArray({1, 0, 0, 0.5}));
    // ColorIndex entry 3 for corner 1 is past the single colour, so that corner reads opaque black
    // (0, 0, 0, 1).
    childValue(col, "ColorIndex", Property::fromInt32Array({0, 3, 0}));
    ConverterHarness h(c.t);
    RR r = read(h);
    ASSERT_EQ(r.status(), RR::FILE_LOADED);
    const osg::Geometry* g = geodeOf(r.getNode())->getDrawable(0)->asGeometry();
    const std::vector<unsigned> corners = cornerVertices(*g);
    const auto points = perCorner<osg::Vec3Array>(g->getVertexArray(), corners);
    const auto normals = perCorner<osg::Vec3Array>(g->getNormalArray(), corners);
    const auto uvs = perCorner<osg::Vec2Array>(g->getTexCoordArray(0), corners);
    const auto colors = perCorner<osg::Vec4Array>(g->getColorArray(), corners);
    ASSERT_EQ(points.size(), 3u);
    ASSERT_EQ(normals.size(), 3u);
    ASSERT_EQ(uvs.size(), 3u);
    ASSERT_EQ(colors.size(), 3u);
    EXPECT_EQ(points[0], osg::Vec3(1, 1, 1));
    // Corner 2 names control point 7 of a three-point mesh, so its position is the origin.
    EXPECT_EQ(points[2], osg::Vec3(0, 0, 0));
    EXPECT_EQ(normals[0], osg::Vec3(0, 0, 1));
    EXPECT_EQ(normals[1], osg::Vec3(0, 0, 0));
    EXPECT_EQ(normals[2], osg::Vec3(0, 0, 0));
    EXPECT_EQ(uvs[1], osg::Vec2(0.75f, 1));
    EXPECT_EQ(uvs[2], osg::Vec2(0, 0));
    EXPECT_EQ(colors[0], osg::Vec4(1, 0, 0, 0.5f));
    EXPECT_EQ(colors[1], osg::Vec4(0, 0, 0, 1));
}

TEST(FbxSceneConverterMesh, GeometricTransformAndWrongAttribute) {
    MeshCase c({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}});
    // A GeometricTranslation of (0, 0, 5) on the model is expected to wrap the geode in a
    // MatrixTransform with exactly that translation.
    pVec3(*c.t.findObject(1), "GeometricTranslation", 0, 0, 5);
    c.t.model(3, "Empty", "Null");
    c.t.oo(3, 0);
    ConverterHarness h(c.t);
    RR r = read(h);
    auto* mt = dynamic_cast<osg::MatrixTransform*>(r.getNode());
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->getMatrix().getTrans(), osg::Vec3d(0, 0, 5));
    // Model 3 carries a Null attribute rather than a mesh, so readFbxMesh reports a read error.
    EXPECT_EQ(h.converter->readFbxMesh(*h.model(3), {}).status(), RR::ERROR_IN_READING_FILE);
}

// A skin deformer without any clusters still yields a RigGeometry, but with an empty influence map
// and no bind matrices recorded.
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

namespace {

// The document as a binary file gives it back: large arrays compressed and inflated on first use,
// within the given budget.
void throughBinaryFile(fbx::Document& doc, uint64_t budget) {
    std::vector<char> bytes;
    fbx::Error err;
    ASSERT_TRUE(doc.writeMemory(bytes, fbx::Format::Binary, err)) << err.message;
    fbx::Document read;
    // The budget is set on the new document before it reads the bytes, so the limit covers every
    // array it inflates later.
    read.setArrayBudget(budget);
    ASSERT_TRUE(read.readMemory(std::move(bytes), err)) << err.message;
    // The caller's document is replaced, so the TreeBuilder from then on holds the version read
    // back from binary.
    doc = std::move(read);
}

// Depth-first search that returns the first Geode in child order, or null when there is none.
osg::Geode* firstGeode(osg::Node* n) {
    if (!n)
        return nullptr;
    if (osg::Geode* g = n->asGeode())
        return g;
    if (osg::Group* group = n->asGroup())
        for (unsigned i = 0; i < group->getNumChildren(); ++i)
            if (osg::Geode* g = firstGeode(group->getChild(i)))
                return g;
    return nullptr;
}

// Everything a converted mesh holds per control point: vertices, influences, morph targets.
std::string describe(const osg::Geode& geode) {
    std::ostringstream s;
    // Assumes the vertex array is a Vec3Array, as the converter produces.
    auto vertices = [&](const osg::Geometry& g) {
        const auto* v = dynamic_cast<const osg::Vec3Array*>(g.getVertexArray());
        for (const osg::Vec3& p : *v)
            s << ' ' << p.x() << ',' << p.y() << ',' << p.z();
    };
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
        const osg::Geometry& g = *geode.getDrawable(i)->asGeometry();
        s << "vertices";
        vertices(g);
        // Influences are printed as the bone name followed by index:weight pairs, in the map's
        // order.
        if (const auto* rig = dynamic_cast<const osgAnimation::RigGeometry*>(&g))
            for (const auto& [bone, influence] : *rig->getInfluenceMap()) {
                s << " | " << bone;
                for (const auto& iw : influence)
                    s << ' ' << iw.first << ':' << iw.second;
            }
        if (const auto* morph = dynamic_cast<const osgAnimation::MorphGeometry*>(&g))
            for (const auto& target : morph->getMorphTargetList()) {
                s << " | target";
                vertices(*target.getGeometry());
            }
        s << '\n';
    }
    return s.str();
}

enum class Deformer { None, Skin, BlendShape };

// One triangle on control points 0 1 2 of the given points. The skin and the blend shape also
// name control point 3, which no polygon uses, and one far past it.
void deformedTriangle(TreeBuilder& t, const std::vector<double>& points, Deformer deformer) {
    t.model(1, "Body", "Mesh");
    meshRecord(t, 2, points, {{0, 1, 2}});
    t.oo(1, 0);
    t.oo(2, 1);
    if (deformer == Deformer::Skin) {
        t.model(3, "Hips", "LimbNode");
        t.object("Deformer", 5, "Skin", "Skin");
        Node& c = t.object("Deformer", 6, "c", "Cluster", "SubDeformer");
        // The cluster weights points 0, 2, 3 and 50000. Only 0 and 2 lie on the triangle, and
        // 50000 is beyond even the 100000-point mesh... no, it lies inside the declared points but
        // is never used by a polygon.
        childValue(c, "Indexes", Property::fromInt32Array({0, 2, 3, 50000}));
        childValue(c, "Weights", Property::fromDoubleArray({0.5, 0.25, 1, 1}));
        // Connections: Hips to the root, the skin to geometry 2, the cluster to the skin, and Hips
        // to the cluster as its link.
        for (auto [s, d] : std::initializer_list<std::pair<int, int>>{{3, 0}, {5, 2}, {6, 5}, {3, 6}})
            t.oo(s, d);
    } else if (deformer == Deformer::BlendShape) {
        t.object("Deformer", 5, "Shapes", "BlendShape");
        t.object("Deformer", 6, "Open", "BlendShapeChannel", "SubDeformer");
        Node& shape = t.object("Geometry", 7, "OpenShape", "Shape");
        childValue(shape, "Indexes", Property::fromInt32Array({1, 3, 50000}));
        // The shape's vertices are offsets. Point 1, at (1, 0, 0), plus (0, 3, 0) gives the target
        // (1, 3, 0) checked below.
        childValue(shape, "Vertices", Property::fromDoubleArray({0, 3, 0, 1, 1, 1, 2, 2, 2}));
        for (auto [s, d] : std::initializer_list<std::pair<int, int>>{{5, 2}, {6, 5}, {7, 6}})
            t.oo(s, d);
    }
}

// Three points for the triangle plus a fourth, (7, 7, 7), that only the deformers name.
const std::vector<double> kUsedPoints = {0, 0, 0, 1, 0, 0, 0, 1, 0, 7, 7, 7};
constexpr size_t kDeclaredPoints = 100000; // 2.4 MB of coordinates once inflated

// 300000 zero doubles with the used points copied in front, so the large mesh begins exactly like
// the small one.
std::vector<double> paddedPoints() {
    std::vector<double> points(3 * kDeclaredPoints, 0.0);
    std::copy(kUsedPoints.begin(), kUsedPoints.end(), points.begin());
    return points;
}

} // namespace

TEST(FbxSceneConverterMesh, ControlPointsNoPolygonUsesAreNeverCopied) {
    // A mesh declaring 100000 control points of which a triangle uses three converts as the same
    // mesh with four, while its document may inflate no more than 64 KB: only the points used
    // are ever inflated, and skin and blend shape keep the file's numbering.
    for (Deformer deformer : {Deformer::None, Deformer::Skin, Deformer::BlendShape}) {
        SCOPED_TRACE(static_cast<int>(deformer));
        TreeBuilder small;
        deformedTriangle(small, kUsedPoints, deformer);
        // The reference is converted from the four-point mesh with no budget at all.
        ConverterHarness reference(small);
        reference.convert();
        osg::Geode* expected = firstGeode(reference.root.get());
        ASSERT_NE(expected, nullptr);

        TreeBuilder large;
        deformedTriangle(large, paddedPoints(), deformer);
        // The large document is read back from a binary file with a 64 KB budget, far below its
        // 2.4 MB of points.
        throughBinaryFile(large.doc, 65536);
        ConverterHarness h(large);
        h.convert();
        osg::Geode* geode = firstGeode(h.root.get());
        ASSERT_NE(geode, nullptr);

        EXPECT_EQ(describe(*geode), describe(*expected));
        EXPECT_FALSE(h.scene->document().arrayError()) << h.scene->document().arrayError().message;
        EXPECT_LT(h.scene->document().arrayBytesInUse(), 65536u);
        const fbx::Mesh* mesh = h.model(1)->mesh();
        // The mesh still reports its declared 100000 points, while only the three that a polygon
        // touches are held.
        EXPECT_EQ(mesh->controlPointCount(), kDeclaredPoints);
        EXPECT_EQ(mesh->usedControlPoints().size(), 3u);

        // The comparison holds something: the deformer reached the used points only.
        const std::string d = describe(*expected);
        EXPECT_NE(d.find("vertices 0,0,0 1,0,0 0,1,0"), std::string::npos) << d;
        if (deformer == Deformer::Skin) {
            // The Hips influences keep the file's numbers 0 and 2. The weights for points 3 and
            // 50000 do not appear.
            EXPECT_NE(d.find("| Hips 0:0.5 2:0.25\n"), std::string::npos) << d;
        }
        if (deformer == Deformer::BlendShape) {
            // Point 1 moved by (0, 3, 0), with points 0 and 2 unchanged.
            EXPECT_NE(d.find("| target 0,0,0 1,3,0 0,1,0\n"), std::string::npos) << d;
        }
    }
}

TEST(FbxSceneConverterMesh, PolygonOnTheLastControlPointNeedsThemAllWithinTheBudget) {
    TreeBuilder t;
    t.model(1, "Body", "Mesh");
    // Touching the last control point requires all 100000 points, which comes to 2.4 MB against a
    // 64 KB budget.
    meshRecord(t, 2, paddedPoints(), {{0, 1, static_cast<int>(kDeclaredPoints) - 1}});
    t.oo(1, 0);
    t.oo(2, 1);
    throughBinaryFile(t.doc, 65536);
    ConverterHarness h(t);
    // The read result is ignored. What matters is that the points were refused and that the
    // document recorded an error naming the array and the budget.
    read(h);
    // Refused, not converted from a part of the points.
    EXPECT_TRUE(h.model(1)->mesh()->usedControlPoints().empty());
    const fbx::Error err = h.scene->document().arrayError();
    EXPECT_NE(err.message.find("'Vertices'"), std::string::npos) << err.message;
    EXPECT_NE(err.message.find("budget of 65536 bytes"), std::string::npos) << err.message;
    EXPECT_GT(err.offset, 0u);
}

TEST(FbxSceneConverterMesh, ControlPointsThatCannotBeReadFailTheRead) {
    TreeBuilder t;
    deformedTriangle(t, paddedPoints(), Deformer::None);
    std::vector<char> bytes;
    fbx::Error err;
    ASSERT_TRUE(t.doc.writeMemory(bytes, fbx::Format::Binary, err)) << err.message;
    std::string file(bytes.begin(), bytes.end());
    // The undamaged file is written to the working directory as the control case.
    std::ofstream("sound.fbx", std::ios::binary) << file;
    // The compressed control points then claim one value more than their stream holds.
    auto header = [](uint32_t count) {
        std::string h = "d";
        h.append(reinterpret_cast<const char*>(&count), 4);
        const uint32_t zlib = 1;
        h.append(reinterpret_cast<const char*>(&zlib), 4);
        return h;
    };
    const size_t at = file.find(header(3 * kDeclaredPoints));
    ASSERT_NE(at, std::string::npos);
    // Replaces the nine header bytes of the 300000-value control-point array with a count of
    // 300001.
    file.replace(at, 9, header(3 * kDeclaredPoints + 1));
    std::ofstream("damaged.fbx", std::ios::binary) << file;

    ReaderWriterFBX reader;
    EXPECT_EQ(reader.readNode("sound.fbx", nullptr).status(), RR::FILE_LOADED);
    const RR r = reader.readNode("damaged.fbx", nullptr);
    // The damaged file fails the whole read, and the message names the 'Vertices' array and its
    // claimed length.
    EXPECT_EQ(r.status(), RR::ERROR_IN_READING_FILE);
    EXPECT_NE(r.message().find("'Vertices'"), std::string::npos) << r.message();
    EXPECT_NE(r.message().find("ends before its 300001 elements"), std::string::npos) << r.message();
}

namespace {

// What the mesh's polygons draw, worked out from the FBX mesh alone, one record per triangle
// corner: the reference that the shared vertices must give back.
struct ReferenceCorner {
    int material = 0;
    // -1 marks a corner whose control point has not been set.
    int controlPoint = -1;
    osg::Vec3 position, normal, target;
    osg::Vec2 uv;
    osg::Vec4 color;
    meshcorners::Weights weights;
};

// Returns the element only when both its mapping and its reference mode are ones the reference
// handles; otherwise null. The ByEdge colour above is rejected this way.
const fbx::LayerElement* usable(const fbx::LayerElement* e) {
    if (!e)
        return nullptr;
    const fbx::MappingMode m = e->mappingMode();
    const bool mapping = m == fbx::MappingMode::ByControlPoint || m == fbx::MappingMode::ByPolygonVertex ||
                         m == fbx::MappingMode::ByPolygon;
    const bool reference = e->referenceMode() == fbx::ReferenceMode::Direct ||
                           e->referenceMode() == fbx::ReferenceMode::IndexToDirect;
    return mapping && reference ? e : nullptr;
}

std::vector<ReferenceCorner> referenceCorners(const fbx::Mesh& mesh,
                                              const std::vector<MaterialStateContent>& materials) {
    // For each kind of element, the first layer that has one wins.
    const fbx::LayerElement *normals = nullptr, *colors = nullptr, *materialElement = nullptr;
    for (const fbx::Layer& l : mesh.layers()) {
        normals = normals ? normals : l.normal;
        colors = colors ? colors : l.color;
        materialElement = materialElement ? materialElement : l.material;
    }
    normals = usable(normals);
    colors = usable(colors);
    // The UV element is picked as the converter picks it: by the UV set the diffuse channel names,
    // or the channel's default.
    const fbx::LayerElement* uvs = usable(
        FbxSceneConverter::findUVElement(FbxSceneConverter::uvSetNameForChannel(materials, "DiffuseColor"),
                                         FbxSceneConverter::TextureChannel::Diffuse, mesh));
    const std::vector<fbx::Vec3>& points = mesh.usedControlPoints();
    // Starts equal to the points. Each channel that has shapes overwrites it with its first
    // shape's full control points, so the last such channel wins.
    std::vector<fbx::Vec3> targetPoints = points;
    for (const fbx::BlendShape* b : mesh.blendShapes())
        for (const fbx::BlendShapeChannel* ch : b->channels())
            if (!ch->shapes().empty())
                targetPoints = ch->shapes().front()->fullControlPoints(points);
    // Keyed by control point. Only clusters with a link count, and only pairs that lie within both
    // the indices and the weights arrays.
    std::map<int, meshcorners::Weights> weights;
    for (const fbx::Skin* skin : mesh.skins())
        for (const fbx::Cluster* cluster : skin->clusters())
            if (cluster->link())
                for (size_t j = 0; j < cluster->indices().size() && j < cluster->weights().size(); ++j)
                    weights[cluster->indices()[j]].emplace_back(cluster->link()->name(),
                                                                static_cast<float>(cluster->weights()[j]));

    // A control point outside the array reads as zero, matching what the converter produces for
    // point 7 in the earlier test.
    auto vec3 = [](const std::vector<fbx::Vec3>& pts, int cp) {
        if (cp < 0 || static_cast<size_t>(cp) >= pts.size())
            return osg::Vec3();
        const fbx::Vec3& p = pts[static_cast<size_t>(cp)];
        return osg::Vec3(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
    };
    std::vector<ReferenceCorner> out;
    for (int p = 0; p < mesh.polygonCount(); ++p) {
        // Direct per-polygon materials give material p, IndexToDirect gives the listed index, and
        // any other mapping or reference gives 0.
        int material = 0;
        if (materialElement && materialElement->mappingMode() == fbx::MappingMode::ByPolygon)
            material = materialElement->referenceMode() == fbx::ReferenceMode::Direct ? p
                       : materialElement->referenceMode() == fbx::ReferenceMode::IndexToDirect
                           ? materialElement->indexAt(p)
                           : 0;
        const int n = mesh.polygonSize(p);
        std::vector<int> corners;
        // Mirrors the converter's quad split: (0,1,2), (0,2,3) along corners 0 and 2, otherwise
        // (0,1,3), (1,2,3). Other polygons are fanned, so a polygon with fewer than three corners
        // adds nothing.
        if (n == 4)
            corners = FbxSceneConverter::splitQuadAlong02(mesh, p) ? std::vector<int>{0, 1, 2, 0, 2, 3}
                                                                   : std::vector<int>{0, 1, 3, 1, 2, 3};
        else
            for (int j = 2; j < n; ++j)
                corners.insert(corners.end(), {0, j - 1, j});
        for (const int c : corners) {
            ReferenceCorner r;
            // The position of this corner within the mesh's whole polygon-vertex list, which
            // per-polygon-vertex elements index by.
            const int pv = mesh.polygonStart(p) + c;
            r.material = material;
            r.controlPoint = mesh.polygonVertex(p, c);
            r.position = vec3(points, r.controlPoint);
            r.target = vec3(targetPoints, r.controlPoint);
            if (normals) {
                const auto v = FbxSceneConverter::layerElementValue(*normals, mesh, p, c, pv);
                r.normal.set(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
            }
            if (uvs) {
                const auto v = FbxSceneConverter::layerElementValue(*uvs, mesh, p, c, pv);
                r.uv.set(static_cast<float>(v[0]), static_cast<float>(v[1]));
            }
            if (colors) {
                const auto v = FbxSceneConverter::layerElementValue(*colors, mesh, p, c, pv);
                r.color.set(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                            static_cast<float>(v[3]));
            }
            // operator[] gives an unweighted point an empty list. Sorting makes the comparison
            // independent of the order of clusters.
            r.weights = weights[r.controlPoint];
            std::sort(r.weights.begin(), r.weights.end());
            out.push_back(r);
        }
    }
    return out;
}

// Compares each drawable of the converted geode, read back per corner, with the reference corners
// of its material (materials in order of first use); returns the vertex count of each drawable.
std::vector<size_t> expectSameCorners(const osg::Geode& geode, const fbx::Mesh& mesh,
                                      const std::vector<MaterialStateContent>& materials) {
    const std::vector<ReferenceCorner> reference = referenceCorners(mesh, materials);
    // The order in which materials are first used, which is the order in which their drawables are
    // expected to appear.
    std::vector<int> order;
    for (const ReferenceCorner& r : reference)
        if (std::find(order.begin(), order.end(), r.material) == order.end())
            order.push_back(r.material);
    std::vector<size_t> vertexCounts;
    EXPECT_EQ(geode.getNumDrawables(), order.size());
    for (unsigned d = 0; d < geode.getNumDrawables() && d < order.size(); ++d) {
        SCOPED_TRACE("drawable " + std::to_string(d));
        const osg::Geometry& g = *geode.getDrawable(d)->asGeometry();
        std::vector<ReferenceCorner> expected;
        for (const ReferenceCorner& r : reference)
            if (r.material == order[d])
                expected.push_back(r);
        const std::vector<unsigned> corners = cornerVertices(g);
        EXPECT_EQ(corners.size(), expected.size());
        // Skips the per-corner checks on a count mismatch so that expected[i] is never read past
        // its end.
        if (corners.size() != expected.size())
            continue;
        const auto positions = perCorner<osg::Vec3Array>(g.getVertexArray(), corners);
        const auto normals = perCorner<osg::Vec3Array>(g.getNormalArray(), corners);
        const auto uvs = perCorner<osg::Vec2Array>(g.getTexCoordArray(0), corners);
        const auto colors = perCorner<osg::Vec4Array>(g.getColorArray(), corners);
        const auto* rig = dynamic_cast<const osgAnimation::RigGeometry*>(&g);
        const auto weights =
            rig ? meshcorners::weightsPerCorner(*rig, corners) : std::vector<meshcorners::Weights>();
        const auto* morph = dynamic_cast<const osgAnimation::MorphGeometry*>(&g);
        const auto targets =
            morph && !morph->getMorphTargetList().empty()
                ? perCorner<osg::Vec3Array>(morph->getMorphTargetList()[0].getGeometry()->getVertexArray(),
                                            corners)
                : std::vector<osg::Vec3>();
        for (size_t i = 0; i < corners.size(); ++i) {
            SCOPED_TRACE("corner " + std::to_string(i));
            EXPECT_EQ(positions[i], expected[i].position);
            // Normals, UVs, colours and targets are compared only when the converted geometry
            // carries them.
            if (!normals.empty()) {
                EXPECT_EQ(normals[i], expected[i].normal);
            }
            if (!uvs.empty()) {
                EXPECT_EQ(uvs[i], expected[i].uv);
            }
            if (!colors.empty()) {
                EXPECT_EQ(colors[i], expected[i].color);
            }
            if (rig) {
                EXPECT_EQ(weights[i], expected[i].weights);
            }
            if (!targets.empty()) {
                EXPECT_EQ(targets[i], expected[i].target);
            }
        }
        // Records the size of the shared vertex array, not the number of corners, so each case can
        // check how far sharing went.
        vertexCounts.push_back(g.getVertexArray()->getNumElements());
    }
    return vertexCounts;
}

// Depth-first search for the first Geode with exactly this name. A Geode with another name ends
// its branch.
osg::Geode* geodeNamed(osg::Node* n, const std::string& name) {
    if (!n)
        return nullptr;
    if (osg::Geode* g = n->asGeode())
        return g->getName() == name ? g : nullptr;
    if (osg::Group* group = n->asGroup())
        for (unsigned i = 0; i < group->getNumChildren(); ++i)
            if (osg::Geode* g = geodeNamed(group->getChild(i), name))
                return g;
    return nullptr;
}

} // namespace

TEST(FbxSceneConverterMesh, CornersShareVerticesOnlyWhereEveryValueAgrees) {
    // Two triangles on control points 0 1 2 and 2 1 3: corners 1-4 and 2-3 meet on points 2 and 1.
    const std::vector<double> pts = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    struct Case {
        const char* name;
        const char* record; // the layer element that sets the corners apart, if any
        const char* mapping;
        const char* reference;
        const char* valuesName;
        std::vector<double> values;
        std::vector<int32_t> index;
        bool twoMaterials;
        bool blendShape;
        // Expected shared-vertex counts: four when all corners on a point agree, six when nothing
        // can be merged.
        std::vector<size_t> vertices; // per drawable
    };
    const std::vector<Case> cases = {
        {"everything per control point",
         "LayerElementNormal",
         "ByVertice",
         "Direct",
         "Normals",
         {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1},
         {},
         false,
         false,
         {4}},
        {"normals per polygon differ",
         "LayerElementNormal",
         "ByPolygon",
         "Direct",
         "Normals",
         {0, 0, 1, 0, 0, -1},
         {},
         false,
         false,
         {6}},
        {"equal normals at different entries",
         "LayerElementNormal",
         "ByPolygon",
         "Direct",
         "Normals",
         {0, 0, 1, 0, 0, 1},
         {},
         false,
         false,
         {4}},
        {"equal normals at different entries with a blend shape",
         "LayerElementNormal",
         "ByPolygon",
         "Direct",
         "Normals",
         {0, 0, 1, 0, 0, 1},
         {},
         false,
         true,
         {6}},
        {"a UV seam through point 2",
         "LayerElementUV",
         "ByPolygonVertex",
         "Direct",
         "UV",
         {0, 0, 1, 0, 0, 1, 0, 0.5, 1, 0, 1, 1},
         {},
         false,
         false,
         {5}},
        {"a colour seam through point 1",
         "LayerElementColor",
         "ByPolygonVertex",
         "IndexToDirect",
         "Colors",
         {1, 0, 0, 1, 0, 1, 0, 1},
         {0, 0, 0, 0, 1, 0},
         false,
         false,
         {5}},
        {"a material each", nullptr, "", "", "", {}, {}, true, false, {3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshCase m(pts, {{0, 1, 2}, {2, 1, 3}}, c.twoMaterials ? 2 : 0);
        if (c.record) {
            Node& e = layerElement(*m.geometry, c.record, c.mapping, c.reference);
            childValue(e, c.valuesName, Property::fromDoubleArray(c.values));
            if (!c.index.empty())
                childValue(e, std::string(c.valuesName == std::string("Colors") ? "ColorIndex" : "UVIndex"),
                           Property::fromInt32Array(c.index));
        }
        if (c.twoMaterials) {
            Node& e = layerElement(*m.geometry, "LayerElementMaterial", "ByPolygon", "IndexToDirect");
            childValue(e, "Materials", Property::fromInt32Array({0, 1}));
        }
        if (c.blendShape) {
            m.t.object("Deformer", 5, "Shapes", "BlendShape");
            m.t.object("Deformer", 6, "Up", "BlendShapeChannel", "SubDeformer");
            Node& shape = m.t.object("Geometry", 7, "UpShape", "Shape");
            childValue(shape, "Indexes", Property::fromInt32Array({1, 2}));
            // The shape raises point 1 by 1 and point 2 by 2 along z.
            childValue(shape, "Vertices", Property::fromDoubleArray({0, 0, 1, 0, 0, 2}));
            for (auto [s, d] : std::initializer_list<std::pair<int, int>>{{5, 2}, {6, 5}, {7, 6}})
                m.t.oo(s, d);
        }
        ConverterHarness h(m.t);
        const std::vector<MaterialStateContent> materials = h.materialList(1);
        RR r = h.converter->readFbxMesh(*h.model(1), materials);
        ASSERT_EQ(r.status(), RR::FILE_LOADED);
        osg::Geode* geode = geodeOf(r.getNode());
        ASSERT_NE(geode, nullptr);
        EXPECT_EQ(expectSameCorners(*geode, *h.model(1)->mesh(), materials), c.vertices);
    }
}

TEST(FbxSceneConverterMesh, TrianglesBesideTessellatedPolygonsKeepTheirCorners) {
    MeshCase c({0, 0, 0, 2, 0, 0, 3, 1, 0, 1, 2, 0, -1, 1, 0}, {{0, 1, 2}, {0, 1, 2, 3, 4}});
    ConverterHarness h(c.t, "TessellatePolygons");
    RR r = read(h);
    ASSERT_EQ(r.status(), RR::FILE_LOADED);
    const osg::Geometry* g = geodeOf(r.getNode())->getDrawable(0)->asGeometry();
    // The triangle first, then the pentagon as three triangles of the tessellator.
    const auto xy = xyPerCorner(*g);
    // One triangle plus three from the pentagon makes twelve corners, and the plain triangle keeps
    // its corners and their order first.
    ASSERT_EQ(xy.size(), 12u);
    using XY = std::vector<std::pair<float, float>>;
    EXPECT_EQ(XY(xy.begin(), xy.begin() + 3), (XY{{0, 0}, {2, 0}, {3, 1}}));
}

// Triangles index with 16 bits exactly when the geometry has at most 65536 vertices.
void expectIndexWidthFitsVertices(const osg::Geode& geode) {
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
        const osg::Geometry* g = geode.getDrawable(i)->asGeometry();
        ASSERT_NE(g, nullptr);
        const unsigned vertices = g->getVertexArray()->getNumElements();
        for (unsigned k = 0; k < g->getNumPrimitiveSets(); ++k) {
            const osg::PrimitiveSet* p = g->getPrimitiveSet(k);
            // Non-indexed sets have no index width to check.
            if (p->getType() == osg::PrimitiveSet::DrawArraysPrimitiveType)
                continue;
            EXPECT_EQ(dynamic_cast<const osg::DrawElementsUShort*>(p) != nullptr, vertices <= 65536u)
                << vertices << " vertices";
            EXPECT_EQ(dynamic_cast<const osg::DrawElementsUInt*>(p) != nullptr, vertices > 65536u)
                << vertices << " vertices";
        }
    }
}

TEST(FbxSceneConverterMesh, StandardCharacterDrawsTheSameCornersWithSharedVertices) {
    // The detailed one has more vertices than 16-bit indices reach; the middle one more corners
    // than they reach, but few enough vertices.
    int detailed = 1;
    // The smallest detail level with at least 140000 triangles, and below it the smallest with at
    // least 30000 triangles, which is 90000 corners and so more than 16-bit indices reach.
    while (StandardCharacter::triangleCount(detailed) < 140000)
        ++detailed;
    int middle = 1;
    while (StandardCharacter::triangleCount(middle) < 30000)
        ++middle;
    struct Case {
        const char* name;
        bool variant;
        int detail;
    };
    for (const Case& c : {Case{"standard", false, 0}, Case{"test variant", true, 0},
                          Case{"middle", false, middle}, Case{"detailed", false, detailed}}) {
        SCOPED_TRACE(c.name);
        const bool variant = c.variant;
        StandardCharacter::Options options;
        options.testVariant = variant;
        if (c.detail)
            options.detail = c.detail;
        fbx::Scene scene;
        fbx::Error err;
        ASSERT_TRUE(scene.build(StandardCharacter::build(options), err)) << err.message;
        std::set<const fbx::Model*> skinLinked;
        collectSkinLinkedNodes(scene.rootNode(), skinLinked);
        FbxMaterialConverter materials("", nullptr, false);
        FbxSceneConverter converter(scene, materials, skinLinked, nullptr, false, false);
        bool isBone = false;
        int lights = 0;
        // Converts the whole scene from its root node, as the reader does, rather than one mesh at
        // a time.
        RR r = converter.convertNode(scene.rootNode(), isBone, lights);
        ASSERT_EQ(r.status(), RR::FILE_LOADED);
        size_t meshes = 0, corners = 0, vertices = 0;
        for (const fbx::Model* model : scene.objectsOf<fbx::Model>()) {
            const fbx::Mesh* mesh = model->mesh();
            if (!mesh)
                continue;
            SCOPED_TRACE(model->name());
            ++meshes;
            osg::Geode* geode = geodeNamed(r.getNode(), model->name());
            ASSERT_NE(geode, nullptr);
            std::vector<MaterialStateContent> list;
            // Each model's materials are converted in the model's own order, giving the list that
            // the reference corners need.
            for (const fbx::Material* m : model->materials())
                list.push_back(materials.convertMaterial(m));
            for (size_t n : expectSameCorners(*geode, *mesh, list))
                vertices += n;
            expectIndexWidthFitsVertices(*geode);
            // Normals and UVs are stored per control point: one vertex per point in use.
            std::set<int> used(mesh->polygonVertexIndices().begin(), mesh->polygonVertexIndices().end());
            // The vertices summed over this mesh's drawables must equal that count exactly, so
            // each point used has exactly one vertex.
            EXPECT_EQ(vertices, used.size());
            if (c.detail == detailed) {
                EXPECT_GT(vertices, 70000u);
            } else if (c.detail == middle) {
                EXPECT_GT(StandardCharacter::triangleCount(middle) * 3, 65536u);
                EXPECT_LE(vertices, 65536u);
            }
            for (const ReferenceCorner& c : referenceCorners(*mesh, list))
                corners += c.controlPoint >= 0;
            // Reset so that the next mesh's vertex count starts from zero.
            vertices = 0;
        }
        // The test variant is expected to hold two meshes, and the standard character one.
        EXPECT_EQ(meshes, variant ? 2u : 1u);
        EXPECT_GT(corners, 10000u);
    }
}
