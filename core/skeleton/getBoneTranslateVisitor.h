#pragma once
// Prepares "Hips" for take replay: names its UpdateBone after it and appends the "MCTranslate"
// element that the replay's root translation drives. Stops at the bone.

#include <osg/NodeVisitor>
#include <osg/Transform>

class getBoneTranslateVisitor : public osg::NodeVisitor {
public:
    getBoneTranslateVisitor();
    void apply(osg::Transform& node) override;
};
