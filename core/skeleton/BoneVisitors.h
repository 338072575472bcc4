#pragma once
// Visitors over a skeleton's bones: drawing and showing them, their translations and stacked
// elements, and their rotations and matrices in skeleton space.

#include <map>
#include <osg/Matrixd>
#include <osg/NodeVisitor>
#include <osg/Quat>
#include <osg/Transform>
#include <osg/Vec3f>
#include <string>

// Hangs the bone drawables under a skeleton: a sphere and a shape towards each child bone, and
// axis tripods. Run once per actor; showBoneVisitor shows or hides what it built.
class drawBoneVisitor : public osg::NodeVisitor {
public:
    drawBoneVisitor();
    void apply(osg::Transform& node) override;
};

// Shows or hides everything hung under the bones (bone drawables, labels, markers): every child
// of a bone that is not itself a bone.
class showBoneVisitor : public osg::NodeVisitor {
public:
    explicit showBoneVisitor(int show);
    void apply(osg::Transform& node) override;

private:
    int show;
};

// Collects every bone's position in skeleton space, by bone name.
class boneTransVisitor : public osg::NodeVisitor {
public:
    explicit boneTransVisitor(std::map<std::string, osg::Vec3f>* positions);
    void apply(osg::Transform& node) override;

private:
    std::map<std::string, osg::Vec3f>* positions;
};

// For one bone: names its UpdateBone after it, reads its rest stack matrix and its matrix in
// skeleton space, and appends the identity "MCQuaternion" element that live driving and take
// replay turn. Stops at the bone. A bone without an UpdateBone is passed over.
class getBoneStackVisitor : public osg::NodeVisitor {
public:
    explicit getBoneStackVisitor(std::string boneName);
    void apply(osg::Transform& node) override;

    osg::Matrixd stackMatrix; // what the stacked transform last computed
    osg::Matrixd boneMatrix;  // the bone's matrix in skeleton space
    bool found = false;

private:
    std::string boneName;
};

// Prepares "Hips" for take replay: names its UpdateBone after it and appends the "MCTranslate"
// element that the replay's root translation drives. Stops at the bone.
class getBoneTranslateVisitor : public osg::NodeVisitor {
public:
    getBoneTranslateVisitor();
    void apply(osg::Transform& node) override;
};

// Collects every bone's rotation in skeleton space, by bone name.
class GetBoneQuatInSkeletonVisitor : public osg::NodeVisitor {
public:
    explicit GetBoneQuatInSkeletonVisitor(std::map<std::string, osg::Quat>* rotations);
    void apply(osg::Transform& node) override;

private:
    std::map<std::string, osg::Quat>* rotations;
};

// Sets every bone's local matrix from its stacked transform at rest and its matrix in skeleton
// space from its parent's, and collects the bones' positions in skeleton space and, when asked,
// the rotation of each bone's stacked transform. A bone without an UpdateBone keeps its local
// matrix and still gets its skeleton-space matrix, so its children come out right; it has no rest
// rotation.
class InitMatrixInSkeletonSpaceVisitor : public osg::NodeVisitor {
public:
    explicit InitMatrixInSkeletonSpaceVisitor(std::map<std::string, osg::Vec3f>* positions,
                                              std::map<std::string, osg::Quat>* restRotations = nullptr);
    void apply(osg::Transform& node) override;

private:
    std::map<std::string, osg::Vec3f>* positions;
    std::map<std::string, osg::Quat>* restRotations;
};
