#pragma once
// A small skinned character whose armature carries its own transform, as Blender writes them: the
// armature object scaled 100 and turned -90 degrees about X, bones below it, and a mesh skinned to
// the bones with clusters whose TransformLink is each bone's world matrix (armature included) and
// whose Transform is the mesh relative to that bone. Variants move the transforms around (mesh
// under the armature, geometric transforms and a transformed mesh parent, pre- and post-rotations
// with a transformed armature parent, Transform written as the mesh's own world matrix).
//
// Next to the document it gives what a correct reader must make of it, worked out here with its
// own matrix arithmetic: where the mesh stands without skinning and where each bone stands at bind
// time and part-way through the take.
//
// Matrices are 16 doubles in FBX storage order, which is the row-vector convention: a point p
// maps to p M, a child's matrix comes before its parent's, translation in elements 12 to 14.

#include "FbxDocument.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace transformedarmature {

using Matrix = std::array<double, 16>;

enum class Variant {
    Blender,                // armature and mesh both scaled 100 and turned -90 about X, side by side
    MeshUnderArmature,      // the mesh a child of the armature, without a transform of its own
    GeometricAndMeshParent, // geometric transforms on the mesh, its parent translated, turned and scaled
    PrePostRotations, // pre- and post-rotations on the armature and a bone, the armature in a transformed
                      // parent
    ClusterTransformMeshWorld, // Transform written as the mesh's world matrix instead
};

const std::vector<Variant>& allVariants();
const char* variantName(Variant v);

struct Fixture {
    fbx::Document document;
    // The mesh's control points to world at rest: geometric transform, then the node's global one.
    Matrix meshToWorld;
    // Each bone's world matrix at bind time (the clusters' TransformLink) and at `sampleSeconds`
    // into the take `takeName`.
    std::map<std::string, Matrix> bindWorld;
    std::map<std::string, Matrix> sampleWorld;
    std::string takeName;
    double sampleSeconds = 0.0;
};

// Bone names, parents first.
const std::vector<std::string>& boneNames();

Fixture build(Variant variant);

// Row-vector arithmetic the fixture uses, offered to the tests that compare against it.
Matrix identity();
Matrix multiply(const Matrix& a, const Matrix& b); // a then b: p (a b)
Matrix inverse(const Matrix& m);                   // affine matrices
std::array<double, 3> transformPoint(const std::array<double, 3>& p, const Matrix& m);

} // namespace transformedarmature
