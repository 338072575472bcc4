/*
 * Builds scenes from trees made by hand with TreeBuilder, then checks what the scene layer makes
 * of them: the node hierarchy, connections, property lookup through templates and defaults, axis
 * systems, mesh polygons and layer elements, skins, blend shapes, materials, cameras, lights and
 * animation. Several trees hold malformed input, such as dangling or self connections, colliding
 * ids, indices out of range and integer slots holding doubles, and the tests check that it is
 * skipped or read as -1 or zero. The editing tests remove stacks, create new ones and key curves,
 * then call updateDocument. They then move the document into a second Scene, so the checks that
 * follow read the rewritten tree rather than the in-memory objects.
 */
#include "FbxScene.h"
#include "FbxTestTrees.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstring>

using namespace fbx;
using namespace fbxtest;

namespace {

// The builder's document is moved into the scene, so a builder can be built only once. A failed
// build is reported, but the scene is still returned.
std::unique_ptr<Scene> build(TreeBuilder& t) {
    auto scene = std::make_unique<Scene>();
    Error err;
    EXPECT_TRUE(scene->build(std::move(t.doc), err)) << err.message;
    return scene;
}

// Root -> Hips (LimbNode with attribute) -> Spine (LimbNode without attribute); Root -> Body (mesh
// with two materials); plus records the scene must skip.
TreeBuilder characterTree() {
    TreeBuilder t;
    // This Model template scales by 2. Spine, which has no Lcl Scaling of its own, inherits it,
    // while Hips overrides it with 1.
    pVec3(t.templ("Model", "FbxNode"), "Lcl Scaling", 2, 2, 2, "Lcl Scaling");
    // There is one template per shading class. The tests expect the phong material to take
    // ShininessExponent 32 from the phong template and the Lambert one to take DiffuseColor from
    // the Lambert template.
    Node& phong = t.templ("Material", "FbxSurfacePhong");
    pDouble(phong, "ShininessExponent", 32);
    Node& lambert = t.templ("Material", "FbxSurfaceLambert");
    pVec3(lambert, "DiffuseColor", 0.1, 0.2, 0.3, "Color");

    Node& hips = t.model(10, "Hips", "LimbNode");
    pVec3(hips, "Lcl Translation", 1, 2, 3, "Lcl Translation");
    pVec3(hips, "Lcl Scaling", 1, 1, 1, "Lcl Scaling");
    // Only Hips gets an attribute record, joined to it by oo(11, 10), so Spine's skeleton type
    // must come from its LimbNode subclass alone.
    t.object("NodeAttribute", 11, "Hips", "LimbNode");
    t.model(12, "Spine", "LimbNode");
    t.model(20, "Body", "Mesh");
    t.object("Geometry", 21, "Body", "Mesh");
    Node& m1 = t.object("Material", 30, "Skin", "");
    childValue(m1, "ShadingModel", Property::fromString("phong"));
    Node& m2 = t.object("Material", 31, "Cloth", "");
    childValue(m2, "ShadingModel", Property::fromString("Lambert"));
    t.object("Model", 0, "Clash", "Null");  // the root's id: not addressable
    t.object("Model", 10, "Again", "Null"); // a taken id
    t.objects->addChild("Model");           // no id at all

    // oo takes the child first and the parent second: 10 and 20 sit under the root id 0, 11 and 12
    // under Hips, and 21 under Body.
    t.oo(10, 0);
    t.oo(11, 10);
    t.oo(12, 10);
    t.oo(20, 0);
    t.oo(21, 20);
    t.oo(31, 20); // material order is connection order
    t.oo(30, 20);
    t.oo(99, 20);     // dangling source
    t.oo(20, 20);     // self connection
    t.op(30, 20, ""); // an object-property connection must name the property
    return t;
}

} // namespace

TEST(FbxScene, BuildsObjectsHierarchyAndConnections) {
    TreeBuilder t = characterTree();
    auto scene = build(t);

    Model* root = scene->rootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), "RootNode");
    EXPECT_EQ(root->parent(), nullptr);
    // Only Hips and Body are connected to the root; the Clash, Again and unnamed records never
    // become its children.
    auto top = root->children();
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]->name(), "Hips");
    EXPECT_EQ(top[1]->name(), "Body");
    EXPECT_EQ(top[0]->parent(), root);
    ASSERT_EQ(top[0]->children().size(), 1u);
    EXPECT_EQ(top[0]->children()[0]->name(), "Spine");

    EXPECT_EQ(top[0]->attributeType(), AttributeType::Skeleton);
    EXPECT_EQ(top[0]->children()[0]->attributeType(), AttributeType::Skeleton); // no attribute record
    EXPECT_EQ(top[1]->attributeType(), AttributeType::Mesh);
    EXPECT_NE(top[1]->mesh(), nullptr);

    // Cloth comes first because oo(31, 20) was added before oo(30, 20), even though Cloth's id is
    // the higher one.
    auto mats = top[1]->materials();
    ASSERT_EQ(mats.size(), 2u);
    EXPECT_EQ(mats[0]->name(), "Cloth");
    EXPECT_EQ(mats[1]->name(), "Skin");

    // Skipped records: the root's id, a repeated id, a record without id.
    EXPECT_EQ(scene->object(10)->name(), "Hips");
    // Seven is the number of records with a unique, nonzero id, and the dangling source 99 creates
    // no object.
    EXPECT_EQ(scene->objects().size(), 7u);
    EXPECT_EQ(scene->object(99), nullptr);
}

TEST(FbxScene, ResolvesPropertiesAgainstTemplatesAndDefaults) {
    TreeBuilder t = characterTree();
    auto scene = build(t);
    auto* hips = dynamic_cast<Model*>(scene->object(10));
    auto* spine = dynamic_cast<Model*>(scene->object(12));
    ASSERT_TRUE(hips && spine);

    EXPECT_EQ(hips->lclTranslation(), (Vec3{1, 2, 3}));
    EXPECT_EQ(hips->lclScaling(), (Vec3{1, 1, 1}));        // own record wins
    EXPECT_EQ(spine->lclScaling(), (Vec3{2, 2, 2}));       // from the template
    EXPECT_EQ(spine->geometricScaling(), (Vec3{1, 1, 1})); // built-in default
    // has() also sees template values, while hasOwn() sees only the record's own entries.
    // PreRotation is in neither, so a built-in default alone does not make has() true.
    EXPECT_TRUE(spine->properties().has("Lcl Scaling"));
    EXPECT_FALSE(spine->properties().hasOwn("Lcl Scaling"));
    EXPECT_FALSE(spine->properties().has("PreRotation"));

    // Phong and Lambert materials take their own templates.
    auto* skin = dynamic_cast<Material*>(scene->object(30));
    auto* cloth = dynamic_cast<Material*>(scene->object(31));
    ASSERT_TRUE(skin && cloth);
    // A phong material also counts as Lambert, yet it takes only the phong template. Skin's
    // diffuse is the built-in 0.8 grey rather than the Lambert template's colour, and Cloth's
    // shininess is the built-in 20.
    EXPECT_TRUE(skin->isPhong());
    EXPECT_TRUE(skin->isLambert());
    EXPECT_FALSE(cloth->isPhong());
    EXPECT_TRUE(cloth->isLambert());
    EXPECT_DOUBLE_EQ(skin->shininessExponent(), 32);
    EXPECT_DOUBLE_EQ(cloth->shininessExponent(), 20);
    EXPECT_EQ(cloth->diffuseColor(), (Vec3{0.1, 0.2, 0.3}));
    EXPECT_EQ(skin->diffuseColor(), (Vec3{0.8, 0.8, 0.8}));
    EXPECT_FALSE(skin->properties().has("TransparentColor"));
}

TEST(FbxScene, AxisSystemAndHandedness) {
    // Each case gives up, front and coord as an axis and a sign. In all five, the expected
    // handedness is right exactly when coord × up points along front; for example, in the Z-up
    // case X × Z = -Y, which matches front -Y.
    struct Case {
        int up, upSign, front, frontSign, coord, coordSign;
        bool right;
    } cases[] = {
        {1, 1, 2, 1, 0, 1, true},   // OpenGL
        {1, 1, 2, 1, 0, -1, false}, // Y-up left-handed
        {2, 1, 1, -1, 0, 1, true},  // Z-up right-handed (3ds Max)
        {2, 1, 1, 1, 0, 1, false},  {0, 1, 2, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        TreeBuilder t;
        t.axes(c.up, c.upSign, c.front, c.frontSign, c.coord, c.coordSign);
        auto scene = build(t);
        AxisSystem a = scene->axisSystem();
        EXPECT_EQ(a.upAxis, c.up);
        // The message prints up, front and coordSign, which is enough to tell the five cases
        // apart.
        EXPECT_EQ(a.rightHanded(), c.right) << c.up << c.front << c.coordSign;
    }
    // A tree with no axis settings falls back to the OpenGL system.
    TreeBuilder none;
    EXPECT_TRUE(build(none)->axisSystem() == AxisSystem::openGL());

    Scene s;
    Error err;
    // A default-constructed Document is rejected with a message instead of giving an empty scene.
    EXPECT_FALSE(s.build(Document(), err));
    EXPECT_FALSE(err.message.empty());
}

TEST(FbxScene, MeshPolygonsAndLayerElements) {
    TreeBuilder t;
    t.model(1, "Quad", "Mesh");
    Node& g = t.object("Geometry", 2, "Quad", "Mesh");
    // Four control points, so valid indices run from 0 to 3.
    childValue(g, "Vertices", Property::fromDoubleArray({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    // A quad, a triangle naming a missing control point, and trailing corners without end marker.
    childValue(g, "PolygonVertexIndex", Property::fromInt32Array({0, 1, 2, ~3, 0, 9, ~1, 2, 3}));
    Node& n = g.addChild("LayerElementNormal");
    n.properties.push_back(Property::fromInt32(0));
    childValue(n, "MappingInformationType", Property::fromString("ByPolygonVertex"));
    childValue(n, "ReferenceInformationType", Property::fromString("IndexToDirect"));
    childValue(n, "Normals", Property::fromDoubleArray({0, 0, 1, 0, 0, -1, 5})); // a partial entry
    childValue(n, "NormalsIndex", Property::fromInt32Array({0, 1}));
    Node& uv = g.addChild("LayerElementUV");
    uv.properties.push_back(Property::fromInt32(1));
    childValue(uv, "Name", Property::fromString("map1"));
    childValue(uv, "MappingInformationType", Property::fromString("ByVertice"));
    childValue(uv, "ReferenceInformationType", Property::fromString("Direct"));
    childValue(uv, "UV", Property::fromDoubleArray({0.5, 0.25}));
    Node& mat = g.addChild("LayerElementMaterial");
    mat.properties.push_back(Property::fromInt32(0));
    childValue(mat, "MappingInformationType", Property::fromString("AllSame"));
    childValue(mat, "ReferenceInformationType", Property::fromString("IndexToDirect"));
    childValue(mat, "Materials", Property::fromInt32Array({0}));
    t.oo(2, 1);
    t.oo(1, 0);

    auto scene = build(t);
    Mesh* mesh = dynamic_cast<Model*>(scene->object(1))->mesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->controlPoints().size(), 4u);
    // A negative value v ends a polygon and stands for ~v. So 0,1,2,~3 is the quad 0-1-2-3 and
    // 0,9,~1 is a triangle, and the trailing 2,3 still form a third polygon with two corners.
    ASSERT_EQ(mesh->polygonCount(), 3);
    EXPECT_EQ(mesh->polygonSize(0), 4);
    EXPECT_EQ(mesh->polygonSize(1), 3);
    EXPECT_EQ(mesh->polygonSize(2), 2);
    // polygonStart counts the corners before a polygon: the quad's four corners put the triangle
    // at 4.
    EXPECT_EQ(mesh->polygonStart(1), 4);
    EXPECT_EQ(mesh->polygonVertex(0, 3), 3);
    EXPECT_EQ(mesh->polygonVertex(1, 1), -1); // control point 9 does not exist
    EXPECT_EQ(mesh->polygonVertex(1, 3), -1); // corner out of range
    EXPECT_EQ(mesh->polygonVertex(7, 0), -1); // polygon out of range
    // All nine corners are counted, including the one naming the missing point 9 and the two
    // trailing ones.
    EXPECT_EQ(mesh->polygonVertexCount(), 9);

    // Without "Layer" records layer i holds the elements of typed index i.
    const auto& layers = mesh->layers();
    // The UV's typed index 1 makes a second layer even though nothing else is in layer 1.
    ASSERT_EQ(layers.size(), 2u);
    ASSERT_NE(layers[0].normal, nullptr);
    ASSERT_NE(layers[0].material, nullptr);
    EXPECT_EQ(layers[0].uv, nullptr);
    ASSERT_NE(layers[1].uv, nullptr);
    const LayerElement& normals = *layers[0].normal;
    EXPECT_EQ(normals.mappingMode(), MappingMode::ByPolygonVertex);
    EXPECT_EQ(normals.referenceMode(), ReferenceMode::IndexToDirect);
    // Only whole triples count: seven values give two normals, and the trailing 5 is dropped.
    EXPECT_EQ(normals.directCount(), 2u);
    EXPECT_EQ(normals.direct(1)[2], -1.0);
    EXPECT_EQ(normals.direct(2)[2], 0.0); // out of range reads zeros
    // indexAt reads NormalsIndex and gives -1 past its two entries.
    EXPECT_EQ(normals.indexAt(1), 1);
    EXPECT_EQ(normals.indexAt(5), -1);
    EXPECT_EQ(layers[1].uv->name(), "map1");
    // The file's ByVertice is read as ByControlPoint.
    EXPECT_EQ(layers[1].uv->mappingMode(), MappingMode::ByControlPoint);
    EXPECT_EQ(layers[1].uv->direct(0)[1], 0.25);
    EXPECT_EQ(layers[0].material->mappingMode(), MappingMode::AllSame);

    // "Layer" records decide which elements form which layer.
    Node& layer = mesh->element().addChild("Layer");
    layer.properties.push_back(Property::fromInt32(0));
    Node& le = layer.addChild("LayerElement");
    childValue(le, "Type", Property::fromString("LayerElementUV"));
    childValue(le, "TypedIndex", Property::fromInt32(1));
    Scene s2;
    Error err;
    ASSERT_TRUE(s2.build(std::move(scene->document()), err));
    Mesh* m2 = dynamic_cast<Model*>(s2.object(1))->mesh();
    // Once a Layer record exists, only what it lists forms layers: one layer with the UV, leaving
    // the normals and the material out.
    ASSERT_EQ(m2->layers().size(), 1u);
    EXPECT_EQ(m2->layers()[0].uv->name(), "map1");
    EXPECT_EQ(m2->layers()[0].normal, nullptr);

    // A typed index no int holds names no element (the sanitizer build sees the conversion).
    Document doc = std::move(s2.document());
    // Each value is too large, infinite, NaN or 2^32 + 1, so none fits an int. Each pass moves the
    // document into s3 and then takes it back, so every value edits the same tree.
    for (double index : {1e54, -1e54, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), 4294967297.0}) {
        Node* meshRecord = doc.root().child("Objects")->child("Geometry");
        ASSERT_NE(meshRecord, nullptr);
        Node* typed = meshRecord->child("Layer")->child("LayerElement")->child("TypedIndex");
        // The typed index is stored as a double on purpose, to force the conversion.
        typed->properties[0] = Property::fromDouble(index);
        Scene s3;
        ASSERT_TRUE(s3.build(std::move(doc), err)) << index;
        Mesh* m3 = dynamic_cast<Model*>(s3.object(1))->mesh();
        ASSERT_EQ(m3->layers().size(), 1u);
        EXPECT_EQ(m3->layers()[0].uv, nullptr) << index;
        doc = std::move(s3.document());
    }
}

TEST(FbxScene, PolygonIndicesDecodedAgainstTheControlPoints) {
    // In "extreme markers", INT32_MIN is negative, so it ends a one-corner polygon naming
    // ~INT32_MIN = INT32_MAX, which does not exist and reads -1. Then INT32_MAX, 1 and ~1 form a
    // three-corner polygon, and the highest real point, 1, gives usedPoints 2. In the second case
    // ~3 names point 3, one past the three points.
    struct Case {
        const char* what;
        size_t points; // control points declared
        std::vector<int32_t> raw;
        std::vector<int32_t> indices; // as read: -1 for a point that does not exist
        std::vector<int> sizes;
        size_t usedPoints; // highest point used, plus one
    } cases[] = {
        {"two triangles", 4, {0, 1, ~2, 2, 3, ~0}, {0, 1, 2, 2, 3, 0}, {3, 3}, 4},
        {"points past the end, and the last", 3, {0, 5, ~3, 2, 1, ~2}, {0, -1, -1, 2, 1, 2}, {3, 3}, 3},
        {"no points at all", 0, {0, 1, ~2}, {-1, -1, -1}, {3}, 0},
        {"extreme markers", 4, {INT32_MIN, INT32_MAX, 1, ~1}, {-1, -1, 1, 1}, {1, 3}, 2},
        {"trailing corners without a marker", 4, {3, 2, ~1, 0, 1}, {3, 2, 1, 0, 1}, {3, 2}, 4},
        {"only the highest point used", 8, {7, ~7, 7, ~7}, {7, 7, 7, 7}, {2, 2}, 8},
        {"empty", 4, {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeBuilder t;
        t.model(1, "M", "Mesh");
        Node& g = t.object("Geometry", 2, "M", "Mesh");
        std::vector<double> values;
        // Point i is (i, 0, 0), so the x of the last used point equals usedPoints - 1, which the
        // check below relies on.
        for (size_t i = 0; i < c.points; ++i)
            values.insert(values.end(), {double(i), 0, 0});
        childValue(g, "Vertices", Property::fromDoubleArray(values));
        childValue(g, "PolygonVertexIndex", Property::fromInt32Array(c.raw));
        t.oo(2, 1);
        t.oo(1, 0);
        auto scene = build(t);
        const Mesh* mesh = dynamic_cast<Model*>(scene->object(1))->mesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->polygonVertexIndices(), c.indices);
        ASSERT_EQ(mesh->polygonCount(), int(c.sizes.size()));
        for (size_t p = 0; p < c.sizes.size(); ++p)
            EXPECT_EQ(mesh->polygonSize(int(p)), c.sizes[p]) << "polygon " << p;
        // The used points run up to the highest existing index any polygon names, unused lower
        // points included; with 8 points and only 7 named, all 8 are kept. The list is empty when
        // no index names an existing point.
        const std::vector<Vec3>& used = mesh->usedControlPoints();
        ASSERT_EQ(used.size(), c.usedPoints);
        if (!used.empty())
            EXPECT_EQ(used.back()[0], double(c.usedPoints - 1));
    }
}

TEST(FbxScene, SkinsClustersAndBlendShapes) {
    TreeBuilder t;
    t.model(1, "Body", "Mesh");
    Node& g = t.object("Geometry", 2, "Body", "Mesh");
    childValue(g, "Vertices", Property::fromDoubleArray({0, 0, 0, 1, 0, 0, 0, 1, 0}));
    t.model(3, "Hips", "LimbNode");
    t.object("Deformer", 4, "Skin", "Skin");
    Node& cl = t.object("Deformer", 5, "Hips", "Cluster", "SubDeformer");
    childValue(cl, "Indexes", Property::fromInt32Array({0, 2, 1}));
    childValue(cl, "Weights", Property::fromDoubleArray({0.7, 0.3})); // one weight short
    // A 4x4 identity with 5, 6 and 7 placed in elements 12 to 14; element 12 is checked below.
    std::vector<double> link = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    childValue(cl, "TransformLink", Property::fromDoubleArray(link));
    t.object("Deformer", 6, "Faces", "BlendShape");
    Node& ch = t.object("Deformer", 7, "Smile", "BlendShapeChannel", "SubDeformer");
    childValue(ch, "DeformPercent", Property::fromDouble(25));
    Node& shape = t.object("Geometry", 8, "SmileShape", "Shape");
    childValue(shape, "Indexes", Property::fromInt32Array({1, 7}));
    childValue(shape, "Vertices", Property::fromDoubleArray({0, 0.5, 0, 9, 9, 9}));
    t.oo(1, 0);
    t.oo(3, 0);
    t.oo(2, 1);
    // The chain runs model ← geometry ← skin ← cluster, and oo(3, 5) makes Hips the cluster's
    // link. The blend shape hangs off the geometry as blend shape ← channel ← shape.
    t.oo(4, 2);
    t.oo(5, 4);
    t.oo(3, 5);
    t.oo(6, 2);
    t.oo(7, 6);
    t.oo(8, 7);
    auto scene = build(t);

    Mesh* mesh = dynamic_cast<Model*>(scene->object(1))->mesh();
    ASSERT_EQ(mesh->skins().size(), 1u);
    auto clusters = mesh->skins()[0]->clusters();
    ASSERT_EQ(clusters.size(), 1u);
    Cluster* c = clusters[0];
    ASSERT_NE(c->link(), nullptr);
    EXPECT_EQ(c->link()->name(), "Hips");
    // The three indices are cut to the two weights, so index 1 is dropped because it has no weight
    // to pair with.
    EXPECT_EQ(c->indices(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(c->weights(), (std::vector<double>{0.7, 0.3}));
    // The views the converter reads hold the same pairs, cut to the shorter array as well.
    const ArrayRef<int32_t> indexView = c->indexView();
    const ArrayRef<double> weightView = c->weightView();
    EXPECT_EQ(std::vector<int32_t>(indexView.begin(), indexView.end()), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(std::vector<double>(weightView.begin(), weightView.end()), (std::vector<double>{0.7, 0.3}));
    EXPECT_TRUE(c->hasTransformLink());
    EXPECT_EQ(c->transformLink()[12], 5.0);
    EXPECT_EQ(c->transform(), identityMatrix()); // absent record

    ASSERT_EQ(mesh->blendShapes().size(), 1u);
    auto channels = mesh->blendShapes()[0]->channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_DOUBLE_EQ(channels[0]->deformPercent(), 25);
    auto shapes = channels[0]->shapes();
    ASSERT_EQ(shapes.size(), 1u);
    // Shape index 1 gives (1, 0, 0) + (0, 0.5, 0); point 2 has no offset and keeps (0, 1, 0).
    // Index 7 lies past the three points.
    auto full = shapes[0]->fullControlPoints(*mesh);
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(full[1], (Vec3{1, 0.5, 0})); // offset added; index 7 is ignored
    EXPECT_EQ(full[2], (Vec3{0, 1, 0}));
}

TEST(FbxScene, MaterialsTexturesCamerasAndLights) {
    TreeBuilder t;
    t.model(1, "Body", "Mesh");
    Node& m = t.object("Material", 2, "Skin", "");
    childValue(m, "ShadingModel", Property::fromString("phong"));
    pVec3(m, "TransparentColor", 0.5, 0.5, 0.5, "Color");
    Node& tex = t.object("Texture", 3, "SkinTex", "");
    childValue(tex, "FileName", Property::fromString("C:\\maps\\skin.png"));
    childValue(tex, "RelativeFilename", Property::fromString("maps\\skin.png"));
    pString(tex, "UVSet", "map1");
    pInt(tex, "WrapModeU", 1, "enum");
    t.object("Texture", 4, "Other", "");
    Node& cam = t.object("NodeAttribute", 5, "Cam", "Camera");
    pDouble(cam, "FieldOfView", 60);
    pInt(cam, "ApertureMode", 1, "enum");
    Node& light = t.object("NodeAttribute", 6, "Lamp", "Light");
    pInt(light, "LightType", 2, "enum");
    t.model(7, "CamNode", "Camera");
    t.model(8, "LampNode", "Light");
    t.oo(2, 1);
    // op joins a texture to a named material property, which is how textures("DiffuseColor") and
    // textures("TransparentColor") are told apart.
    t.op(3, 2, "DiffuseColor");
    t.op(4, 2, "TransparentColor");
    t.oo(5, 7);
    t.oo(6, 8);
    auto scene = build(t);

    auto* mat = dynamic_cast<Material*>(scene->object(2));
    EXPECT_TRUE(mat->properties().has("TransparentColor"));
    EXPECT_EQ(mat->transparentColor(), (Vec3{0.5, 0.5, 0.5}));
    auto diffuse = mat->textures("DiffuseColor");
    ASSERT_EQ(diffuse.size(), 1u);
    EXPECT_EQ(diffuse[0]->fileName(), "C:\\maps\\skin.png");
    EXPECT_EQ(diffuse[0]->relativeFileName(), "maps\\skin.png");
    EXPECT_EQ(diffuse[0]->uvSet(), "map1");
    EXPECT_EQ(diffuse[0]->wrapModeU(), 1);
    // The record sets neither WrapModeV nor scaling, so the defaults 0 and (1, 1, 1) are read.
    EXPECT_EQ(diffuse[0]->wrapModeV(), 0);
    EXPECT_EQ(diffuse[0]->scaling(), (Vec3{1, 1, 1}));
    EXPECT_EQ(mat->textures("TransparentColor")[0]->name(), "Other");
    EXPECT_TRUE(mat->textures("EmissiveColor").empty());

    auto* camNode = dynamic_cast<Model*>(scene->object(7));
    EXPECT_EQ(camNode->attributeType(), AttributeType::Camera);
    auto* c = dynamic_cast<Camera*>(camNode->attribute());
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(c->fieldOfView(), 60);
    EXPECT_EQ(c->apertureMode(), 1);
    // FocalLength is absent and this tree has no templates, so has() is false.
    EXPECT_FALSE(c->properties().has("FocalLength"));
    auto* l = dynamic_cast<Light*>(dynamic_cast<Model*>(scene->object(8))->attribute());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->lightType(), 2);
    // The light record sets only LightType, so intensity 100 and white colour come from the
    // defaults.
    EXPECT_DOUBLE_EQ(l->intensity(), 100);
    EXPECT_EQ(l->color(), (Vec3{1, 1, 1}));
}

TEST(FbxScene, AnimationStacksLayersCurvesAndKeys) {
    TreeBuilder t;
    t.model(1, "Hips", "LimbNode");
    t.oo(1, 0);
    t.object("AnimationStack", 100, "Walk", "", "AnimStack");
    t.object("AnimationLayer", 101, "Base", "", "AnimLayer");
    t.object("AnimationLayer", 102, "Extra", "", "AnimLayer");
    t.oo(101, 100);
    t.oo(102, 100);
    // Keys at 0, 1 and 2 seconds with values 0, 90 and 45 on model 1's Lcl Rotation Y, in layer
    // 101.
    t.curve(200, 201, 101, 1, "Lcl Rotation", "Y", {0.0, 1.0, 2.0}, {0, 90, 45}, 8);
    // Two key attributes: cubic for keys 0 and 1, constant for key 2.
    Node* cv = t.findObject(200);
    cv->child("KeyAttrFlags")->properties[0] = Property::fromInt32Array({8 | 0x400, 2});
    // The weights slot as a binary file stores it (float bits) and as an ASCII file does (integer).
    float bits;
    // The low 16 bits, 3333, and the high 16 bits, 5000, read as the weights 0.3333 and 0.5
    // checked below. memcpy puts these bits unchanged into the float slot.
    uint32_t packed = 3333u | (5000u << 16);
    std::memcpy(&bits, &packed, 4);
    cv->child("KeyAttrDataFloat")->properties[0] =
        Property::fromFloatArray({1.5f, -2.0f, bits, 0, 3, 4, 0, 0});
    // Ref counts 2 and 1 give the first attribute to keys 0 and 1 and the second to key 2. Each
    // attribute takes four values of KeyAttrDataFloat.
    cv->child("KeyAttrRefCount")->properties[0] = Property::fromInt32Array({2, 1});
    t.curve(210, 211, 102, 1, "Lcl Translation", "X", {0.5}, {7});
    Node* cv2 = t.findObject(210);
    // 218434821 is 3333 + (3333 << 16), the same packing given as a plain number, so both weights
    // must read as about 1/3.
    cv2->child("KeyAttrDataFloat")->properties[0] = Property::fromDoubleArray({0, 0, 218434821.0, 0});
    auto scene = build(t);

    auto stacks = scene->animStacks();
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_EQ(stacks[0]->name(), "Walk");
    auto layers = stacks[0]->layers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1]->name(), "Extra");
    auto* hips = scene->object(1);
    EXPECT_TRUE(scene->hasCurveNode(*hips, "Lcl Rotation"));
    EXPECT_FALSE(scene->hasCurveNode(*hips, "Lcl Scaling"));
    EXPECT_TRUE(scene->hasChannelCurve(*hips, "Lcl Rotation", "Y"));
    EXPECT_FALSE(scene->hasChannelCurve(*hips, "Lcl Rotation", "X"));
    EXPECT_EQ(scene->curveNode(*hips, "Lcl Rotation", *layers[1]), nullptr); // other layer
    AnimCurve* ry = scene->curve(*hips, "Lcl Rotation", "Y", *layers[0]);
    ASSERT_NE(ry, nullptr);
    ASSERT_EQ(ry->keyCount(), 3);
    EXPECT_DOUBLE_EQ(ry->keyTimeSeconds(1), 1.0);
    EXPECT_FLOAT_EQ(ry->keyValue(1), 90);
    EXPECT_EQ(ry->keyInterpolation(0), 8);
    EXPECT_EQ(ry->keyInterpolation(1), 8);
    EXPECT_EQ(ry->keyInterpolation(2), 2);
    // A key's left derivative comes from the attribute of the key before it. Key 1's -2 is the
    // second value of the attribute key 0 uses, and key 2's right derivative, 3, is the first
    // value of the second attribute.
    EXPECT_FLOAT_EQ(ry->keyRightDerivative(0), 1.5f);
    EXPECT_FLOAT_EQ(ry->keyLeftDerivative(1), -2.0f);
    EXPECT_FLOAT_EQ(ry->keyRightDerivative(2), 3.0f);
    // These are the 3333 and 5000 packed above, read as fractions of 10000.
    EXPECT_NEAR(ry->key(0).rightWeight, 1.0 / 3.0, 1e-4);
    EXPECT_NEAR(ry->key(0).nextLeftWeight, 0.5, 1e-4);
    AnimCurve* tx = scene->curve(*hips, "Lcl Translation", "X", *layers[1]);
    ASSERT_NE(tx, nullptr);
    EXPECT_NEAR(tx->key(0).rightWeight, 1.0 / 3.0, 1e-4);
    EXPECT_NEAR(tx->key(0).nextLeftWeight, 1.0 / 3.0, 1e-4);
    EXPECT_EQ(tx->key(5).time, 0); // out of range
}

TEST(FbxScene, RemovesAnimationAndWritesNewStacksIntoTheTree) {
    TreeBuilder t;
    Node& hips = t.model(1, "Hips", "LimbNode");
    pVec3(hips, "Lcl Rotation", 10, 20, 30, "Lcl Rotation");
    pInt(hips, "RotationActive", 1, "bool");
    t.oo(1, 0);
    t.templ("Model", "FbxNode");
    t.object("AnimationStack", 100, "Old", "", "AnimStack");
    t.object("AnimationLayer", 101, "Base", "", "AnimLayer");
    t.oo(101, 100);
    t.curve(200, 201, 101, 1, "Lcl Rotation", "X", {0, 1}, {1, 2});
    t.curve(202, 201, 101, 1, "Lcl Rotation", "Y", {0, 1}, {1, 2});
    auto scene = build(t);
    // The six objects are the model, the stack, the layer, curve node 201 and curves 200 and 202;
    // both curves share node 201.
    ASSERT_EQ(scene->objects().size(), 6u);

    // The return value counts the stacks removed, and the layer, curve node and curves go with the
    // stack.
    EXPECT_EQ(scene->removeAnimStacks("Old"), 1);
    EXPECT_EQ(scene->objects().size(), 1u); // only the model is left
    EXPECT_FALSE(scene->hasCurveNode(*scene->object(1), "Lcl Rotation"));

    AnimStack* stack = scene->createAnimStack("stack");
    AnimLayer* layer = scene->createAnimLayer(*stack, "layer");
    auto* model = dynamic_cast<Model*>(scene->object(1));
    model->setRotationActive(false);
    AnimCurve* rx = scene->curve(*model, "Lcl Rotation", "X", *layer, true);
    AnimCurve* ry = scene->curve(*model, "Lcl Rotation", "Y", *layer, true);
    ASSERT_TRUE(rx && ry);
    EXPECT_EQ(scene->curve(*model, "Lcl Rotation", "X", *layer, true), rx); // found, not made again
    // The curve node for Lcl Rotation is named R, and its channel defaults come from the model's
    // rotation (10, 20, 30), hence 20 for Y.
    EXPECT_EQ(scene->curveNode(*model, "Lcl Rotation", *layer)->name(), "R");
    EXPECT_DOUBLE_EQ(scene->curveNode(*model, "Lcl Rotation", *layer)->channelDefault("Y"), 20);
    for (int f = 2; f >= 0; --f) { // keys added out of order end up sorted
        AnimKey k;
        k.time = secondsToTicks(f / 30.0);
        k.value = static_cast<float>(f * 10);
        k.flags = InterpolationLinear | TangentAuto;
        ASSERT_TRUE(rx->keySet(rx->keyAdd(k.time), k));
    }
    // Adding a time that already has a key returns that key's index, 1 for 1/30 s, without
    // inserting a key.
    EXPECT_EQ(rx->keyAdd(secondsToTicks(1 / 30.0)), 1); // an existing time is found
    // Brings the tree in line with the edited scene before it is moved into a new Scene.
    scene->updateDocument();

    // Read the edited tree back as a new scene.
    Scene back;
    Error err;
    ASSERT_TRUE(back.build(std::move(scene->document()), err)) << err.message;
    ASSERT_EQ(back.animStacks().size(), 1u);
    AnimStack* s = back.animStacks()[0];
    EXPECT_EQ(s->name(), "stack");
    ASSERT_EQ(s->layers().size(), 1u);
    EXPECT_EQ(s->layers()[0]->name(), "layer");
    // No call sets the stop, so it must come from the last key, 2/30 s.
    EXPECT_EQ(s->localStop(), secondsToTicks(2 / 30.0));
    auto* m = dynamic_cast<Model*>(back.object(1));
    EXPECT_FALSE(m->rotationActive());
    AnimCurve* c = back.curve(*m, "Lcl Rotation", "X", *s->layers()[0]);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->keyCount(), 3);
    EXPECT_FLOAT_EQ(c->keyValue(2), 20);
    EXPECT_EQ(c->key(1).flags, static_cast<uint32_t>(InterpolationLinear | TangentAuto));
    EXPECT_NEAR(c->key(1).rightWeight, 1.0 / 3.0, 1e-4);
    AnimCurve* cy = back.curve(*m, "Lcl Rotation", "Y", *s->layers()[0]);
    ASSERT_NE(cy, nullptr);
    // The Y curve was created but never keyed, and it is still written and read back as a curve
    // with no keys.
    EXPECT_EQ(cy->keyCount(), 0);
    // One key attribute serves all three keys.
    std::vector<int32_t> refs;
    c->element().child("KeyAttrRefCount")->properties[0].toInt32Array(refs);
    EXPECT_EQ(refs, (std::vector<int32_t>{3}));

    // Definitions count what is there; the takes list names the stack.
    const Node* defs = back.document().root().child("Definitions");
    // -1 marks a type missing from Definitions, so a missing entry fails the checks below.
    int64_t curves = -1, models = -1;
    for (const auto& ty : defs->children)
        if (ty->name == "ObjectType") {
            if (ty->property(0)->toString() == "AnimationCurve")
                curves = ty->child("Count")->property(0)->toInt();
            if (ty->property(0)->toString() == "Model")
                models = ty->child("Count")->property(0)->toInt();
        }
    EXPECT_EQ(curves, 2);
    EXPECT_EQ(models, 1);
    // 6 is the sum of the types counted: a model, a stack, a layer, a curve node and two curves.
    EXPECT_EQ(defs->child("Count")->property(0)->toInt(), 6);
    const Node* takes = back.document().root().child("Takes");
    ASSERT_NE(takes, nullptr);
    EXPECT_EQ(takes->child("Current")->property(0)->toString(), "stack");
    EXPECT_EQ(takes->childrenNamed("Take").size(), 1u);
}

TEST(FbxScene, RepeatedConnectionsAreRemovedOnce) {
    TreeBuilder t;
    t.model(1, "Hips", "LimbNode");
    t.oo(1, 0);
    t.object("AnimationStack", 100, "Old", "", "AnimStack");
    t.object("AnimationLayer", 101, "Base", "", "AnimLayer");
    t.oo(101, 100);
    t.oo(101, 100); // the same layer twice
    t.curve(200, 201, 101, 1, "Lcl Rotation", "X", {0}, {1});
    t.oo(201, 101);        // the same curve node twice in the layer
    t.op(200, 201, "d|X"); // the same curve twice on the channel
    t.object("AnimationStack", 300, "Other", "", "AnimStack");
    t.object("AnimationLayer", 301, "Shared", "", "AnimLayer");
    t.oo(301, 300);
    t.oo(301, 100); // a layer in both stacks stays with the other
    auto scene = build(t);
    // Removing Old removes each repeated link once, and it keeps layer 301 because stack 300 still
    // uses it.
    EXPECT_EQ(scene->removeAnimStacks("Old"), 1);
    EXPECT_EQ(scene->object(100), nullptr);
    EXPECT_EQ(scene->object(101), nullptr);
    EXPECT_EQ(scene->object(200), nullptr);
    EXPECT_EQ(scene->object(201), nullptr);
    ASSERT_NE(scene->object(301), nullptr);
    EXPECT_EQ(dynamic_cast<AnimLayer*>(scene->object(301))->stacks().size(), 1u);
    scene->updateDocument();
    // What remains is Hips to the root and Shared to Other, with every repeated connection gone.
    EXPECT_EQ(scene->document().root().child("Connections")->children.size(), 2u); // Hips and Shared
}

// Keys set whole write the same file as clearing the curve and setting the same keys one by one,
// time span included, read back as those keys, and can still be edited key by key afterwards.
TEST(FbxScene, KeysSetWholeWriteWhatKeysSetOneByOneWrite) {
    AnimKey attributes;
    attributes.flags = InterpolationLinear | TangentAuto;
    // A weight and a velocity that are not defaults mean that the byte comparison also checks
    // these attributes, not just the flags.
    attributes.rightWeight = 0.25f;
    attributes.nextLeftVelocity = 0.5f;
    struct Case {
        int keys;
        bool editAfter; // one more key, added and set one by one, before a key already there
    };
    // The cases cover 0 and 1 keys at the edges and 500 keys for a long run. editAfter inserts a
    // key at 0.5 s, before the first key at 1 s, so every existing key moves up by one index.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{3, true}, Case{500, false}, Case{500, true}}) {
        SCOPED_TRACE(c.keys);
        std::vector<int64_t> times;
        std::vector<float> values;
        for (int i = 0; i < c.keys; ++i) {
            times.push_back(secondsToTicks(1.0 + i / 120.0));
            // i % 17 gives values from -3 to 9 in steps of 0.75, so values repeat along the run.
            values.push_back(float(i % 17) * 0.75f - 3.0f);
        }
        // written[0] holds the file keyed one by one, and written[1] holds the file from setKeys.
        std::vector<char> written[2];
        for (int whole = 0; whole < 2; ++whole) {
            TreeBuilder t;
            t.model(1, "Hips", "LimbNode");
            t.oo(1, 0);
            t.templ("Model", "FbxNode");
            // Each pass builds its own scene from an identical tree, so the two files can differ
            // only through how the keys were set.
            auto scene = build(t);
            AnimLayer* layer = scene->createAnimLayer(*scene->createAnimStack("stack"), "layer");
            AnimCurve* curve = scene->curve(*scene->object(1), "Lcl Rotation", "X", *layer, true);
            ASSERT_NE(curve, nullptr);
            if (whole) {
                curve->setKeys(times, values, attributes);
                ASSERT_EQ(curve->keyCount(), c.keys);
                for (int i = 0; i < c.keys; ++i) {
                    ASSERT_EQ(curve->key(i).time, times[size_t(i)]);
                    ASSERT_EQ(curve->key(i).value, values[size_t(i)]);
                    ASSERT_EQ(curve->key(i).flags, attributes.flags);
                }
            } else {
                // clearKeys runs on a new, empty curve, so the one-by-one side also goes through
                // clearing.
                curve->clearKeys();
                for (int i = 0; i < c.keys; ++i) {
                    AnimKey k = attributes;
                    k.time = times[size_t(i)];
                    k.value = values[size_t(i)];
                    ASSERT_TRUE(curve->keySet(curve->keyAdd(k.time), k));
                }
            }
            if (c.editAfter) {
                AnimKey k = attributes;
                k.time = secondsToTicks(0.5);
                k.value = 9.0f;
                ASSERT_TRUE(curve->keySet(curve->keyAdd(k.time), k));
            }
            scene->updateDocument();
            Error err;
            ASSERT_TRUE(scene->document().writeMemory(written[whole], Format::Binary, err, 7400))
                << err.message;
            const AnimStack* stack = scene->animStacks().at(0);
            // The stop follows the last key in times, or 0 with no keys. With editAfter the added
            // key is earlier, so the stop stays at times.back().
            EXPECT_EQ(stack->localStop(), c.keys > 0 ? times.back() : 0);
        }
        // Byte equality means setKeys leaves exactly the tree that clearKeys followed by keyAdd
        // and keySet leaves.
        EXPECT_TRUE(written[0] == written[1]);
    }
}
