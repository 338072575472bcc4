/*
 * Decodes FBX geometry records on first use and keeps the results in mutable caches: layer
 * elements, control points, polygon lists and blend-shape offsets. Each accessor calls a decode
 * step that is guarded by a flag, so the child arrays are parsed only once, and invalidate clears
 * the flags and caches so the next access decodes again. Geometry creates a LayerElement for each
 * record named in kKinds and groups them into Layers, either through explicit "Layer" records or
 * by typed index. Mesh splits PolygonVertexIndex into a control point per corner plus polygon
 * starts, and copies only the control points that polygons reach. Shape adds its sparse offsets
 * onto a copy of the base points.
 */
#include "FbxGeometry.h"

#include "FbxDeformer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace fbx {

namespace {
// Unknown or missing strings map to None; "ByVertice", "ByVertex" and "ByControlPoint" are the
// same mode.
MappingMode mappingOf(const std::string& s) {
    if (s == "ByVertice" || s == "ByVertex" || s == "ByControlPoint")
        return MappingMode::ByControlPoint;
    if (s == "ByPolygonVertex")
        return MappingMode::ByPolygonVertex;
    if (s == "ByPolygon")
        return MappingMode::ByPolygon;
    if (s == "ByEdge")
        return MappingMode::ByEdge;
    if (s == "AllSame")
        return MappingMode::AllSame;
    return MappingMode::None;
}

// Any other string, including an empty one from a missing child, counts as Direct.
ReferenceMode referenceOf(const std::string& s) {
    if (s == "Index")
        return ReferenceMode::Index;
    if (s == "IndexToDirect")
        return ReferenceMode::IndexToDirect;
    return ReferenceMode::Direct;
}

// The child array names of one element record; a null index means the record has no index array
// (smoothing). components is the number of values per direct entry.
struct ElementKind {
    const char* record;
    LayerElementType type;
    const char* direct; // null: no direct array
    const char* index;
    int components;
};

const ElementKind kKinds[] = {
    {"LayerElementNormal", LayerElementType::Normal, "Normals", "NormalsIndex", 3},
    {"LayerElementBinormal", LayerElementType::Binormal, "Binormals", "BinormalsIndex", 3},
    {"LayerElementTangent", LayerElementType::Tangent, "Tangents", "TangentsIndex", 3},
    {"LayerElementMaterial", LayerElementType::Material, nullptr, "Materials", 1},
    {"LayerElementColor", LayerElementType::Color, "Colors", "ColorIndex", 4},
    {"LayerElementUV", LayerElementType::UV, "UV", "UVIndex", 2},
    {"LayerElementSmoothing", LayerElementType::Smoothing, "Smoothing", nullptr, 1},
};

// Returns null for Other, which has no row, so such an element keeps the default of 3 components
// and decode reads no arrays.
const ElementKind* kindOf(LayerElementType t) {
    for (const auto& k : kKinds)
        if (k.type == t)
            return &k;
    return nullptr;
}
} // namespace

LayerElement::LayerElement(const Node& record, LayerElementType type) : m_record(&record), m_type(type) {
    const Property* idx = record.property(0);
    // The typed index is the record's first property when it is numeric, otherwise 0.
    m_typedIndex = idx && idx->isNumber() ? static_cast<int>(idx->toInt()) : 0;
    m_name = childString(record, "Name");
    m_mapping = mappingOf(childString(record, "MappingInformationType"));
    m_reference = referenceOf(childString(record, "ReferenceInformationType"));
    if (const ElementKind* k = kindOf(type))
        m_components = k->components;
}

void LayerElement::decode() const {
    if (m_decoded)
        return;
    // The flag is set before any work, so a record lacking its arrays is not searched again on
    // later calls.
    m_decoded = true;
    const ElementKind* k = kindOf(m_type);
    if (!k)
        return;
    if (k->direct)
        m_direct = childDoublesView(*m_record, k->direct, m_directStorage);
    if (k->index)
        m_index = childIntsView(*m_record, k->index, m_indexStorage);
    // A partial last entry is not an entry.
    m_direct = ArrayRef<double>(m_direct.data(),
                                m_direct.size() - m_direct.size() % static_cast<size_t>(m_components));
}

size_t LayerElement::directCount() const {
    decode();
    // The divisor is never zero: every row of kKinds has at least one component and the default is
    // 3.
    return m_direct.size() / static_cast<size_t>(m_components);
}

std::array<double, 4> LayerElement::direct(int64_t i) const {
    decode();
    std::array<double, 4> v{0, 0, 0, 0};
    if (m_type == LayerElementType::Color)
        v[3] = 1.0;
    // An out-of-range i returns the padded vector as it stands, which for colours is (0, 0, 0, 1).
    if (i < 0 || static_cast<size_t>(i) >= directCount())
        return v;
    for (int c = 0; c < m_components && c < 4; ++c)
        v[static_cast<size_t>(c)] =
            m_direct[static_cast<size_t>(i) * static_cast<size_t>(m_components) + static_cast<size_t>(c)];
    return v;
}

ArrayRef<double> LayerElement::directValues() const {
    decode();
    return m_direct;
}

ArrayRef<int32_t> LayerElement::indices() const {
    decode();
    return m_index;
}

int LayerElement::indexAt(int64_t i) const {
    decode();
    // -1 marks out of range only; the file's own entries may also be negative.
    if (i < 0 || static_cast<size_t>(i) >= m_index.size())
        return -1;
    return m_index[static_cast<size_t>(i)];
}

Geometry::~Geometry() = default;

namespace {
// One or two trailing values that do not make a full triple are dropped.
std::vector<Vec3> triples(const std::vector<double>& v) {
    std::vector<Vec3> out(v.size() / 3);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
    return out;
}
} // namespace

const std::vector<Vec3>& Geometry::controlPoints() const {
    if (!m_pointsDecoded) {
        m_pointsDecoded = true;
        // Decodes the whole "Vertices" array, independent of the used-points cache in Mesh.
        m_points = triples(childDoubles(element(), "Vertices"));
    }
    return m_points;
}

size_t Geometry::controlPointCount() const {
    // Reads only the array's size; for example, 10 values give 3 points.
    return childArraySize(element(), "Vertices") / 3;
}

void Geometry::decodeLayers() const {
    if (m_layersDecoded)
        return;
    m_layersDecoded = true;
    // Elements keep the order of the record's children, and each child is matched against the
    // kinds by record name.
    for (const auto& c : element().children)
        for (const auto& k : kKinds)
            if (c->name == k.record)
                m_elements.push_back(std::make_unique<LayerElement>(*c, k.type));

    // Finds the element for a layer's "Type" and "TypedIndex"; returns null when the type name is
    // not in kKinds or no element has that index.
    auto findElement = [&](const std::string& record, int typedIndex) -> const LayerElement* {
        for (const auto& k : kKinds)
            if (record == k.record)
                for (const auto& e : m_elements)
                    if (e->type() == k.type && e->typedIndex() == typedIndex)
                        return e.get();
        return nullptr;
    };
    auto place = [](Layer& layer, const LayerElement* e) {
        if (!e)
            return;
        const LayerElement** slot = nullptr;
        switch (e->type()) {
        case LayerElementType::Normal:
            slot = &layer.normal;
            break;
        case LayerElementType::Binormal:
            slot = &layer.binormal;
            break;
        case LayerElementType::Tangent:
            slot = &layer.tangent;
            break;
        case LayerElementType::Material:
            slot = &layer.material;
            break;
        case LayerElementType::Color:
            slot = &layer.color;
            break;
        case LayerElementType::UV:
            slot = &layer.uv;
            break;
        case LayerElementType::Smoothing:
            slot = &layer.smoothing;
            break;
        case LayerElementType::Other:
            break;
        }
        // The first element of each type placed in a layer wins; later ones of the same type are
        // ignored, and Other is never placed.
        if (slot && !*slot)
            *slot = e;
    };

    std::vector<const Node*> layerRecords = element().childrenNamed("Layer");
    // When "Layer" records exist they alone decide the layers, and elements they do not name
    // appear only in layerElements().
    if (!layerRecords.empty()) {
        for (const Node* l : layerRecords) {
            Layer layer;
            for (const Node* le : l->childrenNamed("LayerElement"))
                place(layer, findElement(childString(*le, "Type"), childInt(*le, "TypedIndex", 0)));
            m_layers.push_back(layer);
        }
        return;
    }
    // Without "Layer" records, layer i holds the elements of typed index i.
    int maxIndex = -1;
    for (const auto& e : m_elements)
        maxIndex = std::max(maxIndex, e->typedIndex());
    // At most 64 layers. If typed indices skip values, the gaps become empty layers: a lone
    // element of index 2 gives layers 0 and 1 empty. Negative indices are never placed.
    for (int i = 0; i <= maxIndex && i < 64; ++i) {
        Layer layer;
        for (const auto& e : m_elements)
            if (e->typedIndex() == i)
                place(layer, e.get());
        m_layers.push_back(layer);
    }
}

const std::vector<Layer>& Geometry::layers() const {
    decodeLayers();
    return m_layers;
}

const std::vector<std::unique_ptr<LayerElement>>& Geometry::layerElements() const {
    decodeLayers();
    return m_elements;
}

std::vector<Skin*> Geometry::skins() const {
    return sourceObjects<Skin>();
}
std::vector<BlendShape*> Geometry::blendShapes() const {
    return sourceObjects<BlendShape>();
}

void Geometry::invalidate() {
    m_pointsDecoded = false;
    m_points.clear();
    m_layersDecoded = false;
    m_layers.clear();
    // Destroying the elements leaves any LayerElement or Layer pointer taken earlier dangling.
    m_elements.clear();
}

void Mesh::decodePolygons() const {
    if (m_polygonsDecoded)
        return;
    m_polygonsDecoded = true;
    std::vector<int32_t> storage;
    const ArrayRef<int32_t> raw = childIntsView(element(), "PolygonVertexIndex", storage);
    // The declared count: the control points themselves need not be decoded to check indices.
    const int64_t points = static_cast<int64_t>(controlPointCount());
    // Indices and polygon starts in separate passes: the first has no branch and no growing list,
    // so that it runs several indices a step.
    const size_t n = raw.size();
    m_vertexIndex.resize(n);
    int32_t* const out = m_vertexIndex.data();
    const int32_t* const in = raw.data();
    // With no declared points this is -1, so every index becomes -1.
    const int32_t lastPoint = static_cast<int32_t>(std::min<int64_t>(points - 1, INT32_MAX)); // -1: none
    int32_t highest = -1;
    for (size_t i = 0; i < n; ++i) {
        const int32_t r = in[i];
        // Example: -4 stands for control point 3 and also closes its polygon.
        const int32_t v = r < 0 ? ~r : r; // the last corner of a polygon is stored as -(index + 1)
        // Indices past the declared points become -1 but still occupy their corner, so polygon
        // sizes are unchanged.
        const int32_t kept = v <= lastPoint ? v : -1;
        out[i] = kept;
        highest = std::max(highest, kept);
    }
    // When no corner names a valid point, highest stays -1 and the count is 0.
    m_usedPointCount = static_cast<size_t>(static_cast<int64_t>(highest) + 1);
    m_polygonStarts.clear();
    m_polygonStarts.reserve(n / 3 + 2);
    m_polygonStarts.push_back(0);
    // Starts come from the raw negative markers. Example: raw {0, 1, -3, 2, 3, -1} gives corners
    // {0, 1, 2, 2, 3, 0} and starts {0, 3, 6}.
    for (size_t i = 0; i < n; ++i)
        if (in[i] < 0)
            m_polygonStarts.push_back(static_cast<int32_t>(i + 1));
    // Trailing corners without a closing marker still form a polygon.
    if (static_cast<size_t>(m_polygonStarts.back()) != raw.size())
        m_polygonStarts.push_back(static_cast<int32_t>(raw.size()));
}

int Mesh::polygonCount() const {
    decodePolygons();
    return static_cast<int>(m_polygonStarts.size()) - 1;
}

int Mesh::polygonSize(int p) const {
    // polygonCount performs the decode, so polygonSize and polygonVertex need no decode call of
    // their own.
    if (p < 0 || p >= polygonCount())
        return 0;
    return m_polygonStarts[static_cast<size_t>(p) + 1] - m_polygonStarts[static_cast<size_t>(p)];
}

int Mesh::polygonStart(int p) const {
    // p equal to polygonCount is allowed and returns the total number of polygon vertices.
    if (p < 0 || p > polygonCount())
        return 0;
    return m_polygonStarts[static_cast<size_t>(p)];
}

int Mesh::polygonVertex(int p, int c) const {
    // A bad p has size 0, so it returns -1 through the corner check.
    if (c < 0 || c >= polygonSize(p))
        return -1;
    return m_vertexIndex[static_cast<size_t>(m_polygonStarts[static_cast<size_t>(p)] + c)];
}

int Mesh::polygonVertexCount() const {
    decodePolygons();
    return static_cast<int>(m_vertexIndex.size());
}

const std::vector<int32_t>& Mesh::polygonVertexIndices() const {
    decodePolygons();
    return m_vertexIndex;
}

const std::vector<int32_t>& Mesh::polygonStarts() const {
    decodePolygons();
    return m_polygonStarts;
}

const std::vector<Vec3>& Mesh::usedControlPoints() const {
    if (!m_usedPointsDecoded) {
        decodePolygons();
        m_usedPointsDecoded = true;
        // If all points are already decoded, copies their prefix; n also guards against a file
        // that declares fewer points than its polygons name.
        if (m_pointsDecoded) {
            const size_t n = std::min(m_usedPointCount, m_points.size());
            m_usedPoints.assign(m_points.begin(), m_points.begin() + static_cast<std::ptrdiff_t>(n));
        } else {
            // Otherwise reads only the values up to the highest used point, through the value
            // view.
            const ArrayRef<double> v = usedControlPointValues();
            m_usedPoints.clear();
            m_usedPoints.reserve(v.size() / 3);
            for (size_t i = 0; i + 2 < v.size(); i += 3)
                m_usedPoints.push_back({v[i], v[i + 1], v[i + 2]});
        }
    }
    return m_usedPoints;
}

ArrayRef<double> Mesh::usedControlPointValues() const {
    if (!m_usedValuesDecoded) {
        decodePolygons();
        m_usedValuesDecoded = true;
        // The last argument limits the read to three values per used point, so unreached points
        // are not copied.
        m_usedValues = childDoublesView(element(), "Vertices", m_usedValuesStorage, 3 * m_usedPointCount);
        // A partial last point is not a point.
        m_usedValues = ArrayRef<double>(m_usedValues.data(), m_usedValues.size() - m_usedValues.size() % 3);
    }
    return m_usedValues;
}

void Mesh::invalidate() {
    Geometry::invalidate();
    // Leaving the polygon vectors in place is harmless: decodePolygons resizes the index array and
    // clears the starts before refilling them.
    m_polygonsDecoded = false;
    m_usedPointsDecoded = false;
    m_usedPoints.clear();
    m_usedValuesDecoded = false;
    m_usedValues = {};
    m_usedValuesStorage.clear();
}

void Shape::decodeShape() const {
    if (m_shapeDecoded)
        return;
    m_shapeDecoded = true;
    // The index and offset arrays may differ in length; fullControlPoints pairs them only up to
    // the shorter one.
    m_indices = childInts(element(), "Indexes");
    m_offsets = triples(childDoubles(element(), "Vertices"));
    m_normalOffsets = triples(childDoubles(element(), "Normals"));
}

const std::vector<int32_t>& Shape::indices() const {
    decodeShape();
    return m_indices;
}
const std::vector<Vec3>& Shape::vertexOffsets() const {
    decodeShape();
    return m_offsets;
}
const std::vector<Vec3>& Shape::normalOffsets() const {
    decodeShape();
    return m_normalOffsets;
}

std::vector<Vec3> Shape::fullControlPoints(const Geometry& base) const {
    return fullControlPoints(base.controlPoints());
}

// Works on its own copy of the base points and returns it. Indices outside the points are skipped,
// a repeated index gets its offsets added more than once, and normal offsets are not applied.
std::vector<Vec3> Shape::fullControlPoints(std::vector<Vec3> out) const {
    decodeShape();
    const size_t n = std::min(m_indices.size(), m_offsets.size());
    for (size_t i = 0; i < n; ++i) {
        const int32_t q = m_indices[i];
        if (q < 0 || static_cast<size_t>(q) >= out.size())
            continue;
        for (size_t k = 0; k < 3; ++k)
            out[static_cast<size_t>(q)][k] += m_offsets[i][k];
    }
    return out;
}

void Shape::invalidate() {
    Geometry::invalidate();
    // The cached vectors are reassigned by the next decodeShape, so only the flag needs resetting.
    m_shapeDecoded = false;
}

} // namespace fbx
