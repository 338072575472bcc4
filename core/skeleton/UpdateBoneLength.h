#pragma once
// Applies bone-length scale factors: a bone with a factor s > 0 gets a scale element s and each of
// its child bones 1/s (not the fingers below a hand, which scale with it); "Hips" without a
// factor gets the hips raise. Bones without an UpdateBone are passed over.

#include <map>
#include <osg/NodeVisitor>
#include <string>

class UpdateBoneLength : public osg::NodeVisitor {
public:
    UpdateBoneLength(std::map<std::string, float>* factors, float hipsRaise);
    void apply(osg::Node& node) override;

private:
    std::map<std::string, float>* factors;
    float hipsRaise;
};
