#pragma once
// Collects every bone's position in skeleton space, by bone name.

#include <map>
#include <osg/NodeVisitor>
#include <osg/Transform>
#include <osg/Vec3f>
#include <string>

class boneTransVisitor : public osg::NodeVisitor {
public:
    explicit boneTransVisitor(std::map<std::string, osg::Vec3f>* positions);
    void apply(osg::Transform& node) override;

private:
    std::map<std::string, osg::Vec3f>* positions;
};
