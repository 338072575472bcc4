#pragma once
// For one bone: names its UpdateBone after it, reads its rest stack matrix and its matrix in
// skeleton space, and appends the identity "MCQuaternion" element that live driving and take
// replay turn. Stops at the bone. A bone without an UpdateBone is passed over.

#include <osg/Matrixd>
#include <osg/NodeVisitor>
#include <osg/Transform>
#include <string>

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
