/*
 * Builds a small binary-FBX document of a four-bone skinned armature in several variants, together
 * with the world matrices a reader of that file should arrive at. Each variant places the armature
 * and mesh under a different set of nodes and transforms. Nodes are first defined as plain NodeDef
 * and BoneDef values, listed parents first. The Writer then emits them as Model objects while
 * their rest and mid-take world matrices are composed with the same row-vector matrix helpers. The
 * mesh is one box per bone, built in world space at bind time and mapped back into the mesh's
 * space, followed by skin clusters, a bind pose and a two-key linear take. Variants change only
 * the frame nodes, the Arm's rotations and the form of the cluster Transform.
 */
#include "TransformedArmatureFixture.h"

#include <cmath>

namespace transformedarmature {

namespace {

using fbx::Node;
using fbx::Property;
using Vec3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;
// Used as the time of the second key and as the take's stop, so it marks 1 s in the file's time
// units.
constexpr int64_t kTicksPerSecond = 46186158000LL;

// Matrices are row-major and act on row vectors, so the translation goes in the bottom row
// (elements 12 to 14), where transformPoint reads it.
Matrix translate(const Vec3& t) {
    Matrix m = identity();
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}

Matrix scale(const Vec3& s) {
    Matrix m = identity();
    m[0] = s[0];
    m[5] = s[1];
    m[10] = s[2];
    return m;
}

// Rotation about one axis by degrees, right-handed, for row vectors.
Matrix rotateAxis(int axis, double degrees) {
    const double r = degrees * kPi / 180.0, c = std::cos(r), s = std::sin(r);
    Matrix m = identity();
    // a and b are the two axes other than the rotation axis, in cyclic order: axis 0 turns Y
    // toward Z, axis 2 turns X toward Y. Example: 90 degrees about X maps the row vector (0, 1, 0)
    // to (0, 0, 1).
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    m[a * 4 + a] = c;
    m[a * 4 + b] = s;
    m[b * 4 + a] = -s;
    m[b * 4 + b] = c;
    return m;
}

// Euler angles in FBX's XYZ order: X applied first.
Matrix rotateXYZ(const Vec3& degrees) {
    return multiply(multiply(rotateAxis(0, degrees[0]), rotateAxis(1, degrees[1])),
                    rotateAxis(2, degrees[2]));
}

// One scene node as written, angles in degrees; the geometric channels move only this node's own
// mesh points through geometricMatrix, never the world matrices of its children.
struct NodeDef {
    std::string name;
    std::string subclass; // "Null", "LimbNode" or "Mesh"
    std::string parent;   // empty: the scene's root
    Vec3 t{0, 0, 0}, r{0, 0, 0}, s{1, 1, 1};
    Vec3 pre{0, 0, 0}, post{0, 0, 0};
    Vec3 geoT{0, 0, 0}, geoR{0, 0, 0}, geoS{1, 1, 1};
};

// FBX's local transform without pivots and offsets: scale, inverse post-rotation, rotation,
// pre-rotation, translation (in the order they act on a point).
Matrix localMatrix(const NodeDef& n) {
    // multiply(a, b) applies a before b for row vectors, so each factor here acts after the one
    // before it. A node's world matrix is this matrix times its parent's world matrix.
    Matrix m = scale(n.s);
    m = multiply(m, inverse(rotateXYZ(n.post)));
    m = multiply(m, rotateXYZ(n.r));
    m = multiply(m, rotateXYZ(n.pre));
    return multiply(m, translate(n.t));
}

// Geometric scale, then rotation, then translation; build puts this in front of the mesh's world
// matrix only to form meshToWorld.
Matrix geometricMatrix(const NodeDef& n) {
    return multiply(multiply(scale(n.geoS), rotateXYZ(n.geoR)), translate(n.geoT));
}

// length runs along the bone's Y axis; width is the half-size of its box across X and Z.
struct BoneDef {
    NodeDef node;
    double length, width;
};

// The skeleton in the armature's space (Z up there, as Blender's is). Each bone points along its
// own Y axis, as Blender's bones do.
std::vector<BoneDef> bones(Variant v) {
    // Every parent is either Armature or an earlier bone, because build looks parents up by name
    // as it goes.
    std::vector<BoneDef> b = {
        {{"Hips", "LimbNode", "Armature", {0, 0, 0.95}, {90, 0, 0}}, 0.25, 0.08},
        {{"Spine", "LimbNode", "Hips", {0, 0.25, 0}, {0, 0, 8}}, 0.35, 0.06},
        {{"Head", "LimbNode", "Spine", {0, 0.35, 0}, {-12, 0, 0}}, 0.2, 0.05},
        {{"Arm", "LimbNode", "Spine", {0.18, 0.3, 0}, {0, 0, -95}}, 0.45, 0.04},
    };
    // Both rotations turn about Z, so -5 and -90 still add up to the -95 of the other variants;
    // the inverse post-rotation adds a 10 degree Y turn that acts before them.
    if (v == Variant::PrePostRotations) {
        b[3].node.r = {0, 0, -5};
        b[3].node.pre = {0, 0, -90};
        b[3].node.post = {0, 10, 0};
    }
    return b;
}

// The nodes above and beside the skeleton, parents first.
std::vector<NodeDef> frame(Variant v) {
    // Both sit at the scene's root, turned -90 degrees about X and scaled by 100. The Blender and
    // ClusterTransformMeshWorld variants use them unchanged.
    NodeDef armature{"Armature", "Null", "", {0, 0, 0}, {-90, 0, 0}, {100, 100, 100}};
    NodeDef body{"Body", "Mesh", "", {0, 0, 0}, {-90, 0, 0}, {100, 100, 100}};
    switch (v) {
    case Variant::Blender:
    case Variant::ClusterTransformMeshWorld:
        return {armature, body};
    case Variant::MeshUnderArmature:
        // Body keeps every default here, so its world matrix equals the armature's.
        return {armature, {"Body", "Mesh", "Armature"}};
    case Variant::GeometricAndMeshParent: {
        // Holder gives the mesh a parent of its own, with uniform scale 2. Body adds geometric
        // offsets on top, so meshToWorld differs from Body's world matrix.
        NodeDef holder{"Holder", "Null", "", {-40, 10, 25}, {10, -30, 0}, {2, 2, 2}};
        body = {"Body", "Mesh", "Holder", {5, 0, 0}, {-90, 0, 0}, {50, 50, 50}};
        body.geoT = {0.1, -0.05, 0.02};
        body.geoR = {0, 0, 30};
        body.geoS = {1, 1.25, 0.8};
        return {armature, holder, body};
    }
    case Variant::PrePostRotations: {
        // Rig puts the armature under a scaled and turned parent, and Armature and Body also get
        // pre- and post-rotations; Body stays at the root beside Rig.
        NodeDef rig{"Rig", "Null", "", {30, 5, -20}, {0, 35, 0}, {0.5, 0.5, 0.5}};
        armature.parent = "Rig";
        armature.t = {4, 0, -2};
        armature.pre = {-90, 0, 0};
        armature.r = {0, 20, 0};
        armature.post = {5, 0, 0};
        body.pre = {0, 90, 0};
        return {rig, armature, body};
    }
    }
    return {};
}

// The take: the hips rise and the spine bends; sampled half-way.
struct Key {
    // The first letter of channel picks the axis: X, Y or Z become 0, 1 or 2 in build.
    std::string bone, property, channel;
    float from, to; // at 0 s and 1 s
};
const std::vector<Key>& keys() {
    // Each from value equals the rest value of its channel (Hips Z 0.95, Spine Z rotation 8), so
    // the take starts at the bind pose. At kSample the Hips reach 1.05 and the Spine reaches 28
    // degrees.
    static const std::vector<Key> k = {{"Hips", "Lcl Translation", "Z", 0.95f, 1.15f},
                                       {"Spine", "Lcl Rotation", "Z", 8.0f, 48.0f}};
    return k;
}
// Half of the one-second take; build interpolates the expected sampled matrices linearly at this
// time, matching the linear keys.
constexpr double kSample = 0.5;

// Appends FBX records under a root node. The constructor writes the header, the axis settings and
// an empty Definitions, and keeps the Objects and Connections nodes it added, into which object
// and connect write.
class Writer {
public:
    explicit Writer(Node& top) {
        Node& header = top.addChild("FBXHeaderExtension");
        child(header, "FBXHeaderVersion", Property::fromInt32(1003));
        child(header, "FBXVersion", Property::fromInt32(7400));
        child(header, "Creator", Property::fromString("brindlewave transformed armature fixture"));
        Node& settings = top.addChild("GlobalSettings");
        child(settings, "Version", Property::fromInt32(1000));
        // Y up, +Z front, +X right: Blender's usual export axes.
        for (auto [name, v] : std::vector<std::pair<const char*, int>>{{"UpAxis", 1},
                                                                       {"UpAxisSign", 1},
                                                                       {"FrontAxis", 2},
                                                                       {"FrontAxisSign", 1},
                                                                       {"CoordAxis", 0},
                                                                       {"CoordAxisSign", 1}})
            p(settings, name, "int", "Integer", "").properties.push_back(Property::fromInt32(v));
        p(settings, "UnitScaleFactor", "double", "Number", "")
            .properties.push_back(Property::fromDouble(1.0));
        top.addChild("Definitions");
        objects = &top.addChild("Objects");
        connections = &top.addChild("Connections");
    }

    static void child(Node& o, const std::string& name, Property v) {
        o.addChild(name).properties.push_back(std::move(v));
    }
    // Adds one P record to the owner's Properties70 with the four strings in order, creating that
    // node on the first call and reusing it afterwards. The caller appends the values to the
    // returned record.
    static Node& p(Node& owner, const std::string& name, const std::string& type, const std::string& label,
                   const std::string& flags) {
        Node* p70 = owner.child("Properties70");
        Node& r = (p70 ? *p70 : owner.addChild("Properties70")).addChild("P");
        for (const std::string* s : {&name, &type, &label, &flags})
            r.properties.push_back(Property::fromString(*s));
        return r;
    }
    static void vec(Node& owner, const std::string& name, const Vec3& v) {
        // rfind at position 0 is a prefix test: "Lcl Rotation" gets the type "Lcl Rotation", while
        // "PreRotation" gets "Vector3D".
        Node& r = p(owner, name, name.rfind("Lcl ", 0) == 0 ? name : "Vector3D", "", "A");
        for (double x : v)
            r.properties.push_back(Property::fromDouble(x));
    }

    Node& object(const std::string& record, int64_t id, const std::string& name, const std::string& nameClass,
                 const std::string& subclass) {
        Node& n = objects->addChild(record);
        n.properties.push_back(Property::fromInt64(id));
        // Name and class are joined by a two-byte separator; the explicit length 2 is needed
        // because the literal starts with a NUL byte, which would otherwise end it.
        n.properties.push_back(Property::fromString(name + std::string("\x00\x01", 2) + nameClass));
        n.properties.push_back(Property::fromString(subclass));
        return n;
    }
    // Object-to-object links carry no property name; connect adds a fourth property only when one
    // is given, as op does.
    void oo(int64_t src, int64_t dst) { connect("OO", src, dst, {}); }
    void op(int64_t src, int64_t dst, const std::string& property) { connect("OP", src, dst, property); }
    // Ids rise by 11 from 5000000, so the first is 5000011 and none is 0, the id used for the
    // scene's root.
    int64_t newId() { return nextId += 11; }

    Node* objects;
    Node* connections;

private:
    void connect(const std::string& kind, int64_t src, int64_t dst, const std::string& property) {
        Node& c = connections->addChild("C");
        c.properties.push_back(Property::fromString(kind));
        c.properties.push_back(Property::fromInt64(src));
        c.properties.push_back(Property::fromInt64(dst));
        if (!property.empty())
            c.properties.push_back(Property::fromString(property));
    }
    int64_t nextId = 5000000;
};

// Copies the 16 elements in row-major order, the layout in which cluster and pose matrices are
// written.
std::vector<double> toVector(const Matrix& m) {
    return std::vector<double>(m.begin(), m.end());
}

} // namespace

Matrix identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Plain 4 x 4 product; under row vectors a point meets a first, so multiply(local, parentWorld)
// gives a world matrix.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                m[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
    return m;
}

// Treats m as affine: the last column is taken as 0, 0, 0, 1 and never read, and the 3 x 3 part
// needs a non-zero determinant. Example: translate({1, 2, 3}) inverts to translate({-1, -2, -3}).
Matrix inverse(const Matrix& m) {
    // The 3 x 3 part by cofactors, the translation row moved back through it.
    const auto at = [&](int i, int j) { return m[i * 4 + j]; };
    const double c00 = at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1);
    const double c01 = at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2);
    const double c02 = at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0);
    const double det = at(0, 0) * c00 + at(0, 1) * c01 + at(0, 2) * c02;
    Matrix r = identity();
    r[0] = c00 / det;
    r[4] = c01 / det;
    r[8] = c02 / det;
    r[1] = (at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2)) / det;
    r[5] = (at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0)) / det;
    r[9] = (at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1)) / det;
    r[2] = (at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1)) / det;
    r[6] = (at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2)) / det;
    r[10] = (at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0)) / det;
    // A point maps to p times A plus t, so the inverse adds minus t times the inverse of A; each
    // column sum here gives one component of that.
    for (int j = 0; j < 3; ++j)
        r[12 + j] = -(at(3, 0) * r[j] + at(3, 1) * r[4 + j] + at(3, 2) * r[8 + j]);
    return r;
}

// Row vector times matrix with an implied w of 1: each output is a column of the upper 3 x 3 plus
// the bottom-row translation.
std::array<double, 3> transformPoint(const std::array<double, 3>& p, const Matrix& m) {
    std::array<double, 3> out;
    for (int j = 0; j < 3; ++j)
        out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
    return out;
}

const std::vector<Variant>& allVariants() {
    static const std::vector<Variant> all = {Variant::Blender, Variant::MeshUnderArmature,
                                             Variant::GeometricAndMeshParent, Variant::PrePostRotations,
                                             Variant::ClusterTransformMeshWorld};
    return all;
}

const char* variantName(Variant v) {
    switch (v) {
    case Variant::Blender:
        return "Blender";
    case Variant::MeshUnderArmature:
        return "MeshUnderArmature";
    case Variant::GeometricAndMeshParent:
        return "GeometricAndMeshParent";
    case Variant::PrePostRotations:
        return "PrePostRotations";
    case Variant::ClusterTransformMeshWorld:
        return "ClusterTransformMeshWorld";
    }
    return "";
}

const std::vector<std::string>& boneNames() {
    // Taken once from the Blender variant; every variant has the same four bones in the same
    // order, since bones changes only the Arm's rotations.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const BoneDef& b : bones(Variant::Blender))
            n.push_back(b.node.name);
        return n;
    }();
    return names;
}

Fixture build(Variant variant) {
    Fixture f;
    f.takeName = "Armature|Action";
    f.sampleSeconds = kSample;
    // The Writer adds the header, settings, Objects and Connections under the document's root
    // before any object is written.
    Writer w(f.document.root());

    const std::vector<BoneDef> skeleton = bones(variant);
    std::vector<NodeDef> nodes = frame(variant);
    // Frame nodes go before the bones, so Armature, the parent of Hips, is already in ids and rest
    // when Hips is reached.
    for (const BoneDef& b : skeleton)
        nodes.push_back(b.node);

    // Models, their world matrices at rest and half-way through the take.
    std::map<std::string, int64_t> ids;
    std::map<std::string, Matrix> rest, sampled;
    std::map<std::string, NodeDef> defs;
    // One pass writes each Model and composes its world matrices. It relies on parents coming
    // first, since ids.at and rest.at throw for a parent not yet seen.
    for (const NodeDef& n : nodes) {
        defs[n.name] = n;
        const int64_t id = w.newId();
        ids[n.name] = id;
        Node& m = w.object("Model", id, n.name, "Model", n.subclass);
        Writer::child(m, "Version", Property::fromInt32(232));
        Writer::p(m, "RotationActive", "bool", "", "").properties.push_back(Property::fromInt32(1));
        Writer::p(m, "InheritType", "enum", "", "").properties.push_back(Property::fromInt32(1));
        Writer::vec(m, "Lcl Translation", n.t);
        Writer::vec(m, "Lcl Rotation", n.r);
        Writer::vec(m, "Lcl Scaling", n.s);
        Writer::vec(m, "PreRotation", n.pre);
        Writer::vec(m, "PostRotation", n.post);
        Writer::vec(m, "GeometricTranslation", n.geoT);
        Writer::vec(m, "GeometricRotation", n.geoR);
        Writer::vec(m, "GeometricScaling", n.geoS);
        // A node with no parent is connected to id 0, the scene's root.
        w.oo(id, n.parent.empty() ? 0 : ids.at(n.parent));
        if (n.subclass == "LimbNode") {
            const int64_t attribute = w.newId();
            Node& a = w.object("NodeAttribute", attribute, n.name, "NodeAttribute", "LimbNode");
            Writer::child(a, "TypeFlags", Property::fromString("Skeleton"));
            w.oo(attribute, id);
        }
        // A copy with the take's channels set to their values at kSample, so the sampled matrices
        // include the motion while the rest matrices keep the defaults.
        NodeDef animated = n;
        for (const Key& k : keys()) {
            if (k.bone != n.name)
                continue;
            Vec3& v = k.property == "Lcl Translation" ? animated.t : animated.r;
            // Linear interpolation between the two keys: for Hips Z this gives 0.95 + 0.2 x 0.5 =
            // 1.05. Any property other than Lcl Translation is treated as rotation.
            v[k.channel[0] - 'X'] = double(k.from) + (double(k.to) - double(k.from)) * kSample;
        }
        // The sampled chain uses the parent's sampled matrix, so the rise of the Hips carries down
        // to Spine, Head and Arm.
        const Matrix parentRest = n.parent.empty() ? identity() : rest.at(n.parent);
        const Matrix parentSampled = n.parent.empty() ? identity() : sampled.at(n.parent);
        rest[n.name] = multiply(localMatrix(n), parentRest);
        sampled[n.name] = multiply(localMatrix(animated), parentSampled);
        // Only the mesh points take the geometric offsets; Body's own entry in rest, used for the
        // clusters and the bind pose, leaves them out.
        if (n.subclass == "Mesh")
            f.meshToWorld = multiply(geometricMatrix(n), rest[n.name]);
    }
    for (const BoneDef& b : skeleton) {
        f.bindWorld[b.node.name] = rest.at(b.node.name);
        f.sampleWorld[b.node.name] = sampled.at(b.node.name);
    }

    // The mesh: a box around each bone, its far end held by the bone alone and its near end shared
    // with the parent bone. Built in world space at bind time and brought into the mesh's space.
    const Matrix worldToMesh = inverse(f.meshToWorld);
    std::vector<double> points;
    std::vector<int32_t> polygonIndex;
    std::map<std::string, std::pair<std::vector<int32_t>, std::vector<double>>> influence;
    for (const BoneDef& b : skeleton) {
        // Each bone adds eight points, so the second bone's box starts at index 8.
        const int32_t base = int32_t(points.size() / 3);
        // Bit 0 picks the side in X, bit 1 the side in Z, and bit 2 the end along the bone's Y.
        // Example: corner 5 is (+width, length, -width).
        for (int corner = 0; corner < 8; ++corner) {
            const bool far = corner & 4;
            const Vec3 local{corner & 1 ? b.width : -b.width, far ? b.length : 0.0,
                             corner & 2 ? b.width : -b.width};
            // From bone space to world through the bone's rest matrix, then into the mesh's space,
            // so applying meshToWorld gives the world corner back.
            const Vec3 p = transformPoint(transformPoint(local, rest.at(b.node.name)), worldToMesh);
            points.insert(points.end(), p.begin(), p.end());
            // Near corners of a bone parented to another bone split 0.6 to the bone and 0.4 to the
            // parent, summing to 1. Hips, parented to Armature, keeps every corner at 1.0; Arm's
            // near corners go 0.6 to Arm and 0.4 to Spine.
            const bool shared = !far && b.node.parent != "Armature";
            influence[b.node.name].first.push_back(base + corner);
            influence[b.node.name].second.push_back(shared ? 0.6 : 1.0);
            if (shared) {
                influence[b.node.parent].first.push_back(base + corner);
                influence[b.node.parent].second.push_back(0.4);
            }
        }
        static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                        {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        // The last index of each polygon is stored bitwise-negated to close it: with base 0, the
        // face {0, 2, 3, 1} writes 0, 2, 3, -2.
        for (const auto& face : faces)
            for (int k = 0; k < 4; ++k)
                polygonIndex.push_back(k == 3 ? ~(base + face[k]) : base + face[k]);
    }
    const int64_t geometry = w.newId();
    Node& g = w.object("Geometry", geometry, "Body", "Geometry", "Mesh");
    Writer::child(g, "Vertices", Property::fromDoubleArray(points));
    Writer::child(g, "PolygonVertexIndex", Property::fromInt32Array(polygonIndex));
    Writer::child(g, "GeometryVersion", Property::fromInt32(124));
    w.oo(geometry, ids.at("Body"));

    // Skin and clusters. TransformLink: the bone's world matrix at bind time. Transform: the
    // mesh's world matrix, which Blender writes relative to the bone (mesh world times the
    // inverse link, in row-vector order).
    const Matrix meshGlobal = rest.at("Body");
    const int64_t skin = w.newId();
    Node& s = w.object("Deformer", skin, "Armature", "Deformer", "Skin");
    Writer::child(s, "Version", Property::fromInt32(101));
    Writer::child(s, "Link_DeformAcuracy", Property::fromDouble(50.0));
    w.oo(skin, geometry);
    for (const BoneDef& b : skeleton) {
        const Matrix& link = rest.at(b.node.name);
        // The ClusterTransformMeshWorld variant writes Body's world matrix unchanged, while the
        // others multiply it by the inverse link. Both forms use meshGlobal, which leaves out the
        // geometric offsets.
        const Matrix transform =
            variant == Variant::ClusterTransformMeshWorld ? meshGlobal : multiply(meshGlobal, inverse(link));
        const int64_t cluster = w.newId();
        Node& c = w.object("Deformer", cluster, b.node.name, "SubDeformer", "Cluster");
        Writer::child(c, "Version", Property::fromInt32(100));
        Writer::child(c, "Indexes", Property::fromInt32Array(influence[b.node.name].first));
        Writer::child(c, "Weights", Property::fromDoubleArray(influence[b.node.name].second));
        Writer::child(c, "Transform", Property::fromDoubleArray(toVector(transform)));
        Writer::child(c, "TransformLink", Property::fromDoubleArray(toVector(link)));
        Writer::child(c, "TransformAssociateModel", Property::fromDoubleArray(toVector(rest.at("Armature"))));
        w.oo(cluster, skin);
        // Each cluster is linked to the skin, and each bone model is linked to its cluster.
        w.oo(ids.at(b.node.name), cluster);
    }

    // Bind pose: the mesh and every bone.
    Node& pose = w.object("Pose", w.newId(), "BindPose", "Pose", "BindPose");
    Writer::child(pose, "Type", Property::fromString("BindPose"));
    Writer::child(pose, "Version", Property::fromInt32(100));
    // Body plus each bone gives 5 pose nodes, matching the posed list built below.
    Writer::child(pose, "NbPoseNodes", Property::fromInt32(int32_t(skeleton.size() + 1)));
    std::vector<std::string> posed{"Body"};
    for (const BoneDef& b : skeleton)
        posed.push_back(b.node.name);
    for (const std::string& name : posed) {
        Node& pn = pose.addChild("PoseNode");
        Writer::child(pn, "Node", Property::fromInt64(ids.at(name)));
        Writer::child(pn, "Matrix", Property::fromDoubleArray(toVector(rest.at(name))));
    }

    // The take, with linear keys at 0 s and 1 s.
    const int64_t stack = w.newId();
    // The stack stops at 1 s; the layer is linked to it, and every curve node is linked to the
    // layer.
    Node& st = w.object("AnimationStack", stack, f.takeName, "AnimStack", "");
    Writer::p(st, "LocalStop", "KTime", "Time", "")
        .properties.push_back(Property::fromInt64(kTicksPerSecond));
    const int64_t layer = w.newId();
    w.object("AnimationLayer", layer, "BaseLayer", "AnimLayer", "");
    w.oo(layer, stack);
    for (const Key& k : keys()) {
        const NodeDef& n = defs.at(k.bone);
        // Each curve node carries all three components, defaulting to the bone's rest values; only
        // the keyed channel gets a curve.
        const Vec3& defaults = k.property == "Lcl Translation" ? n.t : n.r;
        const int64_t curveNode = w.newId();
        Node& cn = w.object("AnimationCurveNode", curveNode, k.property == "Lcl Translation" ? "T" : "R",
                            "AnimCurveNode", "");
        for (int axis = 0; axis < 3; ++axis)
            Writer::p(cn, std::string("d|") + char('X' + axis), "Number", "", "A")
                .properties.push_back(Property::fromDouble(defaults[size_t(axis)]));
        w.oo(curveNode, layer);
        w.op(curveNode, ids.at(k.bone), k.property);
        const int64_t curve = w.newId();
        Node& c = w.object("AnimationCurve", curve, "", "AnimCurve", "");
        Writer::child(c, "Default", Property::fromDouble(k.from));
        Writer::child(c, "KeyVer", Property::fromInt32(4009));
        Writer::child(c, "KeyTime", Property::fromInt64Array({0, kTicksPerSecond}));
        Writer::child(c, "KeyValueFloat", Property::fromFloatArray({k.from, k.to}));
        Writer::child(c, "KeyAttrFlags", Property::fromInt32Array({4})); // linear
        Writer::child(c, "KeyAttrDataFloat", Property::fromFloatArray({0, 0, 0, 0}));
        // The count of 2 lets the single attribute entry, its one flag and four data floats, serve
        // both keys.
        Writer::child(c, "KeyAttrRefCount", Property::fromInt32Array({2}));
        // The curve drives one component, named d|X, d|Y or d|Z after the key's channel.
        w.op(curve, curveNode, "d|" + k.channel);
    }
    return f;
}

} // namespace transformedarmature
