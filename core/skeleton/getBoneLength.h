#pragma once
// Fills the bone-length table: for every bone with a parent bone one entry {dx, dy, dz, length}
// from the parent to the bone in skeleton space, keyed by the parent's name (followed by the
// child's name below the branching bones "Spine1", "Neck", "LeftHand", "RightHand").

#include <QString>
#include <map>
#include <osg/NodeVisitor>
#include <osg/Transform>
#include <vector>

class getBoneLength : public osg::NodeVisitor {
public:
    explicit getBoneLength(std::map<QString, std::vector<float>>* table);
    void apply(osg::Transform& node) override;

private:
    std::map<QString, std::vector<float>>* table;
};
