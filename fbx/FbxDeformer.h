#pragma once
// Deformers: skins with their clusters, blend shapes with their channels.

#include "FbxObject.h"

namespace fbx {

class Model;
class Shape;

class Skin : public Object {
public:
    using Object::Object;
    std::vector<class Cluster*> clusters() const;
};

class Cluster : public Object {
public:
    using Object::Object;
    // The bone node the cluster binds to, or null.
    Model* link() const;
    const std::vector<int32_t>& indices() const;
    const std::vector<double>& weights() const;
    // The same values viewed in place where the arrays allow it (copied once otherwise); valid as
    // long as the scene.
    ArrayRef<int32_t> indexView() const;
    ArrayRef<double> weightView() const;
    // "Transform" (the mesh at bind time) and "TransformLink" (the bone at bind time); identity
    // when the record lacks them.
    Matrix4 transform() const;
    Matrix4 transformLink() const;
    bool hasTransformLink() const;

private:
    void decode() const;
    void view() const;
    mutable bool m_decoded = false;
    mutable std::vector<int32_t> m_indices;
    mutable std::vector<double> m_weights;
    mutable bool m_viewed = false;
    mutable std::vector<int32_t> m_indexStorage; // where the indices are not viewed in the file
    mutable std::vector<double> m_weightStorage;
    mutable ArrayRef<int32_t> m_indexView;
    mutable ArrayRef<double> m_weightView;
};

class BlendShape : public Object {
public:
    using Object::Object;
    std::vector<class BlendShapeChannel*> channels() const;
};

class BlendShapeChannel : public Object {
public:
    using Object::Object;
    std::vector<Shape*> shapes() const;
    // Weight in percent.
    double deformPercent() const;
    std::vector<double> fullWeights() const { return childDoubles(element(), "FullWeights"); }
};

Matrix4 identityMatrix();

} // namespace fbx
