/*
 * Drives a material's diffuse colour from a Vec4 target that starts dark grey and opaque: a linked
 * channel writes the target, and each update traversal copies it to the material.
 */
#include "ColorUpdateCallBack.h"

#include <osg/NodeVisitor>
#include <osgAnimation/Channel>

ColorUpdateCallBack::ColorUpdateCallBack(const std::string& name)
    : osgAnimation::AnimationUpdateCallback<osg::StateAttributeCallback>(name),
      colourTarget(new osgAnimation::Vec4Target(osg::Vec4f(0.1f, 0.1f, 0.1f, 1.0f))) {}

void ColorUpdateCallBack::operator()(osg::StateAttribute* attribute, osg::NodeVisitor* visitor) {
    // Cull and other non-update traversals leave the material alone.
    if (!visitor || visitor->getVisitorType() != osg::NodeVisitor::UPDATE_VISITOR)
        return;
    if (auto* material = dynamic_cast<osg::Material*>(attribute))
        material->setDiffuse(osg::Material::FRONT_AND_BACK, colourTarget->getValue());
}

bool ColorUpdateCallBack::link(osgAnimation::Channel* channel) {
    // A null channel fails the link; otherwise the channel's own setTarget decides whether it
    // takes the colour target.
    return channel && channel->setTarget(colourTarget.get());
}
