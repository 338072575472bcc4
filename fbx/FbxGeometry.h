#pragma once
// Geometry records: meshes with their control points, polygons and layer elements, and the
// target shapes of blend shapes. Arrays are decoded on first use and kept; every index read
// through these classes is bounds-checked.

#include "FbxObject.h"

#include <array>
#include <memory>

namespace fbx {

class Skin;
class BlendShape;

enum class MappingMode {
    None = 0,
    ByControlPoint = 1,
    ByPolygonVertex = 2,
    ByPolygon = 3,
    ByEdge = 4,
    AllSame = 5,
};

enum class ReferenceMode { Direct = 0, Index = 1, IndexToDirect = 2 };

enum class LayerElementType { Normal, Binormal, Tangent, Material, Color, UV, Smoothing, Other };

// One "LayerElement..." record of a geometry.
class LayerElement {
public:
    LayerElement(const Node& record, LayerElementType type);

    LayerElementType type() const { return m_type; }
    int typedIndex() const { return m_typedIndex; }
    const std::string& name() const { return m_name; } // the UV set name for UV elements
    MappingMode mappingMode() const { return m_mapping; }
    ReferenceMode referenceMode() const { return m_reference; }

    // Values per direct-array entry: 3 for normals, binormals and tangents, 2 for UVs, 4 for colours.
    int components() const { return m_components; }
    size_t directCount() const;
    // Entry i of the direct array padded with zeros (colours with alpha 1 when short); zeros when
    // i is out of range.
    std::array<double, 4> direct(int64_t i) const;
    // In place in the document where its storage allows, so a large element is not copied.
    ArrayRef<double> directValues() const;
    // The index array ("...Index", or "Materials" for material elements).
    ArrayRef<int32_t> indices() const;
    // Entry i of the index array, -1 when out of range.
    int indexAt(int64_t i) const;

private:
    void decode() const;
    const Node* m_record;
    LayerElementType m_type;
    int m_typedIndex = 0;
    std::string m_name;
    MappingMode m_mapping = MappingMode::None;
    ReferenceMode m_reference = ReferenceMode::Direct;
    int m_components = 3;
    mutable bool m_decoded = false;
    mutable ArrayRef<double> m_direct;
    mutable ArrayRef<int32_t> m_index;
    // Where the values are kept when the document's array cannot be viewed as they are.
    mutable std::vector<double> m_directStorage;
    mutable std::vector<int32_t> m_indexStorage;
};

// One layer of a geometry: at most one element of each type (UV elements are the diffuse channel,
// the only texture channel FBX 7 files store).
struct Layer {
    const LayerElement* normal = nullptr;
    const LayerElement* binormal = nullptr;
    const LayerElement* tangent = nullptr;
    const LayerElement* material = nullptr;
    const LayerElement* color = nullptr;
    const LayerElement* uv = nullptr;
    const LayerElement* smoothing = nullptr;
};

class Geometry : public Object {
public:
    using Object::Object;
    ~Geometry() override;

    // Control points as x, y, z ("Vertices"), all of them.
    const std::vector<Vec3>& controlPoints() const;
    // How many control points the record declares; nothing is decoded.
    size_t controlPointCount() const;

    const std::vector<Layer>& layers() const;
    const std::vector<std::unique_ptr<LayerElement>>& layerElements() const;

    std::vector<Skin*> skins() const;
    std::vector<BlendShape*> blendShapes() const;

protected:
    void invalidate() override;
    void decodeLayers() const;
    mutable bool m_pointsDecoded = false;
    mutable std::vector<Vec3> m_points;
    mutable bool m_layersDecoded = false;
    mutable std::vector<std::unique_ptr<LayerElement>> m_elements;
    mutable std::vector<Layer> m_layers;
};

class Mesh : public Geometry {
public:
    using Geometry::Geometry;

    int polygonCount() const;
    // Number of corners of polygon p (0 when out of range).
    int polygonSize(int p) const;
    // Polygon-vertex number of corner 0 of polygon p: the sum of the sizes before it.
    int polygonStart(int p) const;
    // Control point index of corner c of polygon p; -1 when polygon or corner is out of range or
    // the file names a control point that does not exist.
    int polygonVertex(int p, int c) const;
    int polygonVertexCount() const;
    // Control point index per polygon vertex, -1 where the file names one that does not exist;
    // corner c of polygon p is entry polygonStart(p) + c.
    const std::vector<int32_t>& polygonVertexIndices() const;
    // polygonStart of every polygon, and one more entry: the polygon vertex count.
    const std::vector<int32_t>& polygonStarts() const;
    // The control points up to the highest one a polygon uses, numbered as in the file. What no
    // polygon reaches is never copied: a file may declare far more than it uses.
    const std::vector<Vec3>& usedControlPoints() const;
    // The same points as x, y, z values, in place in the document where its storage allows.
    ArrayRef<double> usedControlPointValues() const;

protected:
    void invalidate() override;

private:
    void decodePolygons() const;
    mutable bool m_polygonsDecoded = false;
    mutable size_t m_usedPointCount = 0; // highest control point a polygon uses, plus one
    mutable bool m_usedPointsDecoded = false;
    mutable std::vector<Vec3> m_usedPoints;
    mutable bool m_usedValuesDecoded = false;
    mutable ArrayRef<double> m_usedValues;
    mutable std::vector<double> m_usedValuesStorage;
    mutable std::vector<int32_t> m_vertexIndex;   // control point per polygon vertex
    mutable std::vector<int32_t> m_polygonStarts; // one more entry than polygons
};

// Target shape of a blend-shape channel: sparse offsets from its base mesh.
class Shape : public Geometry {
public:
    using Geometry::Geometry;
    const std::vector<int32_t>& indices() const;
    // Offsets of the listed control points ("Vertices") and of their normals ("Normals").
    const std::vector<Vec3>& vertexOffsets() const;
    const std::vector<Vec3>& normalOffsets() const;
    // Full control points of the shape: the base's points with the offsets added.
    std::vector<Vec3> fullControlPoints(const Geometry& base) const;
    // The same over given base points (such as a mesh's used ones); offsets past them are dropped.
    std::vector<Vec3> fullControlPoints(std::vector<Vec3> basePoints) const;

protected:
    void invalidate() override;

private:
    void decodeShape() const;
    mutable bool m_shapeDecoded = false;
    mutable std::vector<int32_t> m_indices;
    mutable std::vector<Vec3> m_offsets;
    mutable std::vector<Vec3> m_normalOffsets;
};

} // namespace fbx
