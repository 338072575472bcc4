/*
 * Hangs drawables under the skeleton during one walk. The root gets a tripod. Each non-root bone
 * gets a sphere sized from its length and a shape towards each child bone. A bone without a child
 * bone gets a tripod, and "Head" also gets a default shape. Each run appends a new set.
 */
#include "drawBoneVisitor.h"

#include "SkeletonShapes.h"
#include <QDebug>
#include <cstring>
#include <osg/Geode>
#include <osg/Shape>
#include <osg/ShapeDrawable>
#include <osgAnimation/Bone>

drawBoneVisitor::drawBoneVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

void drawBoneVisitor::apply(osg::Transform& node) {
    if (std::strcmp(node.className(), "Skeleton") == 0) {
        node.addChild(SkeletonShapes::createAxisTripod());
        qDebug() << "Find Skeleton";
    }
    auto* bone = dynamic_cast<osgAnimation::Bone*>(&node);
    if (bone && bone->getBoneParent()) {
        const unsigned int n = bone->getNumChildren();
        osgAnimation::Bone* firstChild = nullptr;
        for (unsigned int i = 0; i < n && !firstChild; ++i)
            if (std::strcmp(bone->getChild(i)->className(), "Bone") == 0)
                firstChild = dynamic_cast<osgAnimation::Bone*>(bone->getChild(i));
        double length = 0.0;
        if (firstChild) {
            // The first child bone's local translation is the length. A child at (0,3,4) gives 5
            // and a sphere of radius 0.3125.
            length = firstChild->getMatrix().getTrans().length();
        } else {
            length = bone->getMatrix().getTrans().length();
            bone->addChild(SkeletonShapes::createAxisTripod());
            if (bone->getName() == "Head")
                bone->addChild(SkeletonShapes::createDefaultBoneShape());
        }
        // n was counted before the leaf branch added nodes, so a bone that had no children gets no
        // sphere or child shapes.
        if (n > 0) {
            osg::ref_ptr<osg::Geode> geode = new osg::Geode;
            geode->setName("boneGeode");
            geode->addDrawable(new osg::ShapeDrawable(new osg::Sphere(osg::Vec3(), length / 16.0)));
            for (unsigned int i = 0; i < n; ++i)
                if (auto* child = dynamic_cast<osgAnimation::Bone*>(bone->getChild(i)))
                    geode->addDrawable(SkeletonShapes::createBoneShape(child->getMatrix()));
            bone->addChild(geode);
            bone->addChild(SkeletonShapes::createAxisTripod());
        }
    }
    traverse(node);
}
