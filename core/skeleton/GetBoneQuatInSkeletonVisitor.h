#pragma once
// Collects every bone's rotation in skeleton space, by bone name.

#include <map>
#include <osg/NodeVisitor>
#include <osg/Quat>
#include <osg/Transform>
#include <string>

class GetBoneQuatInSkeletonVisitor : public osg::NodeVisitor {
public:
    explicit GetBoneQuatInSkeletonVisitor(std::map<std::string, osg::Quat>* rotations);
    void apply(osg::Transform& node) override;

private:
    std::map<std::string, osg::Quat>* rotations;
};
