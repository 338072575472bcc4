/*
 * Skins, blend shapes and channels find their parts through sourceObjects. Cluster reads its
 * "Indexes" and "Weights" child arrays lazily. view builds both views once, trimmed to a shared
 * length, and decode copies those views once into owned vectors for indices and weights. Bind
 * matrices are read from 16-value child arrays, falling back to identity. The caches are mutable
 * members filled on first call from const accessors.
 */
#include "FbxDeformer.h"

#include "FbxGeometry.h"
#include "FbxModel.h"

namespace fbx {

Matrix4 identityMatrix() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

std::vector<Cluster*> Skin::clusters() const {
    return sourceObjects<Cluster>();
}

Model* Cluster::link() const {
    return firstSourceObject<Model>();
}

// The flag is set before reading, so a record lacking the arrays is looked at once and then keeps
// empty views.
void Cluster::view() const {
    if (m_viewed)
        return;
    m_viewed = true;
    // The storage members receive the values where they cannot be viewed in place, and the views
    // may then point into them.
    const ArrayRef<int32_t> indices = childIntsView(element(), "Indexes", m_indexStorage);
    const ArrayRef<double> weights = childDoublesView(element(), "Weights", m_weightStorage);
    // Indices and weights are parallel: extra entries of either have no partner.
    const size_t n = std::min(indices.size(), weights.size());
    m_indexView = ArrayRef<int32_t>(indices.data(), n);
    m_weightView = ArrayRef<double>(weights.data(), n);
}

ArrayRef<int32_t> Cluster::indexView() const {
    view();
    return m_indexView;
}

ArrayRef<double> Cluster::weightView() const {
    view();
    return m_weightView;
}

// Copies the trimmed views once; later calls return the same vectors.
void Cluster::decode() const {
    if (m_decoded)
        return;
    m_decoded = true;
    view();
    m_indices.assign(m_indexView.begin(), m_indexView.end());
    m_weights.assign(m_weightView.begin(), m_weightView.end());
}

const std::vector<int32_t>& Cluster::indices() const {
    decode();
    return m_indices;
}

const std::vector<double>& Cluster::weights() const {
    decode();
    return m_weights;
}

namespace {
Matrix4 matrixOf(const Node& element, std::string_view name) {
    // Viewed in place where the array allows it: no heap copy for 16 values, once per cluster.
    std::vector<double> storage;
    const ArrayRef<double> v = childDoublesView(element, name, storage);
    // Any count but 16, such as 12, gives identity.
    if (v.size() != 16)
        return identityMatrix();
    Matrix4 m;
    std::copy(v.begin(), v.end(), m.begin());
    return m;
}
} // namespace

Matrix4 Cluster::transform() const {
    return matrixOf(element(), "Transform");
}
Matrix4 Cluster::transformLink() const {
    return matrixOf(element(), "TransformLink");
}
// True only for exactly 16 values, the count transformLink needs to use the record's own matrix.
bool Cluster::hasTransformLink() const {
    return childDoubles(element(), "TransformLink").size() == 16;
}

std::vector<BlendShapeChannel*> BlendShape::channels() const {
    return sourceObjects<BlendShapeChannel>();
}

std::vector<Shape*> BlendShapeChannel::shapes() const {
    return sourceObjects<Shape>();
}

double BlendShapeChannel::deformPercent() const {
    // The record's own "DeformPercent" value, overridden by the property when present.
    return properties().number("DeformPercent", childNumber(element(), "DeformPercent", 0.0));
}

} // namespace fbx
