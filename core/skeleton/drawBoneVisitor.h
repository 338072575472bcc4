#pragma once
// Hangs the bone drawables under a skeleton: a sphere and a shape towards each child bone, and
// axis tripods. Run once per actor; showBoneVisitor shows or hides what it built.

#include <osg/NodeVisitor>
#include <osg/Transform>

class drawBoneVisitor : public osg::NodeVisitor {
public:
    drawBoneVisitor();
    void apply(osg::Transform& node) override;
};
