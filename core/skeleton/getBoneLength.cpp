/*
 * Walks every transform below the start node and, for each bone with a parent bone, writes into
 * the caller's table the offset from the parent to the bone in skeleton space and its length,
 * keyed by the parent's name.
 */
#include "getBoneLength.h"

#include <cmath>
#include <osgAnimation/Bone>

getBoneLength::getBoneLength(std::map<QString, std::vector<float>>* table)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), table(table) {}

void getBoneLength::apply(osg::Transform& node) {
    auto* bone = dynamic_cast<osgAnimation::Bone*>(&node);
    const osgAnimation::Bone* parent = bone ? bone->getBoneParent() : nullptr;
    if (parent) {
        const std::string& parentName = parent->getName();
        QString key = QString::fromStdString(parentName);
        if (parentName == "Spine1" || parentName == "Neck" || parentName == "LeftHand" ||
            parentName == "RightHand")
            key += QString::fromStdString(bone->getName());
        osg::Vec3f d = bone->getMatrixInSkeletonSpace().getTrans();
        // Under the key "Hips" the entry holds that parent's own position in skeleton space rather
        // than the offset. A parent with several children outside the four branching bones shares
        // one key, so the child visited last wins.
        if (key != QLatin1String("Hips"))
            d -= osg::Vec3f(parent->getMatrixInSkeletonSpace().getTrans());
        else
            d = parent->getMatrixInSkeletonSpace().getTrans();
        (*table)[key] = {d.x(), d.y(), d.z(), std::sqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z())};
    }
    traverse(node);
}
