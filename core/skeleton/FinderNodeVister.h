#pragma once
// Finds the transform of a name (the one visited last when several carry it).

#include <osg/NodeVisitor>
#include <osg/Transform>
#include <string>

class FinderNodeVister : public osg::NodeVisitor {
public:
    explicit FinderNodeVister(std::string name);
    void apply(osg::Transform& node) override;

    osg::Node* node = nullptr;

private:
    std::string name;
};
