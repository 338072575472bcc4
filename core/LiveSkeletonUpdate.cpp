#include "LiveSkeletonUpdate.h"

#include "MatrixProduct.h"
#include "Prefetch.h"

#include <cstdint>
#include <osg/NodeVisitor>
#include <osg/StateSet>
#include <osgAnimation/Skeleton>
#include <typeinfo>

namespace {

// A bone the pass may pose in place of its callback: its own UpdateBone (not a kind of it), alone,
// under one parent, without a state set the update traversal must visit.
bool standsIn(const osgAnimation::Bone& bone, const osg::Callback* update) {
    if (bone.getNumParents() != 1)
        return false;
    if (const osg::StateSet* state = bone.getStateSet())
        if (state->requiresUpdateTraversal())
            return false;
    return !update || !update->getNestedCallback();
}

// Where a group keeps its list of children, which it offers only child by child.
struct ChildList : osg::Group {
    static uintptr_t address(const osg::Group& group) {
        const osg::NodeList& children = group.*(&ChildList::_children);
        return reinterpret_cast<uintptr_t>(children.data());
    }
};

} // namespace

LiveSkeletonUpdate::LiveSkeletonUpdate(const LiveSkeletonUpdate& other, const osg::CopyOp& copyop)
    : osg::Object(other, copyop), osg::Callback(other, copyop), osg::NodeCallback(other, copyop) {}

LiveSkeletonUpdate* LiveSkeletonUpdate::install(osgAnimation::Skeleton* skeleton) {
    if (!skeleton)
        return nullptr;
    osg::ref_ptr<LiveSkeletonUpdate> pass = new LiveSkeletonUpdate;
    // After the skeleton's own callback, which validates the skeleton once and then traverses.
    skeleton->addUpdateCallback(pass.get());
    return pass.get();
}

void LiveSkeletonUpdate::operator()(osg::Node* node, osg::NodeVisitor* nv) {
    usedTable = false;
    osg::Group* skeleton = node ? node->asGroup() : nullptr;
    // A callback nested after this one would be passed over by the table's traversal.
    if (!active || getNestedCallback() || !skeleton || !nv ||
        nv->getVisitorType() != osg::NodeVisitor::UPDATE_VISITOR ||
        (!skeletonValid(*skeleton) && !buildTable(*skeleton))) {
        traverse(node, nv);
        return;
    }
    usedTable = true;
    for (size_t t = 0; t < tops.size(); ++t) {
        if (!tops[t].bone) {
            tops[t].node->accept(*nv);
            continue;
        }
        // A bone tree that changed since the table was built: posed again from a new table, or by
        // osgAnimation from here on. Posing a bone twice gives the same matrices.
        if (!poseBones(tops[t], *nv) && (!buildTable(*skeleton) || !poseBones(tops[t], *nv))) {
            usedTable = false;
            for (; t < tops.size(); ++t)
                tops[t].node->accept(*nv);
            return;
        }
        visitOthers(tops[t], *nv);
    }
}

bool LiveSkeletonUpdate::skeletonValid(const osg::Group& skeleton) const {
    if (!eligible || tableSkeleton != &skeleton || skeleton.getNumChildren() != tops.size())
        return false;
    for (unsigned i = 0; i < skeleton.getNumChildren(); ++i)
        if (skeleton.getChild(i) != tops[i].node)
            return false;
    return true;
}

bool LiveSkeletonUpdate::entryValid(const Entry& entry) const {
    const osgAnimation::Bone& bone = *entry.bone;
    if (bone.getUpdateCallback() != entry.update || !standsIn(bone, entry.update) ||
        bone.getNumChildren() != entry.endChild - entry.firstChild)
        return false;
    for (size_t i = entry.firstChild; i < entry.endChild; ++i)
        if (bone.getChild(unsigned(i - entry.firstChild)) != children[i])
            return false;
    return true;
}

bool LiveSkeletonUpdate::buildTable(osg::Group& skeleton) {
    tableSkeleton = &skeleton;
    tops.clear();
    entries.clear();
    children.clear();
    others.clear();
    eligible = true;
    for (unsigned i = 0; i < skeleton.getNumChildren(); ++i) {
        Top top;
        top.node = skeleton.getChild(i);
        auto* bone = dynamic_cast<osgAnimation::Bone*>(top.node);
        top.bone = bone != nullptr;
        top.firstEntry = entries.size();
        top.firstOther = others.size();
        if (bone && eligible && !addBone(bone, -1))
            eligible = false;
        top.endEntry = entries.size();
        top.endOther = others.size();
        tops.push_back(top);
    }
    skipped.assign(entries.size(), 0);
    return eligible;
}

bool LiveSkeletonUpdate::addBone(osgAnimation::Bone* bone, int parent) {
    osg::Callback* callback = bone->getUpdateCallback();
    auto* update = dynamic_cast<osgAnimation::UpdateBone*>(callback);
    if (callback && (!update || typeid(*update) != typeid(osgAnimation::UpdateBone)))
        return false;
    if (!standsIn(*bone, update))
        return false;
    const int index = int(entries.size());
    Entry entry;
    entry.bone = bone;
    entry.update = update;
    entry.parent = parent;
    const osgAnimation::Bone* constBone = bone;
    entry.nodeLines = reinterpret_cast<uintptr_t>(&constBone->getParents());
    entry.matrixLines = reinterpret_cast<uintptr_t>(&bone->getMatrix());
    entry.inSkeletonLines = reinterpret_cast<uintptr_t>(&bone->getMatrixInSkeletonSpace());
    entry.childLines = ChildList::address(*bone);
    if (update) {
        const osgAnimation::StackedTransform& stack = update->getStackedTransforms();
        entry.stackLines = reinterpret_cast<uintptr_t>(&stack);
        for (size_t e = 0; e < 2 && e < stack.size(); ++e)
            entry.elementLines[e] = reinterpret_cast<uintptr_t>(stack[e].get());
    }
    entry.firstChild = children.size();
    for (unsigned i = 0; i < bone->getNumChildren(); ++i)
        children.push_back(bone->getChild(i));
    entry.endChild = children.size();
    entries.push_back(entry);
    // Depth first, so each subtree's entries follow its bone and its other children come in the
    // order a traversal meets them.
    for (unsigned i = 0; i < bone->getNumChildren(); ++i) {
        osg::Node* child = bone->getChild(i);
        if (auto* childBone = dynamic_cast<osgAnimation::Bone*>(child)) {
            if (!addBone(childBone, index))
                return false;
        } else {
            others.push_back(Visit{child, index});
        }
    }
    return true;
}

bool LiveSkeletonUpdate::poseBones(const Top& top, osg::NodeVisitor& nv) {
    // The bones lie apart in memory: each bone and its callback are asked for a few entries ahead,
    // the callback's stacked elements a little later, when their pointers are at hand.
    constexpr size_t Far = 4, Near = 2;
    // Only the lines the pass reads or writes: the node's parents, callback and mask, the bone's
    // matrix and its matrix in skeleton space, its list of children, the callback's stacked
    // transform and its elements.
    // The addresses were noted with the table: an entry ahead may belong to a bone that has left
    // the tree since (the pass stops at its parent), and a prefetch reads nothing.
    auto prefetchObjects = [this, &top](size_t i) {
        if (i >= top.endEntry)
            return;
        const Entry& entry = entries[i];
        Prefetch::bytes<128>(entry.nodeLines);
        Prefetch::bytes<sizeof(osg::Matrixd)>(entry.matrixLines);
        Prefetch::bytes<sizeof(osg::Matrixd)>(entry.inSkeletonLines);
        Prefetch::bytes<64>(entry.stackLines);
        Prefetch::bytes<64>(entry.childLines);
    };
    auto prefetchPointees = [this, &top](size_t i) {
        if (i >= top.endEntry)
            return;
        Prefetch::bytes<192>(entries[i].elementLines[0]);
        Prefetch::bytes<128>(entries[i].elementLines[1]);
    };
    for (size_t i = top.firstEntry; i < top.firstEntry + Far; ++i)
        prefetchObjects(i);
    for (size_t i = top.firstEntry; i < top.firstEntry + Near; ++i)
        prefetchPointees(i);
    for (size_t i = top.firstEntry; i < top.endEntry; ++i) {
        prefetchObjects(i + Far);
        prefetchPointees(i + Near);
        const Entry& entry = entries[i];
        if (!entryValid(entry))
            return false;
        osgAnimation::Bone& bone = *entry.bone;
        // A bone the visitor's mask leaves out is not updated, nor is anything below it.
        skipped[i] = (entry.parent >= 0 && skipped[size_t(entry.parent)]) || !nv.validNodeMask(bone);
        if (skipped[i] || !entry.update)
            continue;
        // What UpdateBone does, without the visit.
        osgAnimation::StackedTransform& stack = entry.update->getStackedTransforms();
        stack.update();
        bone.setMatrix(stack.getMatrix());
        if (entry.parent >= 0) {
            multiplyMatrices(bone.getMatrixInBoneSpace(),
                             entries[size_t(entry.parent)].bone->getMatrixInSkeletonSpace(), inSkeleton);
            bone.setMatrixInSkeletonSpace(inSkeleton);
        } else
            bone.setMatrixInSkeletonSpace(bone.getMatrixInBoneSpace());
    }
    return true;
}

void LiveSkeletonUpdate::visitOthers(const Top& top, osg::NodeVisitor& nv) {
    for (size_t k = top.firstOther; k < top.endOther; ++k) {
        const Visit& visit = others[k];
        if (skipped[size_t(visit.parent)])
            continue;
        // On its whole path, as the bone chain's traversal would have met it.
        bonePath.clear();
        for (int e = visit.parent; e >= 0; e = entries[size_t(e)].parent)
            bonePath.push_back(entries[size_t(e)].bone);
        for (auto it = bonePath.rbegin(); it != bonePath.rend(); ++it)
            nv.pushOntoNodePath(*it);
        visit.node->accept(nv);
        for (size_t n = 0; n < bonePath.size(); ++n)
            nv.popFromNodePath();
    }
}
