#include "LiveSkeletonUpdate.h"

#include "MatrixProduct.h"
#include "Prefetch.h"

#include <algorithm>
#include <cstdint>
#include <osg/NodeVisitor>
#include <osg/StateSet>
#include <osgAnimation/Skeleton>
#include <osgAnimation/StackedMatrixElement>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/StackedTranslateElement>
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

// Where a bone keeps what the pass reads and writes of it: the node's parents, callbacks, mask,
// state set, bound and list of children, and the transform's matrices.
struct BoneFields : osgAnimation::Bone {
    template <typename Add> static void note(const osgAnimation::Bone& bone, Add add) {
        add(&(bone.*(&BoneFields::_parents)), sizeof(osg::Node::ParentList));
        add(&(bone.*(&BoneFields::_updateCallback)), sizeof(osg::ref_ptr<osg::Callback>));
        add(&(bone.*(&BoneFields::_nodeMask)), sizeof(osg::Node::NodeMask));
        add(&(bone.*(&BoneFields::_stateset)), sizeof(osg::ref_ptr<osg::StateSet>));
        add(&(bone.*(&BoneFields::_boundingSphereComputed)), sizeof(bool));
        const osg::NodeList& children = bone.*(&BoneFields::_children);
        add(&children, sizeof children);
        add(children.data(), children.size() * sizeof(osg::ref_ptr<osg::Node>));
        add(&bone.getMatrix(), sizeof(osg::Matrixd));
        add(&(bone.*(&BoneFields::_inverseDirty)), sizeof(bool));
        add(&bone.getMatrixInSkeletonSpace(), sizeof(osg::Matrixd));
    }
};
struct CallbackFields : osg::Callback {
    static const void* nested(const osg::Callback& callback) {
        return &(callback.*(&CallbackFields::_nestedCallback));
    }
};

// The values and targets of the stacked elements osgAnimation makes, and a stack's matrix, which
// they keep to themselves.
struct TranslateAccess : osgAnimation::StackedTranslateElement {
    static osg::Vec3& value(osgAnimation::StackedTranslateElement& e) {
        return e.*(&TranslateAccess::_translate);
    }
    static osg::ref_ptr<osgAnimation::Vec3Target>& target(osgAnimation::StackedTranslateElement& e) {
        return e.*(&TranslateAccess::_target);
    }
};
struct QuaternionAccess : osgAnimation::StackedQuaternionElement {
    static osg::Quat& value(osgAnimation::StackedQuaternionElement& e) {
        return e.*(&QuaternionAccess::_quaternion);
    }
    static osg::ref_ptr<osgAnimation::QuatTarget>& target(osgAnimation::StackedQuaternionElement& e) {
        return e.*(&QuaternionAccess::_target);
    }
};
struct MatrixAccess : osgAnimation::StackedMatrixElement {
    static osg::Matrix& value(osgAnimation::StackedMatrixElement& e) { return e.*(&MatrixAccess::_matrix); }
    static osg::ref_ptr<osgAnimation::MatrixTarget>& target(osgAnimation::StackedMatrixElement& e) {
        return e.*(&MatrixAccess::_target);
    }
};
struct StackAccess : osgAnimation::StackedTransform {
    static osg::Matrix& matrix(osgAnimation::StackedTransform& s) { return s.*(&StackAccess::_matrix); }
};

// How many cache lines ahead of the bone being posed the pass asks for.
constexpr size_t LinesAhead = 24;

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

void LiveSkeletonUpdate::askForPages() const {
    for (uintptr_t line : pages)
        Prefetch::line(line);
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
    elements.clear();
    lines.clear();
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
    // One line the pass touches on each page its lines lie on.
    pages = lines;
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end(),
                            [](uintptr_t a, uintptr_t b) { return (a >> 12) == (b >> 12); }),
                pages.end());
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
    entry.firstElement = uint32_t(elements.size());
    if (update)
        for (const osg::ref_ptr<osgAnimation::StackedTransformElement>& e : update->getStackedTransforms()) {
            Element element;
            element.element = e.get();
            if (e) {
                const std::type_info& type = typeid(*e);
                element.type = &type;
                element.kind = type == typeid(osgAnimation::StackedTranslateElement)    ? Kind::Translate
                               : type == typeid(osgAnimation::StackedQuaternionElement) ? Kind::Quaternion
                               : type == typeid(osgAnimation::StackedMatrixElement)     ? Kind::Matrix
                                                                                        : Kind::Other;
            }
            elements.push_back(element);
        }
    entry.endElement = uint32_t(elements.size());
    entry.firstLine = uint32_t(lines.size());
    noteLines(*bone, update);
    entry.endLine = uint32_t(lines.size());
    entry.firstChild = uint32_t(children.size());
    for (unsigned i = 0; i < bone->getNumChildren(); ++i)
        children.push_back(bone->getChild(i));
    entry.endChild = uint32_t(children.size());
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

void LiveSkeletonUpdate::noteLines(const osgAnimation::Bone& bone, const osgAnimation::UpdateBone* update) {
    const size_t first = lines.size();
    auto add = [this](const void* at, size_t bytes) { Prefetch::note(lines, at, bytes); };
    BoneFields::note(bone, add);
    if (update) {
        add(CallbackFields::nested(*update), sizeof(osg::ref_ptr<osg::Callback>));
        osgAnimation::StackedTransform& stack =
            const_cast<osgAnimation::UpdateBone*>(update)->getStackedTransforms();
        add(&stack, sizeof(osgAnimation::StackedTransform));
        if (!stack.empty())
            add(&stack.front(), stack.size() * sizeof(stack[0]));
        // Each element's own fields (its type, value and target) and its target's value.
        for (const osg::ref_ptr<osgAnimation::StackedTransformElement>& e : stack) {
            if (!e)
                continue;
            add(e.get(), sizeof(void*));
            if (auto* t = dynamic_cast<osgAnimation::StackedTranslateElement*>(e.get())) {
                add(&TranslateAccess::value(*t), sizeof(osg::Vec3));
                add(&TranslateAccess::target(*t), sizeof(void*));
                if (osgAnimation::Vec3Target* target = TranslateAccess::target(*t).get())
                    add(&target->getValue(), sizeof(osg::Vec3));
            } else if (auto* q = dynamic_cast<osgAnimation::StackedQuaternionElement*>(e.get())) {
                add(&QuaternionAccess::value(*q), sizeof(osg::Quat));
                add(&QuaternionAccess::target(*q), sizeof(void*));
                if (osgAnimation::QuatTarget* target = QuaternionAccess::target(*q).get())
                    add(&target->getValue(), sizeof(osg::Quat));
            } else if (auto* m = dynamic_cast<osgAnimation::StackedMatrixElement*>(e.get())) {
                add(&MatrixAccess::value(*m), sizeof(osg::Matrix));
                add(&MatrixAccess::target(*m), sizeof(void*));
                if (osgAnimation::MatrixTarget* target = MatrixAccess::target(*m).get())
                    add(&target->getValue(), sizeof(osg::Matrix));
            }
        }
    }
    // Each line once, in address order.
    std::sort(lines.begin() + std::ptrdiff_t(first), lines.end());
    lines.erase(std::unique(lines.begin() + std::ptrdiff_t(first), lines.end()), lines.end());
}

bool LiveSkeletonUpdate::poseBones(const Top& top, osg::NodeVisitor& nv) {
    // The lines of the bones ahead are prefetched as a stream, a fixed number of lines ahead of the
    // bone being posed.
    const size_t endLines = top.endEntry > top.firstEntry ? entries[top.endEntry - 1].endLine : 0;
    size_t ahead = top.endEntry > top.firstEntry ? entries[top.firstEntry].firstLine : 0;
    for (size_t i = top.firstEntry; i < top.endEntry; ++i) {
        const Entry& entry = entries[i];
        for (const size_t until = std::min(endLines, size_t(entry.endLine) + LinesAhead); ahead < until;
             ++ahead)
            Prefetch::line(lines[ahead]);
        if (!entryValid(entry))
            return false;
        osgAnimation::Bone& bone = *entry.bone;
        // A bone the visitor's mask leaves out is not updated, nor is anything below it.
        skipped[i] = (entry.parent >= 0 && skipped[size_t(entry.parent)]) || !nv.validNodeMask(bone);
        if (skipped[i] || !entry.update)
            continue;
        // What UpdateBone does, without the visit.
        if (!updateStack(entry))
            return false;
        bone.setMatrix(entry.update->getStackedTransforms().getMatrix());
        if (entry.parent >= 0) {
            multiplyMatrices(bone.getMatrixInBoneSpace(),
                             entries[size_t(entry.parent)].bone->getMatrixInSkeletonSpace(), inSkeleton);
            bone.setMatrixInSkeletonSpace(inSkeleton);
        } else
            bone.setMatrixInSkeletonSpace(bone.getMatrixInBoneSpace());
    }
    return true;
}

bool LiveSkeletonUpdate::updateStack(const Entry& entry) {
    osgAnimation::StackedTransform& stack = entry.update->getStackedTransforms();
    const size_t count = entry.endElement - entry.firstElement;
    if (stack.size() != count)
        return false;
    const Element* const first = elements.data() + entry.firstElement;
    // Each element takes its target's value; the matrix is formed again when the stack holds any
    // element.
    bool any = false;
    for (size_t k = 0; k < count; ++k) {
        const Element& e = first[k];
        osgAnimation::StackedTransformElement* element = stack[k].get();
        if (element != e.element || (element && &typeid(*element) != e.type))
            return false;
        if (!element)
            continue;
        any = true;
        switch (e.kind) {
        case Kind::Translate: {
            auto& translate = static_cast<osgAnimation::StackedTranslateElement&>(*element);
            if (const osgAnimation::Vec3Target* target = TranslateAccess::target(translate).get())
                TranslateAccess::value(translate) = target->getValue();
            break;
        }
        case Kind::Quaternion: {
            auto& rotation = static_cast<osgAnimation::StackedQuaternionElement&>(*element);
            if (const osgAnimation::QuatTarget* target = QuaternionAccess::target(rotation).get())
                QuaternionAccess::value(rotation) = target->getValue();
            break;
        }
        case Kind::Matrix: {
            auto& matrix = static_cast<osgAnimation::StackedMatrixElement&>(*element);
            if (const osgAnimation::MatrixTarget* target = MatrixAccess::target(matrix).get())
                MatrixAccess::value(matrix) = target->getValue();
            break;
        }
        case Kind::Absent:
        case Kind::Other:
            element->update(0.0f);
            break;
        }
    }
    if (!any)
        return true;
    osg::Matrixd& m = StackAccess::matrix(stack);
    m.makeIdentity();
    // Each element that is not the identity applied as its applyToMatrix applies it: a translation
    // by preMultTranslate, a rotation as a rotation matrix's product before m (preMult, whose
    // elements are formed as osg::Matrixd's product forms them), a matrix as its product before m.
    for (size_t k = 0; k < count; ++k) {
        const Element& e = first[k];
        osgAnimation::StackedTransformElement* element = e.element;
        if (!element)
            continue;
        switch (e.kind) {
        case Kind::Translate: {
            const osg::Vec3& t =
                TranslateAccess::value(static_cast<osgAnimation::StackedTranslateElement&>(*element));
            if (!(t[0] == 0 && t[1] == 0 && t[2] == 0))
                m.preMultTranslate(t);
            break;
        }
        case Kind::Quaternion: {
            const osg::Quat& q =
                QuaternionAccess::value(static_cast<osgAnimation::StackedQuaternionElement&>(*element));
            if (!q.zeroRotation()) {
                osg::Matrixd rotation;
                rotation.setRotate(q);
                multiplyMatrices(rotation, m, m);
            }
            break;
        }
        case Kind::Matrix: {
            const osg::Matrixd& matrix =
                MatrixAccess::value(static_cast<osgAnimation::StackedMatrixElement&>(*element));
            if (!matrix.isIdentity())
                multiplyMatrices(matrix, m, m);
            break;
        }
        case Kind::Absent:
        case Kind::Other:
            if (!element->isIdentity())
                element->applyToMatrix(m);
            break;
        }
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
