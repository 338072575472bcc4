#pragma once
// Sets every bone's local matrix from its stacked transform at rest and its matrix in skeleton
// space from its parent's, and collects the bones' positions in skeleton space and, when asked,
// the rotation of each bone's stacked transform. A bone without an UpdateBone keeps its local
// matrix and still gets its skeleton-space matrix, so its children come out right; it has no rest
// rotation.

#include <map>
#include <osg/NodeVisitor>
#include <osg/Quat>
#include <osg/Transform>
#include <osg/Vec3f>
#include <string>

class InitMatrixInSkeletonSpaceVisitor : public osg::NodeVisitor {
public:
    explicit InitMatrixInSkeletonSpaceVisitor(std::map<std::string, osg::Vec3f>* positions,
                                              std::map<std::string, osg::Quat>* restRotations = nullptr);
    void apply(osg::Transform& node) override;

private:
    std::map<std::string, osg::Vec3f>* positions;
    std::map<std::string, osg::Quat>* restRotations;
};
