/*
 * Visitors that each walk a skeleton depth-first, so a parent bone is handled before its children.
 * Some draw bones or set their visibility. Others read their positions, rotations and stacked
 * matrices, or append the named elements that later driving code looks up. The drawing pass adds
 * child nodes during its own walk. InitMatrixInSkeletonSpaceVisitor must run before the readers if
 * they are to see rest matrices.
 */
#include "BoneVisitors.h"

#include "SharedDefs.h"
#include "SkeletonShapes.h"
#include "SkeletonVisitorSupport.h"

#include <QDebug>
#include <cstring>
#include <osg/Geode>
#include <osg/Shape>
#include <osg/ShapeDrawable>
#include <osgAnimation/Bone>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateBone>
#include <utility>

drawBoneVisitor::drawBoneVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

void drawBoneVisitor::apply(osg::Transform& node) {
    // The skeleton root is recognised by its class name and gets one tripod at its origin.
    if (std::strcmp(node.className(), "Skeleton") == 0) {
        node.addChild(SkeletonShapes::createAxisTripod());
        qDebug() << "Find Skeleton";
    }
    auto* bone = dynamic_cast<osgAnimation::Bone*>(&node);
    // The root bone has no bone parent and gets nothing drawn, but its children are still visited.
    if (bone && bone->getBoneParent()) {
        const unsigned int n = bone->getNumChildren();
        osgAnimation::Bone* firstChild = nullptr;
        // Only the first child whose class is "Bone" sets the length; other children are skipped.
        for (unsigned int i = 0; i < n && !firstChild; ++i)
            if (std::strcmp(bone->getChild(i)->className(), "Bone") == 0)
                firstChild = dynamic_cast<osgAnimation::Bone*>(bone->getChild(i));
        double length = 0.0;
        if (firstChild) {
            // The child's local translation is the bone's visible length. A child at (0,3,4) gives
            // 5, and the sphere below gets radius 5/16 = 0.3125.
            length = firstChild->getMatrix().getTrans().length();
        } else {
            // A bone with no child bone measures its own offset from its parent instead.
            length = bone->getMatrix().getTrans().length();
            bone->addChild(SkeletonShapes::createAxisTripod());
            if (bone->getName() == "Head")
                bone->addChild(SkeletonShapes::createDefaultBoneShape());
        }
        // n was counted before the leaf branch added children, so a bone that had no children at
        // all gets no sphere. A bone whose only children are not bones gets a sphere but no
        // shapes.
        if (n > 0) {
            osg::ref_ptr<osg::Geode> geode = new osg::Geode;
            geode->setName("boneGeode");
            geode->addDrawable(new osg::ShapeDrawable(new osg::Sphere(osg::Vec3(), length / 16.0)));
            // One shape per child bone, built from that child's local matrix, pointing from this
            // bone to the child.
            for (unsigned int i = 0; i < n; ++i)
                if (auto* child = dynamic_cast<osgAnimation::Bone*>(bone->getChild(i)))
                    geode->addDrawable(SkeletonShapes::createBoneShape(child->getMatrix()));
            bone->addChild(geode);
            bone->addChild(SkeletonShapes::createAxisTripod());
        }
    }
    traverse(node);
}

showBoneVisitor::showBoneVisitor(int show) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), show(show) {}

// Only the direct non-bone children of bones are masked, so the child bones and their subtrees
// keep their own masks. Example: show = 0x100 has a zero low byte and hides.
void showBoneVisitor::apply(osg::Transform& node) {
    if (dynamic_cast<osgAnimation::Bone*>(&node)) {
        for (unsigned int i = 0; i < node.getNumChildren(); ++i) {
            osg::Node* child = node.getChild(i);
            if (std::strcmp(child->className(), "Bone") != 0)
                child->setNodeMask(SkeletonVisitorSupport::maskFor(show));
        }
    }
    traverse(node);
}

boneTransVisitor::boneTransVisitor(std::map<std::string, osg::Vec3f>* positions)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), positions(positions) {}

void boneTransVisitor::apply(osg::Transform& node) {
    if (auto* bone = dynamic_cast<osgAnimation::Bone*>(&node))
        (*positions)[bone->getName()] = bone->getMatrixInSkeletonSpace().getTrans();
    traverse(node);
}

getBoneStackVisitor::getBoneStackVisitor(std::string boneName)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), boneName(std::move(boneName)) {}

void getBoneStackVisitor::apply(osg::Transform& node) {
    auto* bone = dynamic_cast<osgAnimation::Bone*>(&node);
    if (bone && bone->getName() == boneName) {
        if (osgAnimation::UpdateBone* update = SkeletonVisitorSupport::updateBoneOf(*bone)) {
            update->setName(boneName);
            // The matrix is read before "MCQuaternion" is appended, so it holds only the elements
            // already present.
            stackMatrix = update->getStackedTransforms().getMatrix();
            boneMatrix = bone->getMatrixInSkeletonSpace();
            // One live element per bone however often the bone is prepared.
            if (!SkeletonVisitorSupport::hasElement(update->getStackedTransforms(), "MCQuaternion"))
                update->getStackedTransforms().push_back(
                    new osgAnimation::StackedQuaternionElement("MCQuaternion"));
            // found stays false when the named bone has no UpdateBone; the search then continues
            // into that bone's children.
            found = true;
            return;
        }
    }
    traverse(node);
}

getBoneTranslateVisitor::getBoneTranslateVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

// Targets the bone named by BoneNames[0]. No duplicate check is made here, so each run appends one
// more "MCTranslate".
void getBoneTranslateVisitor::apply(osg::Transform& node) {
    auto* bone = dynamic_cast<osgAnimation::Bone*>(&node);
    if (bone && bone->getName() == BoneNames[0]) {
        if (osgAnimation::UpdateBone* update = SkeletonVisitorSupport::updateBoneOf(*bone)) {
            update->setName(BoneNames[0]);
            update->getStackedTransforms().push_back(
                new osgAnimation::StackedTranslateElement("MCTranslate", osg::Vec3(0.0f, 0.0f, 0.0f)));
            return;
        }
    }
    traverse(node);
}

GetBoneQuatInSkeletonVisitor::GetBoneQuatInSkeletonVisitor(std::map<std::string, osg::Quat>* rotations)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), rotations(rotations) {}

void GetBoneQuatInSkeletonVisitor::apply(osg::Transform& node) {
    if (auto* bone = dynamic_cast<osgAnimation::Bone*>(&node))
        (*rotations)[bone->getName()] = bone->getMatrixInSkeletonSpace().getRotate();
    traverse(node);
}

InitMatrixInSkeletonSpaceVisitor::InitMatrixInSkeletonSpaceVisitor(
    std::map<std::string, osg::Vec3f>* positions, std::map<std::string, osg::Quat>* restRotations)
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), positions(positions), restRotations(restRotations) {}

void InitMatrixInSkeletonSpaceVisitor::apply(osg::Transform& node) {
    if (auto* bone = dynamic_cast<osgAnimation::Bone*>(&node)) {
        if (osgAnimation::UpdateBone* update = SkeletonVisitorSupport::updateBoneOf(*bone)) {
            // Evaluating at time 0 makes the stack compute its matrix from the current element
            // values before it is read.
            update->getStackedTransforms().update(0.0f);
            const osg::Matrixd& rest = update->getStackedTransforms().getMatrix();
            bone->setMatrix(rest);
            if (restRotations) {
                // Decomposed, so scale elements of applied bone lengths do not bend the rotation.
                osg::Vec3d translation, scale;
                osg::Quat rotation, scaleOrientation;
                rest.decompose(translation, rotation, scale, scaleOrientation);
                (*restRotations)[bone->getName()] = rotation;
            }
        }
        const osgAnimation::Bone* parent = bone->getBoneParent();
        const osg::Matrixd inSkeleton =
            parent ? bone->getMatrix() * parent->getMatrixInSkeletonSpace() : bone->getMatrix();
        bone->setMatrixInSkeletonSpace(inSkeleton);
        (*positions)[bone->getName()] = inSkeleton.getTrans();
    }
    traverse(node);
}
