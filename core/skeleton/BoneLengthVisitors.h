#pragma once
// Bone lengths read from a skeleton and written into it.

#include <QString>
#include <map>
#include <osg/NodeVisitor>
#include <osg/Transform>
#include <string>
#include <vector>

// Fills the bone-length table: for every bone with a parent bone one entry {dx, dy, dz, length}
// from the parent to the bone in skeleton space, keyed by the parent's name (followed by the
// child's name below the branching bones "Spine1", "Neck", "LeftHand", "RightHand").
class getBoneLength : public osg::NodeVisitor {
public:
    explicit getBoneLength(std::map<QString, std::vector<float>>* table);
    void apply(osg::Transform& node) override;

private:
    std::map<QString, std::vector<float>>* table;
};

// Applies bone-length scale factors: a bone with a factor s > 0 gets a scale element s and each of
// its child bones 1/s (not the fingers below a hand, which scale with it); "Hips" without a
// factor gets the hips raise. Bones without an UpdateBone are passed over.
class UpdateBoneLength : public osg::NodeVisitor {
public:
    UpdateBoneLength(std::map<std::string, float>* factors, float hipsRaise);
    void apply(osg::Node& node) override;

private:
    std::map<std::string, float>* factors;
    float hipsRaise;
};
