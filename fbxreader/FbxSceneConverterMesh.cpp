// Meshes: one geometry per material index, indexed triangles whose corners share a vertex where
// they agree in every value, the geometric transform, and the attachment of skinned meshes to
// their skeleton.
#include "FbxSceneConverter.h"

#include "FbxScene.h"

#include <osg/BlendFunc>
#include <osg/Geode>
#include <osg/MatrixTransform>
#include <osg/Notify>
#include <osg/TexEnvCombine>
#include <osg/TexGen>
#include <osg/TexMat>
#include <osgAnimation/MorphGeometry>
#include <osgUtil/Tessellator>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using fbx::LayerElement;
using fbx::MappingMode;
using fbx::ReferenceMode;

constexpr int kKindStatic = 0;
constexpr int kKindRig = 1;
constexpr int kKindMorph = 2;

// Only these mapping and reference modes can be turned into per-corner values.
const LayerElement* validated(const LayerElement* e) {
    if (!e)
        return nullptr;
    const MappingMode m = e->mappingMode();
    const bool mappingOk =
        m == MappingMode::ByControlPoint || m == MappingMode::ByPolygonVertex || m == MappingMode::ByPolygon;
    const bool referenceOk =
        e->referenceMode() == ReferenceMode::Direct || e->referenceMode() == ReferenceMode::IndexToDirect;
    return mappingOk && referenceOk ? e : nullptr;
}

osg::Array* createVec3Array(bool dbl) {
    return dbl ? static_cast<osg::Array*>(new osg::Vec3dArray) : new osg::Vec3Array;
}
osg::Array* createVec2Array(bool dbl) {
    return dbl ? static_cast<osg::Array*>(new osg::Vec2dArray) : new osg::Vec2Array;
}
osg::Array* createVec4Array(bool dbl) {
    return dbl ? static_cast<osg::Array*>(new osg::Vec4dArray) : new osg::Vec4Array;
}

// One output array, its type resolved once: double kept for a double array, else narrowed.
template <class FloatArray, class DoubleArray, class Traits> struct ArraySink {
    FloatArray* f = nullptr;
    DoubleArray* d = nullptr;

    void bind(osg::Array* a) {
        d = dynamic_cast<DoubleArray*>(a);
        f = d ? nullptr : dynamic_cast<FloatArray*>(a);
    }
    bool bound() const { return f || d; }
    void reserve(size_t n) {
        if (d)
            d->reserve(n);
        else if (f)
            f->reserve(n);
    }
    // Appends a vertex from the first components of v, made in place in the array: a vector
    // built first and copied whole waits on the stores of its parts.
    void push(const double* v) {
        if (d)
            Traits::template emplace<double>(d->asVector(), v);
        else if (f)
            Traits::template emplace<float>(f->asVector(), v);
    }
};
struct Vec2Traits {
    template <class T, class V> static void emplace(V& out, const double* v) {
        out.emplace_back(static_cast<T>(v[0]), static_cast<T>(v[1]));
    }
};
struct Vec3Traits {
    template <class T, class V> static void emplace(V& out, const double* v) {
        out.emplace_back(static_cast<T>(v[0]), static_cast<T>(v[1]), static_cast<T>(v[2]));
    }
};
struct Vec4Traits {
    template <class T, class V> static void emplace(V& out, const double* v) {
        out.emplace_back(static_cast<T>(v[0]), static_cast<T>(v[1]), static_cast<T>(v[2]),
                         static_cast<T>(v[3]));
    }
};
using Vec2Sink = ArraySink<osg::Vec2Array, osg::Vec2dArray, Vec2Traits>;
using Vec3Sink = ArraySink<osg::Vec3Array, osg::Vec3dArray, Vec3Traits>;
using Vec4Sink = ArraySink<osg::Vec4Array, osg::Vec4dArray, Vec4Traits>;

// Kept out of line: the lookups that may say it run for every corner.
[[gnu::noinline, gnu::cold]] void warnUnsupportedMapping() {
    osg::notify(osg::WARN) << "getVertexIndex: unsupported FBX mapping mode" << std::endl;
}

// A validated layer element with its arrays fetched once, when load is called (they may still be
// inflating until then); the lookups match getVertexIndex and LayerElement::direct, out-of-range
// indices included.
class ElementSource {
public:
    explicit ElementSource(const LayerElement* e = nullptr) : m_element(e) {
        if (!e)
            return;
        m_mapping = e->mappingMode();
        m_indexed = e->referenceMode() != ReferenceMode::Direct;
        m_components = static_cast<size_t>(e->components());
        m_color = e->type() == fbx::LayerElementType::Color;
    }
    // Fetches the arrays (waiting for them if they are inflating); before lookups, once or more.
    void load() {
        if (!m_element || m_loaded)
            return;
        m_loaded = true;
        m_index = m_element->indices();
        m_values = m_element->directValues();
        m_count = m_values.size() / m_components;
    }
    explicit operator bool() const { return m_element != nullptr; }
    bool byControlPoint() const { return m_mapping == MappingMode::ByControlPoint; }
    bool sameElement(const ElementSource& o) const { return m_element == o.m_element; }

    int index(int controlPoint, int polygon, int polygonVertex) const {
        int i = 0;
        switch (m_mapping) {
        case MappingMode::ByControlPoint:
            i = controlPoint;
            break;
        case MappingMode::ByPolygonVertex:
            i = polygonVertex;
            break;
        case MappingMode::ByPolygon:
            i = polygon;
            break;
        default:
            warnUnsupportedMapping();
            break;
        }
        if (m_indexed)
            i = i >= 0 && static_cast<size_t>(i) < m_index.size() ? m_index[static_cast<size_t>(i)] : -1;
        return i;
    }
    bool has(int i) const { return i >= 0 && static_cast<size_t>(i) < m_count; }
    // Whether entries a and b, both present, hold the same bits in the components that are kept.
    bool sameBits(int a, int b) const {
        const double* va = m_values.data() + static_cast<size_t>(a) * m_components;
        const double* vb = m_values.data() + static_cast<size_t>(b) * m_components;
        const size_t n = std::min<size_t>(m_components, 4);
        for (size_t c = 0; c < n; ++c) {
            uint64_t x, y;
            std::memcpy(&x, va + c, sizeof x);
            std::memcpy(&y, vb + c, sizeof y);
            if (x != y)
                return false;
        }
        return true;
    }
    // Entry i as value() gives it, for a reader of its first `used` components: in place when the
    // entry holds them all, else padded in scratch. Values just written to the stack and read back
    // as a vector stall the store buffer, so the usual case reads the array itself.
    const double* entry(int i, size_t used, double scratch[4]) const {
        if (i >= 0 && static_cast<size_t>(i) < m_count && m_components >= used)
            return m_values.data() + static_cast<size_t>(i) * m_components;
        value(i, scratch);
        return scratch;
    }
    // Entry i of the direct array padded with zeros (alpha 1 for colours); zeros when out of range.
    void value(int i, double out[4]) const {
        out[0] = out[1] = out[2] = 0.0;
        out[3] = m_color ? 1.0 : 0.0;
        if (i < 0 || static_cast<size_t>(i) >= m_count)
            return;
        const double* v = m_values.data() + static_cast<size_t>(i) * m_components;
        for (size_t c = 0; c < m_components && c < 4; ++c)
            out[c] = v[c];
    }

private:
    const LayerElement* m_element;
    bool m_loaded = false;
    MappingMode m_mapping = MappingMode::None;
    bool m_indexed = false;
    bool m_color = false;
    fbx::ArrayRef<int32_t> m_index;
    fbx::ArrayRef<double> m_values;
    size_t m_components = 1;
    size_t m_count = 0;
};

// Control points as x, y, z values.
class Points {
public:
    explicit Points(fbx::ArrayRef<double> values) : m_values(values) {}
    size_t size() const { return m_values.size() / 3; }
    const double* operator[](size_t i) const { return m_values.data() + 3 * i; }

private:
    fbx::ArrayRef<double> m_values;
};

// The texture units that carry coordinates, in the order they are filled.
constexpr unsigned kUvUnits[4] = {0, 1, 3, 4};

// The per-corner sources of a mesh in a fixed order: normal, the four UV units, colour.
constexpr int kSourceCount = 6;
constexpr int kNormalSource = 0;
constexpr int kColorSource = 5;

// Bitwise, so that a vertex is only shared when its narrowed values are the same bits too.
bool sameValue(const ElementSource& s, int a, int b) {
    if (s.has(a) && s.has(b))
        return s.sameBits(a, b); // the padding is the same on both sides
    double va[4], vb[4];
    s.value(a, va);
    s.value(b, vb);
    return std::memcmp(va, vb, sizeof va) == 0;
}

// The arrays of one geometry and the triangles that index them.
struct GeometryWriter {
    Vec3Sink vertices;
    Vec3Sink normals;
    Vec2Sink uvs[4];
    Vec4Sink colors;
    bool fills[kSourceCount] = {false, false, false, false, false, false};
    bool recordControlPoints = false;
    bool recordNormalIndices = false;
    std::vector<int> controlPoints; // per vertex, when recorded
    std::vector<int> normalIndices; // per vertex, when recorded and the geometry has normals
    // Written in place: 16-bit indices where the geometry cannot have more vertices than they
    // number, else 32-bit ones, narrowed at the end when few vertices were made after all.
    osg::ref_ptr<osg::DrawElementsUShort> shortTriangles;
    osg::ref_ptr<osg::DrawElementsUInt> triangles;
    unsigned count = 0; // vertices made so far

    void bind(osg::Geometry& g, const ElementSource* const sources[kSourceCount],
              bool recordControlPointTable, bool recordNormalIndexTable) {
        vertices.bind(g.getVertexArray());
        recordControlPoints = recordControlPointTable;
        if (*sources[kNormalSource] && g.getNormalArray()) {
            normals.bind(g.getNormalArray());
            fills[kNormalSource] = true;
            recordNormalIndices = recordNormalIndexTable;
        }
        // An array bound to two units is filled once.
        const osg::Array* filled[4] = {nullptr, nullptr, nullptr, nullptr};
        for (unsigned k = 0; k < 4; ++k) {
            const osg::Array* a = g.getTexCoordArray(kUvUnits[k]);
            if (!a || !*sources[1 + k] || std::find(filled, filled + k, a) != filled + k)
                continue;
            filled[k] = a;
            uvs[k].bind(g.getTexCoordArray(kUvUnits[k]));
            fills[1 + k] = true;
        }
        if (*sources[kColorSource] && g.getColorArray()) {
            colors.bind(g.getColorArray());
            fills[kColorSource] = true;
        }
    }

    // Once, before the first triangle: vertexCount bounds the vertices the geometry will have.
    void reserve(size_t vertexCount, size_t cornerCount) {
        made.reserve(vertexCount);
        if (vertexCount <= 65536u) {
            shortTriangles = new osg::DrawElementsUShort(GL_TRIANGLES);
            shortTriangles->reserve(cornerCount);
        } else {
            triangles = new osg::DrawElementsUInt(GL_TRIANGLES);
            triangles->reserve(cornerCount);
        }
    }

    // Inlined into the corner loop with the rest of a triangle's step.
    [[gnu::always_inline]] void addTriangle(unsigned a, unsigned b, unsigned c) {
        if (shortTriangles) {
            std::vector<GLushort>& t = shortTriangles->asVector();
            t.push_back(static_cast<GLushort>(a));
            t.push_back(static_cast<GLushort>(b));
            t.push_back(static_cast<GLushort>(c));
        } else {
            std::vector<GLuint>& t = triangles->asVector();
            t.push_back(a);
            t.push_back(b);
            t.push_back(c);
        }
    }

    // The triangles as drawn: 16-bit indices for a geometry of at most 65536 vertices.
    osg::ref_ptr<osg::PrimitiveSet> primitive() const {
        if (shortTriangles)
            return shortTriangles;
        if (count <= 65536u)
            return new osg::DrawElementsUShort(GL_TRIANGLES, triangles->begin(), triangles->end());
        return triangles;
    }

    // Vertex number of a new vertex from control point cp at polygon vertex pv of polygon p; its
    // values are written by fill, once every vertex is known.
    [[gnu::always_inline]] unsigned make(int cp, int p, int pv) {
        made.emplace_back(cp, p, pv);
        return count++;
    }

    // Writes every vertex made from its control point and each source's entry, appending to
    // arrays reserved once for all of them (not sized first: that would write each array twice).
    void fill(const Points& points, const ElementSource* const sources[kSourceCount]) {
        const size_t n = count;
        vertices.reserve(n);
        if (fills[kNormalSource])
            normals.reserve(n);
        for (unsigned k = 0; k < 4; ++k)
            if (fills[1 + k])
                uvs[k].reserve(n);
        if (fills[kColorSource])
            colors.reserve(n);
        if (recordControlPoints)
            controlPoints.reserve(n);
        const bool normalIndexTable = fills[kNormalSource] && recordNormalIndices;
        if (normalIndexTable)
            normalIndices.reserve(n);
        static const double origin[3] = {0, 0, 0};
        double scratch[4];
        for (size_t i = 0; i < n; ++i) {
            const Corner& c = made[i];
            const int cp = c.controlPoint;
            vertices.push(cp >= 0 && static_cast<size_t>(cp) < points.size() ? points[static_cast<size_t>(cp)]
                                                                             : origin);
            if (recordControlPoints)
                controlPoints.push_back(cp);
            if (fills[kNormalSource]) {
                const int entry = sources[kNormalSource]->index(cp, c.polygon, c.polygonVertex);
                if (normalIndexTable)
                    normalIndices.push_back(entry);
                normals.push(sources[kNormalSource]->entry(entry, 3, scratch));
            }
            for (unsigned k = 0; k < 4; ++k) {
                if (!fills[1 + k])
                    continue;
                uvs[k].push(
                    sources[1 + k]->entry(sources[1 + k]->index(cp, c.polygon, c.polygonVertex), 2, scratch));
            }
            if (fills[kColorSource])
                colors.push(sources[kColorSource]->entry(
                    sources[kColorSource]->index(cp, c.polygon, c.polygonVertex), 4, scratch));
        }
    }

private:
    struct Corner {
        Corner(int cp, int p, int pv) : controlPoint(cp), polygon(p), polygonVertex(pv) {}
        int controlPoint;
        int polygon;
        int polygonVertex;
    };
    std::vector<Corner> made; // per vertex, the corner it was made from
};

// The vertices of one mesh by control point, across its geometries: a triangle corner reuses the
// vertex of its geometry that has its control point and the same value in every source, so that
// skinning and upload handle each distinct corner once.
class VertexSharing {
public:
    VertexSharing(const Points& points, const ElementSource* const sources[kSourceCount],
                  bool exactNormalIndex) {
        for (int s = 0; s < kSourceCount; ++s) {
            if (!*sources[s])
                continue;
            if (sources[s]->byControlPoint())
                continue; // equal wherever the control point is
            bool duplicate = false;
            for (int k = 0; k < m_keyCount; ++k)
                duplicate = duplicate || m_keys[k].source->sameElement(*sources[s]);
            if (duplicate)
                continue;
            // Blend-shape normals are looked up by the mesh's normal index, so equal normals at
            // different entries may still move apart.
            m_keys[m_keyCount++] = {s, sources[s], exactNormalIndex && s == kNormalSource};
        }
        m_first.assign(points.size(), Made());
        m_firstKeys.resize(points.size() * static_cast<size_t>(m_keyCount));
    }

    // The vertex of the corner (control point cp at polygon vertex pv of polygon p) in geometry w,
    // made when no earlier corner matches.
    // Inlined into the corner loop, which calls it three times a triangle.
    [[gnu::always_inline]] unsigned vertexFor(GeometryWriter& w, unsigned geometry, int cp, int p, int pv) {
        if (cp < 0 || static_cast<size_t>(cp) >= m_first.size())
            return make(w, cp, p, pv); // nothing to share a missing point with
        // With no source to compare by, the point's first vertex in the geometry is the one.
        if (m_keyCount == 0 && m_first[static_cast<size_t>(cp)].geometry == geometry)
            return m_first[static_cast<size_t>(cp)].vertex;
        int keys[kSourceCount];
        for (int k = 0; k < m_keyCount; ++k)
            keys[k] = m_keys[k].source->index(cp, p, pv);
        const size_t at = static_cast<size_t>(cp);
        Made& first = m_first[at];
        if (first.geometry == kNone) {
            first.geometry = geometry;
            first.vertex = make(w, cp, p, pv);
            std::copy(keys, keys + m_keyCount, m_firstKeys.data() + at * static_cast<size_t>(m_keyCount));
            return first.vertex;
        }
        if (first.geometry == geometry &&
            matches(m_firstKeys.data() + at * static_cast<size_t>(m_keyCount), keys))
            return first.vertex;
        for (int32_t r = first.next; r >= 0; r = m_more[static_cast<size_t>(r)].next) {
            const Made& m = m_more[static_cast<size_t>(r)];
            if (m.geometry == geometry &&
                matches(m_moreKeys.data() + static_cast<size_t>(r) * static_cast<size_t>(m_keyCount), keys))
                return m.vertex;
        }
        const unsigned v = make(w, cp, p, pv);
        m_more.push_back({geometry, v, first.next});
        m_moreKeys.insert(m_moreKeys.end(), keys, keys + m_keyCount);
        first.next = static_cast<int32_t>(m_more.size() - 1);
        return v;
    }

    // Whether corners are compared by the entries of source slot s (else its value is the same
    // wherever the control point is, or it duplicates a compared one).
    bool comparesBy(int s) const {
        for (int k = 0; k < m_keyCount; ++k)
            if (m_keys[k].slot == s)
                return true;
        return false;
    }

    // A vertex of its own, shared with no other corner.
    [[gnu::always_inline]] unsigned make(GeometryWriter& w, int cp, int p, int pv) {
        return w.make(cp, p, pv);
    }

private:
    static constexpr unsigned kNone = ~0u;
    struct Key {
        int slot;
        const ElementSource* source;
        bool exactIndex;
    };
    struct Made {
        unsigned geometry = kNone;
        unsigned vertex = 0;
        int32_t next = -1; // the next vertex made from the same control point, -1 for none
    };

    bool matches(const int* made, const int* keys) const {
        for (int k = 0; k < m_keyCount; ++k) {
            const Key& key = m_keys[k];
            if (made[k] != keys[k] && (key.exactIndex || !sameValue(*key.source, made[k], keys[k])))
                return false;
        }
        return true;
    }

    Key m_keys[kSourceCount];
    int m_keyCount = 0;
    // Per control point its first vertex inline, the others chained through m_more; the entries
    // of the compared sources beside each.
    std::vector<Made> m_first;
    std::vector<int> m_firstKeys;
    std::vector<Made> m_more;
    std::vector<int> m_moreKeys;
};

// The quad's diagonal test on its four control points (-1 or past the end: the origin).
bool quadSplitsAlong02(const Points& points, const int32_t corners[4]) {
    osg::Vec3d p[4];
    for (int c = 0; c < 4; ++c) {
        const int cp = corners[c];
        if (cp >= 0 && static_cast<size_t>(cp) < points.size())
            p[c].set(points[static_cast<size_t>(cp)][0], points[static_cast<size_t>(cp)][1],
                     points[static_cast<size_t>(cp)][2]);
    }
    const osg::Vec3d n = (p[1] - p[0]) ^ (p[2] - p[1]);
    if ((((p[2] - p[0]) ^ (p[3] - p[2])) * n) >= 0)
        return true;
    if ((((p[1] - p[0]) ^ (p[3] - p[1])) * n) >= 0)
        return true;
    return (((p[2] - p[1]) ^ (p[3] - p[2])) * n) >= 0;
}

} // namespace

void FbxSceneConverter::MeshTables::groupByControlPoint() {
    // A counting sort over the control point range met, stable within each group.
    m_groupStart.clear();
    m_grouped.clear();
    size_t total = 0;
    int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
    for (const std::vector<int>& cps : controlPoints) {
        for (const int cp : cps) {
            lo = std::min(lo, cp);
            hi = std::max(hi, cp);
        }
        total += cps.size();
    }
    if (total == 0)
        return;
    m_firstControlPoint = lo;
    m_groupStart.assign(static_cast<size_t>(static_cast<int64_t>(hi) - lo) + 2, 0);
    uint32_t* const start = m_groupStart.data();
    for (const std::vector<int>& cps : controlPoints)
        for (const int cp : cps)
            ++start[static_cast<size_t>(static_cast<int64_t>(cp) - lo) + 1];
    for (size_t i = 1; i < m_groupStart.size(); ++i)
        start[i] += start[i - 1];
    // Each group's start serves as its cursor and ends at the next group's start; shifted back after.
    m_grouped.resize(total);
    for (size_t g = 0; g < controlPoints.size(); ++g) {
        const std::vector<int>& cps = controlPoints[g];
        for (size_t v = 0; v < cps.size(); ++v) {
            Vertex& out = m_grouped[start[static_cast<size_t>(static_cast<int64_t>(cps[v]) - lo)]++];
            out.geometry = static_cast<unsigned>(g);
            out.vertex = static_cast<unsigned>(v);
        }
    }
    for (size_t i = m_groupStart.size() - 1; i > 0; --i)
        start[i] = start[i - 1];
    start[0] = 0;
}

int FbxSceneConverter::getVertexIndex(const fbx::LayerElement& e, const fbx::Mesh& mesh, int polygon,
                                      int corner, int polygonVertex) {
    int index = 0;
    switch (e.mappingMode()) {
    case MappingMode::ByControlPoint:
        index = mesh.polygonVertex(polygon, corner);
        break;
    case MappingMode::ByPolygonVertex:
        index = polygonVertex;
        break;
    case MappingMode::ByPolygon:
        index = polygon;
        break;
    default:
        osg::notify(osg::WARN) << "getVertexIndex: unsupported FBX mapping mode" << std::endl;
        index = 0;
        break;
    }
    if (e.referenceMode() != ReferenceMode::Direct)
        index = e.indexAt(index);
    return index;
}

std::array<double, 4> FbxSceneConverter::layerElementValue(const fbx::LayerElement& e, const fbx::Mesh& mesh,
                                                           int polygon, int corner, int polygonVertex) {
    return e.direct(getVertexIndex(e, mesh, polygon, corner, polygonVertex));
}

std::string FbxSceneConverter::uvSetNameForChannel(const std::vector<MaterialStateContent>& materials,
                                                   const std::string& channel) {
    if (materials.empty())
        return {};
    const MaterialStateContent& m = materials.front();
    if (channel == "DiffuseColor")
        return m.diffuseUVSet;
    if (channel == "TransparentColor")
        return m.opacityUVSet;
    if (channel == "EmissiveColor")
        return m.emissiveUVSet;
    if (channel == "AmbientColor")
        return m.ambientUVSet;
    return {};
}

const fbx::LayerElement* FbxSceneConverter::findUVElement(const std::string& uvSetName,
                                                          TextureChannel channel, const fbx::Mesh& mesh) {
    // FBX 7 files keep their UV sets in the diffuse channel; the name test uses those.
    for (const fbx::Layer& l : mesh.layers())
        if (l.uv && l.uv->name() == uvSetName)
            return l.uv;
    if (channel == TextureChannel::Diffuse)
        for (const fbx::Layer& l : mesh.layers())
            if (l.uv)
                return l.uv;
    return nullptr;
}

bool FbxSceneConverter::splitQuadAlong02(const fbx::Mesh& mesh, int polygon) {
    int32_t corners[4];
    for (int c = 0; c < 4; ++c)
        corners[c] = mesh.polygonVertex(polygon, c);
    return quadSplitsAlong02(Points(mesh.usedControlPointValues()), corners);
}

unsigned FbxSceneConverter::geometryForMaterial(MeshTables& t, osg::Geode& geode,
                                                const std::vector<MaterialStateContent>& materials, int kind,
                                                int materialIndex, const MeshPresence& has) {
    auto found = t.geometryByMaterial.find(materialIndex);
    if (found != t.geometryByMaterial.end())
        return found->second;

    const unsigned hint = localOptions ? static_cast<unsigned>(localOptions->getPrecisionHint()) : 0u;
    osg::ref_ptr<osg::Geometry> g = kind == kKindMorph ? new osgAnimation::MorphGeometry : new osg::Geometry;
    g->setVertexArray(createVec3Array(hint & osgDB::Options::DOUBLE_PRECISION_VERTEX));
    if (has.normals)
        g->setNormalArray(createVec3Array(hint & osgDB::Options::DOUBLE_PRECISION_NORMAL),
                          osg::Array::BIND_PER_VERTEX);
    const bool dblTex = hint & osgDB::Options::DOUBLE_PRECISION_TEX_COORD;
    if (has.diffuseUV)
        g->setTexCoordArray(0, createVec2Array(dblTex), osg::Array::BIND_PER_VERTEX);
    if (has.opacityUV)
        g->setTexCoordArray(1, createVec2Array(dblTex), osg::Array::BIND_PER_VERTEX);
    if (has.emissiveUV)
        g->setTexCoordArray(3, createVec2Array(dblTex), osg::Array::BIND_PER_VERTEX);
    if (has.ambientUV)
        g->setTexCoordArray(4, createVec2Array(dblTex), osg::Array::BIND_PER_VERTEX);
    if (has.colors)
        g->setColorArray(createVec4Array(hint & osgDB::Options::DOUBLE_PRECISION_COLOR),
                         osg::Array::BIND_PER_VERTEX);

    if (materialIndex >= 0 && static_cast<size_t>(materialIndex) < materials.size()) {
        const MaterialStateContent& m = materials[static_cast<size_t>(materialIndex)];
        osg::StateSet* ss = g->getOrCreateStateSet();
        bool transparent = false;
        if (m.material) {
            ss->setAttributeAndModes(m.material.get(), osg::StateAttribute::ON);
            transparent = m.material->getDiffuse(osg::Material::FRONT).a() < 1.0f;
        }
        auto scale = [&](unsigned unit, double u, double v) {
            if (u != 1.0 || v != 1.0)
                ss->setTextureAttributeAndModes(unit, new osg::TexMat(osg::Matrix::scale(u, v, 1.0)));
        };
        auto translucent = [](const osg::Texture2D* tex) {
            return tex->getImage() && tex->getImage()->isImageTranslucent();
        };
        if (m.diffuseTexture) {
            ss->setTextureAttributeAndModes(0, m.diffuseTexture.get(), osg::StateAttribute::ON);
            scale(0, m.diffuseScaleU, m.diffuseScaleV);
            if (lightmapTextures) {
                osg::ref_ptr<osg::TexEnvCombine> c = new osg::TexEnvCombine;
                c->setCombine_RGB(osg::TexEnvCombine::INTERPOLATE);
                c->setSource0_RGB(osg::TexEnvCombine::TEXTURE);
                c->setSource1_RGB(osg::TexEnvCombine::PREVIOUS);
                c->setSource2_RGB(osg::TexEnvCombine::CONSTANT);
                const float f = static_cast<float>(m.diffuseFactor);
                c->setConstantColor(osg::Vec4(f, f, f, f));
                ss->setTextureAttributeAndModes(0, c.get(), osg::StateAttribute::ON);
            }
            if (!transparent)
                transparent = translucent(m.diffuseTexture.get());
        }
        if (m.opacityTexture) {
            ss->setTextureAttributeAndModes(1, m.opacityTexture.get(), osg::StateAttribute::ON);
            scale(1, m.opacityScaleU, m.opacityScaleV);
            osg::ref_ptr<osg::TexEnvCombine> c = new osg::TexEnvCombine;
            c->setCombine_RGB(osg::TexEnvCombine::REPLACE);
            c->setSource0_RGB(osg::TexEnvCombine::PREVIOUS);
            ss->setTextureAttributeAndModes(1, c.get(), osg::StateAttribute::ON);
            if (!transparent)
                transparent = translucent(m.opacityTexture.get());
        }
        if (m.reflectionTexture) {
            ss->setTextureAttributeAndModes(2, m.reflectionTexture.get(), osg::StateAttribute::ON);
            osg::ref_ptr<osg::TexGen> gen = new osg::TexGen;
            gen->setMode(osg::TexGen::SPHERE_MAP);
            ss->setTextureAttributeAndModes(2, gen.get(), osg::StateAttribute::ON);
            osg::ref_ptr<osg::TexEnvCombine> c = new osg::TexEnvCombine;
            c->setCombine_RGB(osg::TexEnvCombine::INTERPOLATE);
            c->setSource0_RGB(osg::TexEnvCombine::TEXTURE);
            c->setSource1_RGB(osg::TexEnvCombine::PREVIOUS);
            c->setSource2_RGB(osg::TexEnvCombine::CONSTANT);
            const float r = static_cast<float>(m.reflectionFactor);
            c->setConstantColor(osg::Vec4(r, r, r, r));
            ss->setTextureAttributeAndModes(2, c.get(), osg::StateAttribute::ON);
        }
        if (m.emissiveTexture) {
            scale(3, m.emissiveScaleU, m.emissiveScaleV);
            ss->setTextureAttributeAndModes(3, m.emissiveTexture.get(), osg::StateAttribute::ON);
        }
        if (m.ambientTexture) {
            scale(4, m.ambientScaleU, m.ambientScaleV);
            ss->setTextureAttributeAndModes(4, m.ambientTexture.get(), osg::StateAttribute::ON);
        }
        if (transparent) {
            ss->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
            ss->setAttributeAndModes(new osg::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA),
                                     osg::StateAttribute::ON);
        }
    }

    const unsigned number = static_cast<unsigned>(t.geometries.size());
    t.geometryByMaterial[materialIndex] = number;
    t.geometries.push_back(g.get());
    t.controlPoints.emplace_back();
    t.normalIndices.emplace_back();
    geode.addDrawable(g.get());
    return number;
}

osgDB::ReaderWriter::ReadResult
FbxSceneConverter::readFbxMesh(const fbx::Model& node, const std::vector<MaterialStateContent>& materials) {
    using RR = osgDB::ReaderWriter::ReadResult;
    const fbx::Mesh* mesh = dynamic_cast<const fbx::Mesh*>(node.attribute());
    if (!mesh)
        return RR::ERROR_IN_READING_FILE;

    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->setName(node.name());

    // Gathering: the first normal, colour and material elements of any layer.
    MeshSources src;
    const fbx::LayerElement* materialElement = nullptr;
    for (const fbx::Layer& l : mesh->layers()) {
        if (!src.normals && l.normal)
            src.normals = l.normal;
        if (!src.colors && l.color)
            src.colors = l.color;
        if (!materialElement && l.material)
            materialElement = l.material;
    }
    src.diffuseUV =
        findUVElement(uvSetNameForChannel(materials, "DiffuseColor"), TextureChannel::Diffuse, *mesh);
    src.opacityUV =
        findUVElement(uvSetNameForChannel(materials, "TransparentColor"), TextureChannel::Opacity, *mesh);
    src.emissiveUV =
        findUVElement(uvSetNameForChannel(materials, "EmissiveColor"), TextureChannel::Emissive, *mesh);
    src.ambientUV =
        findUVElement(uvSetNameForChannel(materials, "AmbientColor"), TextureChannel::Ambient, *mesh);
    src.normals = validated(src.normals);
    src.colors = validated(src.colors);
    src.diffuseUV = validated(src.diffuseUV);
    src.opacityUV = validated(src.opacityUV);
    src.emissiveUV = validated(src.emissiveUV);
    src.ambientUV = validated(src.ambientUV);
    MeshPresence has;
    has.normals = src.normals != nullptr;
    has.colors = src.colors != nullptr;
    has.diffuseUV = src.diffuseUV != nullptr;
    has.opacityUV = src.opacityUV != nullptr;
    has.emissiveUV = src.emissiveUV != nullptr;
    has.ambientUV = src.ambientUV != nullptr;

    const std::vector<fbx::Skin*> skins = mesh->skins();
    const std::vector<fbx::BlendShape*> blendShapes = mesh->blendShapes();
    const int kind = !skins.empty() ? kKindRig : (!blendShapes.empty() ? kKindMorph : kKindStatic);

    MeshTables tables;
    struct Kept {
        unsigned geometry;
        int polygon;
        int firstVertex;
    };
    std::vector<Kept> toTessellate;

    // The clusters' bones and bind matrices need no mesh array: settled first, while the mesh's
    // arrays may still be inflating.
    if (kind == kKindRig)
        bindClusters(skins, tables);

    const std::vector<int32_t>& polygonVertexIndices = mesh->polygonVertexIndices();
    const int32_t* pvi = polygonVertexIndices.data();
    const int polygons = mesh->polygonCount();

    // Material index, size and corner count of every polygon first, so that each geometry's
    // arrays are sized once. Sizes come from the polygon starts, and material indices are only
    // tabled when they come from the element's index array.
    const int32_t* polygonStart = mesh->polygonStarts().data();
    const auto polygonSize = [polygonStart](size_t p) { return polygonStart[p + 1] - polygonStart[p]; };
    const bool byPolygon = materialElement && materialElement->mappingMode() == MappingMode::ByPolygon;
    const ReferenceMode materialReference =
        byPolygon ? materialElement->referenceMode() : ReferenceMode::Direct;
    const bool materialTable = byPolygon && materialReference == ReferenceMode::IndexToDirect;
    std::vector<int> polygonMaterial(materialTable ? static_cast<size_t>(polygons) : 0);
    const auto materialOf = [&](int p) {
        if (materialTable)
            return polygonMaterial[static_cast<size_t>(p)];
        return byPolygon && materialReference == ReferenceMode::Direct ? p : 0;
    };
    struct Expected {
        size_t corners = 0; // of triangles
        size_t polygon = 0; // vertices of polygons kept for the tessellator
    };
    std::map<int, Expected> expected;
    const auto addRun = [](Expected& e, size_t corners, size_t polygon) {
        e.corners += corners;
        e.polygon += polygon;
    };
    {
        // Counted in locals over each run of one material (kept in registers: no lambda takes
        // them), added to its entry when the run ends.
        int runMaterial = 0;
        size_t runCorners = 0, runPolygon = 0;
        bool inRun = false;
        for (int p = 0; p < polygons; ++p) {
            int materialIndex = 0;
            if (byPolygon) {
                if (materialReference == ReferenceMode::Direct)
                    materialIndex = p;
                else if (materialReference == ReferenceMode::IndexToDirect)
                    materialIndex = materialElement->indexAt(p);
            }
            if (materialTable)
                polygonMaterial[static_cast<size_t>(p)] = materialIndex;
            const int n = polygonSize(static_cast<size_t>(p));
            if (!inRun || runMaterial != materialIndex) {
                if (inRun)
                    addRun(expected[runMaterial], runCorners, runPolygon);
                runMaterial = materialIndex;
                runCorners = runPolygon = 0;
                inRun = true;
            }
            if (tessellatePolygons && n > 4)
                runPolygon += static_cast<size_t>(n);
            else if (n >= 3)
                runCorners += 3 * static_cast<size_t>(n - 2);
        }
        if (inRun)
            addRun(expected[runMaterial], runCorners, runPolygon);
    }
    tables.recordControlPoints = kind != kKindStatic;
    tables.recordNormalIndices = kind == kKindMorph;

    // Only what polygons reach: a file may declare far more control points than it uses. Taken
    // after the polygons' own tables, which need only the indices, while the points may still be
    // inflating.
    const Points points(mesh->usedControlPointValues());

    // The quads' diagonals first: they need only the control points, so they are settled while
    // larger arrays (per-corner normals) may still be inflating.
    std::vector<uint8_t> along02(static_cast<size_t>(polygons), 0);
    for (size_t p = 0; p < along02.size(); ++p)
        if (polygonSize(p) == 4)
            along02[p] = quadSplitsAlong02(points, pvi + polygonStart[p]);

    ElementSource sourceList[kSourceCount] = {ElementSource(src.normals),   ElementSource(src.diffuseUV),
                                              ElementSource(src.opacityUV), ElementSource(src.emissiveUV),
                                              ElementSource(src.ambientUV), ElementSource(src.colors)};
    const ElementSource* sources[kSourceCount];
    for (int s = 0; s < kSourceCount; ++s)
        sources[s] = &sourceList[s];
    VertexSharing sharing(points, sources, tables.recordNormalIndices);
    // The corners need only the sources they are compared by; the others (values by control
    // point, such as most normals) are read when the vertices are written, so that their arrays
    // may go on inflating meanwhile.
    for (int s = 0; s < kSourceCount; ++s)
        if (sharing.comparesBy(s))
            sourceList[s].load();

    std::vector<GeometryWriter> writers;
    auto writerFor = [&](int materialIndex) -> unsigned {
        const unsigned number = geometryForMaterial(tables, *geode, materials, kind, materialIndex, has);
        if (number == writers.size()) {
            writers.emplace_back();
            writers.back().bind(*tables.geometries[number], sources, tables.recordControlPoints,
                                tables.recordNormalIndices);
            const Expected& e = expected[materialIndex];
            // At most a vertex per corner: reserved, the list never moves, and what is left
            // unused of a large one is never touched.
            writers.back().reserve(e.corners + e.polygon, e.corners);
        }
        return number;
    };
    // Inlined into the loop below: as a call per triangle, every table it uses was looked up
    // again from memory for each corner.
    auto addTriangle = [&](GeometryWriter & w, unsigned geometry, int p, int first, int c0, int c1, int c2)
        __attribute__((always_inline)) {
        // One after the other: vertices are numbered in the order their corners are met.
        const unsigned a = sharing.vertexFor(w, geometry, pvi[first + c0], p, first + c0);
        const unsigned b = sharing.vertexFor(w, geometry, pvi[first + c1], p, first + c1);
        const unsigned c = sharing.vertexFor(w, geometry, pvi[first + c2], p, first + c2);
        w.addTriangle(a, b, c);
    };

    int v = 0;
    int lastMaterial = 0;
    unsigned current = 0;
    bool haveCurrent = false;
    for (int p = 0; p < polygons; ++p) {
        const int materialIndex = materialOf(p);
        if (!haveCurrent || materialIndex != lastMaterial) {
            current = writerFor(materialIndex);
            lastMaterial = materialIndex;
            haveCurrent = true;
        }
        GeometryWriter& w = writers[current];
        const int n = polygonSize(static_cast<size_t>(p));
        if (n == 3) {
            addTriangle(w, current, p, v, 0, 1, 2);
        } else if (n == 4) {
            if (along02[static_cast<size_t>(p)]) {
                addTriangle(w, current, p, v, 0, 1, 2);
                addTriangle(w, current, p, v, 0, 2, 3);
            } else {
                addTriangle(w, current, p, v, 0, 1, 3);
                addTriangle(w, current, p, v, 1, 2, 3);
            }
        } else if (tessellatePolygons && n > 4) {
            toTessellate.push_back({current, p, v});
        } else {
            for (int j = 2; j < n; ++j)
                addTriangle(w, current, p, v, 0, j - 1, j);
        }
        v += n;
    }

    for (size_t k = 0; k < writers.size(); ++k)
        tables.geometries[k]->addPrimitiveSet(writers[k].primitive().get());
    // Polygons for the tessellator keep vertices of their own, as its GL_POLYGON sets need.
    for (const Kept& k : toTessellate) {
        GeometryWriter& w = writers[k.geometry];
        const unsigned m = w.count;
        const int n = polygonSize(static_cast<size_t>(k.polygon));
        for (int c = 0; c < n; ++c)
            sharing.make(w, pvi[k.firstVertex + c], k.polygon, k.firstVertex + c);
        tables.geometries[k.geometry]->addPrimitiveSet(
            new osg::DrawArrays(GL_POLYGON, static_cast<GLint>(m), n));
    }
    // Every vertex is known: the arrays are sized once and written in place.
    for (ElementSource& source : sourceList)
        source.load();
    for (GeometryWriter& w : writers)
        w.fill(points, sources);
    const unsigned drawables = geode->getNumDrawables();
    for (unsigned i = 0; i < drawables; ++i) {
        osg::Geometry* g = geode->getDrawable(i)->asGeometry();
        osgUtil::Tessellator tessellator;
        tessellator.retessellatePolygons(*g);
        g->setName(drawables == 1 ? node.name() : node.name() + " " + std::to_string(i + 1));
    }

    if (kind != kKindStatic) {
        for (size_t k = 0; k < writers.size(); ++k) {
            tables.controlPoints[k] = std::move(writers[k].controlPoints);
            tables.normalIndices[k] = std::move(writers[k].normalIndices);
        }
        tables.groupByControlPoint();
        readDeformers(*mesh, *geode, kind == kKindRig, tables);
    }

    // The geometric transform, and for a skinned mesh the bind-time transform of its first cluster.
    osg::Matrixd g =
        osg::Matrixd::scale(
            osg::Vec3d(node.geometricScaling()[0], node.geometricScaling()[1], node.geometricScaling()[2])) *
        osg::Matrixd::rotate(eulerToQuat(
            osg::Vec3d(node.geometricRotation()[0], node.geometricRotation()[1], node.geometricRotation()[2]),
            0)) *
        osg::Matrixd::translate(osg::Vec3d(node.geometricTranslation()[0], node.geometricTranslation()[1],
                                           node.geometricTranslation()[2]));
    const fbx::Cluster* firstCluster = nullptr;
    if (kind == kKindRig && !tables.firstSkinClusters.empty())
        firstCluster = tables.firstSkinClusters.front();
    if (firstCluster) {
        const fbx::Matrix4 c = firstCluster->transform();
        g.postMult(osg::Matrixd(c.data()));
    }
    osg::ref_ptr<osg::Node> top = geode.get();
    if (!g.isIdentity()) {
        osg::ref_ptr<osg::MatrixTransform> mt = new osg::MatrixTransform(g);
        mt->addChild(geode.get());
        top = mt;
    }
    if (firstCluster && firstCluster->link()) {
        findOrCreateSkeleton(firstCluster->link())->addChild(top.get());
        return RR(RR::FILE_LOADED);
    }
    return RR(top.get());
}
