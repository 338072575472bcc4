#pragma once
// Finds the transform of a name and keeps it when it is a bone (null otherwise). Stops at the
// match, so a bone below a same-named transform is not found; a later match elsewhere wins.

#include <osg/NodeVisitor>
#include <osg/Transform>
#include <osgAnimation/Bone>
#include <string>

class boneFinderVisitor : public osg::NodeVisitor {
public:
    explicit boneFinderVisitor(std::string name);
    void apply(osg::Transform& node) override;

    osgAnimation::Bone* bone = nullptr;

private:
    std::string name;
};
