/*
 * Two skeleton passes over bone lengths. getBoneLength reads each bone's offset from its parent
 * bone in skeleton space into a table. UpdateBoneLength writes length changes back by appending
 * scale elements, or the hips translation, to the bones' stacked transforms. Both rely on
 * depth-first order, which visits a parent before its children.
 */
#include "BoneLengthVisitors.h"

#include "SkeletonVisitorSupport.h"

#include <cmath>
#include <osgAnimation/Bone>
#include <osgAnimation/StackedScaleElement>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateBone>

getBoneLength::getBoneLength(std::map<QString, std::vector<float>>* table)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), table(table) {}

void getBoneLength::apply(osg::Transform& node) {
    auto* bone = dynamic_cast<osgAnimation::Bone*>(&node);
    const osgAnimation::Bone* parent = bone ? bone->getBoneParent() : nullptr;
    if (parent) {
        const std::string& parentName = parent->getName();
        QString key = QString::fromStdString(parentName);
        // A branching parent has several child bones, so the child's name is appended to keep
        // their entries apart, e.g. "Spine1" with child "Neck" gives "Spine1Neck". Other keys take
        // the last child visited.
        if (parentName == "Spine1" || parentName == "Neck" || parentName == "LeftHand" ||
            parentName == "RightHand")
            key += QString::fromStdString(bone->getName());
        osg::Vec3f d = bone->getMatrixInSkeletonSpace().getTrans();
        // Example: bone at (0,0,10), parent at (0,0,4) gives d = (0,0,6) and length 6. Under the
        // key "Hips" the entry holds the parent's own skeleton-space position instead of an
        // offset.
        if (key != QLatin1String("Hips"))
            d -= osg::Vec3f(parent->getMatrixInSkeletonSpace().getTrans());
        else
            d = parent->getMatrixInSkeletonSpace().getTrans();
        (*table)[key] = {d.x(), d.y(), d.z(), std::sqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z())};
    }
    traverse(node);
}

UpdateBoneLength::UpdateBoneLength(std::map<std::string, float>* factors, float hipsRaise)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), factors(factors), hipsRaise(hipsRaise) {}

void UpdateBoneLength::apply(osg::Node& node) {
    using SkeletonVisitorSupport::updateBoneOf;
    auto* bone = dynamic_cast<osgAnimation::Bone*>(&node);
    if (bone) {
        const std::string& name = bone->getName();
        // operator[] inserts a zero factor for a bone that is missing from the map, so such a bone
        // takes the else branch and the map gains an entry.
        const float s = (*factors)[name];
        osgAnimation::UpdateBone* update = updateBoneOf(*bone);
        if (s > 0.0f) {
            if (update)
                update->getStackedTransforms().push_back(
                    new osgAnimation::StackedScaleElement(osg::Vec3(s, s, s)));
            // Children take the inverse only when the bone itself took its scale.
            if (update && name != "LeftHand" && name != "RightHand") {
                // With s = 2 the bone's scale stretches each child's offset by 2, and the child's
                // appended 0.5 cancels the inherited scale below it. A child that has its own
                // factor is visited later and appends that factor after this one.
                for (unsigned int i = 0; i < bone->getNumChildren(); ++i) {
                    auto* child = dynamic_cast<osgAnimation::Bone*>(bone->getChild(i));
                    osgAnimation::UpdateBone* childUpdate = child ? updateBoneOf(*child) : nullptr;
                    if (childUpdate)
                        childUpdate->getStackedTransforms().push_back(
                            new osgAnimation::StackedScaleElement(osg::Vec3(1.0f / s, 1.0f / s, 1.0f / s)));
                }
            }
        } else if (name == "Hips" && update) {
            // The raise goes along skeleton z and is applied only when "Hips" has an UpdateBone
            // and no positive factor.
            update->getStackedTransforms().push_back(
                new osgAnimation::StackedTranslateElement(osg::Vec3(0.0f, 0.0f, hipsRaise)));
        }
    }
    traverse(node);
}
