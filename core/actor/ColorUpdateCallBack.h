#pragma once
// Drives the diffuse colour of a material from an animation channel: the replay colours an actor's
// foot-contact markers with it. An animation channel whose target name equals this callback's name
// is linked to its colour target when the model's animation manager links its animations.

#include <osg/Material>
#include <osg/StateAttributeCallback>
#include <osg/Vec4f>
#include <osgAnimation/AnimationUpdateCallback>
#include <osgAnimation/Target>
#include <string>

class ColorUpdateCallBack : public osgAnimation::AnimationUpdateCallback<osg::StateAttributeCallback> {
public:
    explicit ColorUpdateCallBack(const std::string& name);

    // Update traversal: the material's diffuse colour (front and back) becomes the target's value.
    void operator()(osg::StateAttribute* attribute, osg::NodeVisitor* visitor) override;
    bool link(osgAnimation::Channel* channel) override;
    using osgAnimation::AnimationUpdateCallback<osg::StateAttributeCallback>::link;

    osgAnimation::Vec4Target* target() const { return colourTarget.get(); }

private:
    osg::ref_ptr<osgAnimation::Vec4Target> colourTarget;
};
