#pragma once
// A converted geometry read back per triangle corner, whatever its primitive sets: the values a
// renderer draws at each corner, so that tests compare what is drawn rather than how the vertices
// are shared.

#include <osg/Geometry>
#include <osg/TriangleIndexFunctor>
#include <osgAnimation/RigGeometry>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace meshcorners {

struct Collector {
    std::vector<unsigned>* out = nullptr;
    void operator()(unsigned a, unsigned b, unsigned c) {
        out->push_back(a);
        out->push_back(b);
        out->push_back(c);
    }
};

// The vertex of every triangle corner, triangle by triangle.
inline std::vector<unsigned> cornerVertices(const osg::Geometry& g) {
    std::vector<unsigned> corners;
    osg::TriangleIndexFunctor<Collector> f;
    f.out = &corners;
    const_cast<osg::Geometry&>(g).accept(f);
    return corners;
}

// The entries of an array at each corner.
template <class Array>
std::vector<typename Array::ElementDataType> perCorner(const osg::Array* a,
                                                       const std::vector<unsigned>& corners) {
    std::vector<typename Array::ElementDataType> out;
    const auto* typed = dynamic_cast<const Array*>(a);
    if (!typed)
        return out;
    for (unsigned v : corners)
        out.push_back(v < typed->size() ? (*typed)[v] : typename Array::ElementDataType());
    return out;
}

inline std::vector<std::pair<float, float>> xyPerCorner(const osg::Geometry& g) {
    std::vector<std::pair<float, float>> out;
    for (const osg::Vec3& p : perCorner<osg::Vec3Array>(g.getVertexArray(), cornerVertices(g)))
        out.emplace_back(p.x(), p.y());
    return out;
}

// Per corner, the (bone, weight) pairs of its vertex, sorted.
using Weights = std::vector<std::pair<std::string, float>>;
inline std::vector<Weights> weightsPerCorner(const osgAnimation::RigGeometry& rig,
                                             const std::vector<unsigned>& corners) {
    std::vector<Weights> perVertex;
    for (const auto& [bone, influence] : *rig.getInfluenceMap())
        for (const auto& [vertex, weight] : influence) {
            if (vertex >= perVertex.size())
                perVertex.resize(vertex + 1);
            perVertex[vertex].emplace_back(bone, weight);
        }
    std::vector<Weights> out;
    for (unsigned v : corners) {
        Weights w = v < perVertex.size() ? perVertex[v] : Weights();
        std::sort(w.begin(), w.end());
        out.push_back(std::move(w));
    }
    return out;
}

} // namespace meshcorners
