#pragma once
// Shows or hides everything hung under the bones (bone drawables, labels, markers): every child
// of a bone that is not itself a bone.

#include <osg/NodeVisitor>
#include <osg/Transform>

class showBoneVisitor : public osg::NodeVisitor {
public:
    explicit showBoneVisitor(int show);
    void apply(osg::Transform& node) override;

private:
    int show;
};
