/*
 * Converts FBX nodes into the OpenSceneGraph tree: Euler angles become quaternions, each node's
 * transform properties become a local matrix, and bones and animated nodes get an update stack
 * whose named elements animation channels drive. convertNode recurses over the children whose
 * parent link points back to the node. It converts them first, then the node's own mesh, camera or
 * light, and wraps the result in a bone, matrix transform or plain group. Transforms, skeleton
 * anchors, skeletons and bone nodes are per-read tables filled during the walk and shared with the
 * mesh and deformer code.
 */
#include "FbxSceneConverter.h"

#include "FbxScene.h"

#include <osg/MatrixTransform>
#include <osg/Notify>
#include <osgAnimation/StackedMatrixElement>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/StackedRotateAxisElement>
#include <osgAnimation/StackedScaleElement>
#include <osgAnimation/StackedTranslateElement>

namespace {
constexpr double kDegToRad = 3.141592653589793 / 180.0;

osg::Vec3d vec(const fbx::Vec3& v) {
    return osg::Vec3d(v[0], v[1], v[2]);
}

// Unit vector of axis 0, 1 or 2; any other index gives the zero vector.
osg::Vec3d axisVector(int j) {
    return osg::Vec3d(j == 0 ? 1 : 0, j == 1 ? 1 : 0, j == 2 ? 1 : 0);
}

// Indexed by axis number; used both as the channel name asked of the scene and as the suffix of
// element names such as "rotateX".
const char* const kChannelNames[3] = {"X", "Y", "Z"};
} // namespace

// Axis indices of rotation orders 0 to 5, the first applied first; for example order 1 gives {0,
// 2, 1}, so X turns first, then Z, then Y. Order 0, order 6 and any out-of-range value all fall to
// the default X, Y, Z.
std::array<int, 3> axisOrderOf(int order) {
    switch (order) {
    case 1:
        return {0, 2, 1};
    case 2:
        return {1, 2, 0};
    case 3:
        return {1, 0, 2};
    case 4:
        return {2, 0, 1};
    case 5:
        return {2, 1, 0};
    default:
        return {0, 1, 2};
    }
}

// Order 6 is handled before the range check; it builds the rotation that turns the X axis onto the
// raw values taken as a direction, with no degree conversion.
osg::Quat eulerToQuat(const osg::Vec3d& degrees, int order) {
    if (order == 6) {
        osg::Quat q;
        q.makeRotate(osg::Vec3d(1, 0, 0), degrees);
        return q;
    }
    if (order < 0 || order > 6) {
        osg::notify(osg::WARN) << "Invalid FBX rotation mode." << std::endl;
        return osg::Quat();
    }
    const std::array<int, 3> axes = axisOrderOf(order);
    const osg::Vec3d r = degrees * kDegToRad;
    // The three-pair constructor applies the first pair first, so for order 0 and angles (90, 0,
    // 0) the result is a 90-degree turn about X alone.
    return osg::Quat(r[axes[0]], axisVector(axes[0]), r[axes[1]], axisVector(axes[1]), r[axes[2]],
                     axisVector(axes[2]));
}

NodeTransform::NodeTransform(const fbx::Model& node)
    : translation(vec(node.lclTranslation())), rotation(vec(node.lclRotation())),
      scaling(vec(node.lclScaling())), rotationOffset(vec(node.rotationOffset())),
      rotationPivot(vec(node.rotationPivot())), scalingOffset(vec(node.scalingOffset())),
      scalingPivot(vec(node.scalingPivot())), rotationActive(node.rotationActive()) {
    // Without RotationActive, order keeps 0 and pre- and post-rotation stay zero vectors, so their
    // quaternions are the identity.
    if (rotationActive) {
        // Without RotationOrder the order reads as 0 either way.
        order = node.rotationOrder();
        preRotation = vec(node.preRotation());
        postRotation = vec(node.postRotation());
    }
    // Only valid orders are turned once here; for any other order m_turned stays false, and each
    // accessor calls eulerToQuat again and repeats its warning.
    if (order >= 0 && order <= 6) {
        m_turned = true;
        m_rotation = eulerToQuat(rotation, order);
        if (rotationActive) {
            m_preRotation = eulerToQuat(preRotation, order);
            m_postRotation = eulerToQuat(postRotation, order);
        }
    }
}

// Returns the cached quaternion when the constructor filled it, else converts again.
osg::Quat NodeTransform::rotationQuat() const {
    return m_turned ? m_rotation : eulerToQuat(rotation, order);
}
osg::Quat NodeTransform::preRotationQuat() const {
    return m_turned ? m_preRotation : eulerToQuat(preRotation, order);
}
osg::Quat NodeTransform::postRotationQuat() const {
    return m_turned ? m_postRotation : eulerToQuat(postRotation, order);
}

void buildLocalMatrix(const fbx::Model& node, osg::Matrixd& m) {
    buildLocalMatrix(NodeTransform(node), m);
}

void buildLocalMatrix(const NodeTransform& n, osg::Matrixd& m) {
    // Each step is prepended, so a point meets them in reverse: first -scalingPivot, then scale,
    // then this merged offset, then rotation, and this translation last. The pairs Rp^-1 with
    // Soff·Sp, and T·Roff·Rp, are each merged into one translation.
    m.makeTranslate(n.translation + n.rotationOffset + n.rotationPivot);
    if (n.rotationActive) {
        // FBX applies the inverse of the post-rotation: R = Rpre * R * Rpost^-1 on column vectors.
        const osg::Quat post = n.postRotationQuat().inverse();
        // With these quaternions the left factor applies first: post^-1 turns the point first,
        // then R, then pre.
        m.preMultRotate(post * n.rotationQuat() * n.preRotationQuat());
    } else {
        m.preMultRotate(n.rotationQuat()); // the order is 0 while rotation is not active
    }
    m.preMultTranslate(n.scalingOffset + n.scalingPivot - n.rotationPivot);
    m.preMultScale(n.scaling);
    m.preMultTranslate(-n.scalingPivot);
}

namespace {
// Static parts collect in S; an animated element first flushes S as a matrix element.
struct StackBuilder {
    osgAnimation::StackedTransform& stack;
    // Static parts are prepended into s in the same order as in buildLocalMatrix.
    osg::Matrixd s;

    void flush() {
        // An identity run adds no element, so a fully animated node gets only named elements.
        if (!s.isIdentity())
            stack.push_back(new osgAnimation::StackedMatrixElement(s));
        s.makeIdentity();
    }
};
} // namespace

void buildUpdateStack(osgAnimation::StackedTransform& stack, const fbx::Model& node,
                      const fbx::Scene& scene) {
    buildUpdateStack(stack, NodeTransform(node), node, scene);
}

// Pushes elements in the order buildLocalMatrix prepends its steps, so at rest the stack gives the
// same matrix. Each animated property breaks the static run so that a channel can replace just
// that element.
void buildUpdateStack(osgAnimation::StackedTransform& stack, const NodeTransform& n, const fbx::Model& node,
                      const fbx::Scene& scene) {
    StackBuilder b{stack, osg::Matrixd()};

    // Translation.
    const osg::Vec3d& t = n.translation;
    if (scene.hasCurveNode(node, "Lcl Translation")) {
        b.flush();
        // The element holds the rest value, and channels find it by the name "translate".
        stack.push_back(new osgAnimation::StackedTranslateElement("translate", osg::Vec3(t)));
    } else {
        b.s.preMultTranslate(t);
    }

    // Roff and Rp merged, as in buildLocalMatrix.
    b.s.preMultTranslate(n.rotationOffset + n.rotationPivot);
    const bool rotationActive = n.rotationActive;
    const int order = n.order;
    if (rotationActive)
        b.s.preMultRotate(n.preRotationQuat());

    // Rotation.
    const osg::Vec3d& r = n.rotation;
    // Unanimated rotation folds into s. If QuaternionInterpolate is set, a single quaternion
    // element takes the whole rotation. Otherwise each axis gets its own element when it has a
    // curve.
    if (!scene.hasCurveNode(node, "Lcl Rotation")) {
        b.s.preMultRotate(n.rotationQuat());
    } else if (node.quaternionInterpolate() != 0) { // 0 when the property is absent
        b.flush();
        stack.push_back(new osgAnimation::StackedQuaternionElement("quaternion", n.rotationQuat()));
    } else {
        const osg::Vec3d rad = r * kDegToRad;
        const std::array<int, 3> axes = axisOrderOf(order);
        // Walks the axes last to first because every step is prepended. For order 0 this goes Z,
        // Y, X, so X ends nearest the point and turns first. Orders outside 0 to 5 take X, Y, Z
        // here.
        for (int k = 2; k >= 0; --k) {
            const int j = axes[static_cast<size_t>(k)];
            if (scene.hasChannelCurve(node, "Lcl Rotation", kChannelNames[j])) {
                b.flush();
                stack.push_back(new osgAnimation::StackedRotateAxisElement(
                    std::string("rotate") + kChannelNames[j], osg::Vec3(axisVector(j)), rad[j]));
            } else {
                // An unanimated axis stays in the static run between animated ones.
                b.s.preMultRotate(osg::Quat(rad[j], axisVector(j)));
            }
        }
    }

    // FBX applies the inverse of the post-rotation.
    if (rotationActive)
        b.s.preMultRotate(n.postRotationQuat().inverse());
    // Merges Rp^-1 with Soff and Sp, as in buildLocalMatrix.
    b.s.preMultTranslate(n.scalingOffset + n.scalingPivot - n.rotationPivot);

    // Scale.
    const osg::Vec3d& sc = n.scaling;
    if (scene.hasCurveNode(node, "Lcl Scaling")) {
        b.flush();
        stack.push_back(new osgAnimation::StackedScaleElement("scale", osg::Vec3(sc)));
    } else {
        b.s.preMultScale(sc);
    }

    b.s.preMultTranslate(-n.scalingPivot);
    // Pushes the trailing static run, for example the -scalingPivot translation.
    b.flush();
}

// skinLinked is held by reference, so the set must outlive the converter.
FbxSceneConverter::FbxSceneConverter(fbx::Scene& scene_, FbxMaterialConverter& materials,
                                     const std::set<const fbx::Model*>& skinLinked,
                                     const osgDB::Options* options, bool lightmap, bool tessellate)
    : scene(scene_), materialConverter(materials), skinLinkedNodes(skinLinked), localOptions(options),
      lightmapTextures(lightmap), tessellatePolygons(tessellate) {}

// Uses the same rules as convertNode: only children whose parent is the node, and nodes at depth
// kMaxDepth or more are skipped. An explicit stack keeps a deep file off the call stack, and
// try_emplace leaves a node reached twice with its first entry.
void FbxSceneConverter::prepareTransforms(const fbx::Model* root) {
    // The nodes convertNode visits: children whose parent is the node, to the depth it accepts.
    std::vector<std::pair<const fbx::Model*, int>> todo{{root, 0}};
    while (!todo.empty()) {
        const auto [node, depth] = todo.back();
        todo.pop_back();
        if (!node || depth >= kMaxDepth)
            continue;
        m_transforms.try_emplace(node, *node);
        for (const fbx::Model* child : node->children())
            if (child->parent() == node)
                todo.emplace_back(child, depth + 1);
    }
}

// References into an unordered_map survive later insertions, so a returned reference stays valid
// while other nodes are added.
const NodeTransform& FbxSceneConverter::transformOf(const fbx::Model* node) {
    auto found = m_transforms.find(node);
    if (found == m_transforms.end())
        found = m_transforms.try_emplace(node, *node).first;
    return found->second;
}

// A node is a bone if its attribute is Skeleton or it is listed in skinLinkedNodes.
bool FbxSceneConverter::isBoneNode(const fbx::Model* node) const {
    return node->attributeType() == fbx::AttributeType::Skeleton || skinLinkedNodes.count(node) != 0;
}

bool FbxSceneConverter::inNodeTree(const fbx::Model* node) const {
    // Bounded by the object count, so a parent cycle in a malformed file cannot loop forever.
    size_t steps = scene.objects().size() + 1;
    // A null node, or a chain that never meets a root within the bound, gives false.
    for (const fbx::Model* n = node; n && steps > 0; n = n->parent(), --steps)
        if (n->isRoot())
            return true;
    return false;
}

// Example: with bones B2 under B1 under a non-bone G in the tree, the first walk caches G, B1 and
// B2 all to G. A later walk from B2 stops at once.
const fbx::Model* FbxSceneConverter::skeletonAnchor(const fbx::Model* node) const {
    // Every bone passed on the way up has the anchor that the walk ends at, so they are all
    // remembered, and a later walk stops at the first bone it knows.
    std::vector<const fbx::Model*> walked;
    const fbx::Model* anchor = nullptr;
    bool known = false;
    size_t steps = scene.objects().size() + 1;
    while (node && steps > 0) {
        const auto found = m_anchors.find(node);
        if (found != m_anchors.end()) {
            anchor = found->second;
            known = true;
            break;
        }
        if (!isBoneNode(node))
            break;
        walked.push_back(node);
        node = node->parent();
        --steps;
    }
    // node is now the first non-bone, or null when the chain ran out. A null node or one outside
    // the node tree gives the scene root.
    if (!known) {
        anchor = node;
        if (!anchor || !inNodeTree(anchor))
            anchor = scene.rootNode();
        // The non-bone itself is cached too, mapping to its own answer. emplace never overwrites
        // an earlier entry.
        if (node)
            m_anchors.emplace(node, anchor);
    }
    for (const fbx::Model* bone : walked)
        m_anchors.emplace(bone, anchor);
    return anchor;
}

// One skeleton per anchor. It is only stored here; convertNode attaches it when the walk reaches
// the anchor, found through skeletonRoots.
osgAnimation::Skeleton* FbxSceneConverter::findOrCreateSkeleton(const fbx::Model* node) {
    node = skeletonAnchor(node);
    auto it = skeletonRoots.find(node);
    if (it != skeletonRoots.end())
        return it->second.get();
    osg::ref_ptr<osgAnimation::Skeleton> skeleton = new osgAnimation::Skeleton;
    skeleton->setDefaultUpdateCallback();
    skeletonRoots[node] = skeleton;
    return skeleton.get();
}

osg::ref_ptr<osg::Group> FbxSceneConverter::buildGroupNode(const fbx::Model* node,
                                                           const std::string& animName,
                                                           const osg::Matrixd& localMatrix,
                                                           const NodeTransform& transform, bool isBone) {
    // A bone takes its placement only from its update stack; localMatrix is not used for it. It is
    // recorded in boneNodes for the deformer step.
    if (isBone) {
        osg::ref_ptr<osgAnimation::Bone> bone = new osgAnimation::Bone;
        bone->setDataVariance(osg::Object::DYNAMIC);
        bone->setName(node->name());
        osg::ref_ptr<osgAnimation::UpdateBone> update = new osgAnimation::UpdateBone(animName);
        buildUpdateStack(update->getStackedTransforms(), transform, *node, scene);
        bone->setUpdateCallback(update.get());
        boneNodes.emplace(node, bone.get());
        return bone;
    }
    // No animation and an identity matrix need only a plain group.
    if (animName.empty() && localMatrix.isIdentity()) {
        osg::ref_ptr<osg::Group> group = new osg::Group;
        group->setName(node->name());
        return group;
    }
    osg::ref_ptr<osg::MatrixTransform> mt = new osg::MatrixTransform(localMatrix);
    mt->setName(node->name());
    // animName names the update callback, which is how the animation channels made for this node
    // find their target.
    if (!animName.empty()) {
        osg::ref_ptr<osgAnimation::UpdateMatrixTransform> update =
            new osgAnimation::UpdateMatrixTransform(animName);
        buildUpdateStack(update->getStackedTransforms(), transform, *node, scene);
        mt->setUpdateCallback(update.get());
    }
    return mt;
}

osgDB::ReaderWriter::ReadResult FbxSceneConverter::convertNode(const fbx::Model* node, bool& isBone,
                                                               int& lightCounter) {
    using RR = osgDB::ReaderWriter::ReadResult;
    // Connections can chain nodes arbitrarily deep; a hierarchy deeper than any real character is
    // refused before it can exhaust the stack.
    if (m_depth >= kMaxDepth)
        return RR("FBX node hierarchy is nested too deeply");
    // Decrements on every return path, including the error returns of nested calls.
    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    } guard(m_depth);
    const fbx::AttributeType type = node->attributeType();

    // Surfaces other than polygon meshes are not tessellated here; their nodes carry no content.
    if (type == fbx::AttributeType::Nurbs || type == fbx::AttributeType::Patch ||
        type == fbx::AttributeType::NurbsCurve || type == fbx::AttributeType::NurbsSurface)
        osg::notify(osg::WARN) << "Unable to triangulate FBX NURBS " << node->name() << std::endl;

    isBone = isBoneNode(node);

    // Kept in the node's material order, so a mesh's material index selects the entry at that
    // position.
    std::vector<MaterialStateContent> materialList;
    for (const fbx::Material* m : node->materials())
        materialList.push_back(materialConverter.convertMaterial(m));

    std::vector<osg::ref_ptr<osg::Node>> boneChildren, otherChildren;
    bool needSkeleton = false;
    for (const fbx::Model* child : node->children()) {
        if (child->parent() != node)
            continue;
        bool childIsBone = false;
        RR r = convertNode(child, childIsBone, lightCounter);
        // An error anywhere in the subtree aborts the whole conversion; a child that yields no
        // node is only skipped.
        if (r.status() == RR::ERROR_IN_READING_FILE)
            return r;
        osg::ref_ptr<osg::Node> n = r.getNode();
        if (!n)
            continue;
        if (childIsBone) {
            boneChildren.push_back(n);
            // A bone child under a non-bone makes this node the anchor of its chain, so the
            // skeleton goes here.
            if (!isBone)
                needSkeleton = true;
        } else {
            otherChildren.push_back(n);
        }
    }

    const std::string animName = convertNodeAnimation(*node, node->name());

    // Read once for the local matrix and the update stack of a bone or animated node.
    const NodeTransform& transform = transformOf(node);
    osg::Matrixd localMatrix;
    buildLocalMatrix(transform, localMatrix);
    bool localIdentity = localMatrix.isIdentity();

    osg::ref_ptr<osg::Group> group;
    if (type == fbx::AttributeType::Mesh) {
        // If readFbxMesh added bind matrices, the mesh was skinned. The skeleton places it, so the
        // node's own matrix is dropped.
        const size_t bindsBefore = bindMatrices.size();
        RR r = readFbxMesh(*node, materialList);
        if (r.status() == RR::ERROR_IN_READING_FILE)
            return r;
        placeSkinnedMeshes(*node);
        if (osg::ref_ptr<osg::Node> meshNode = r.getNode()) {
            if (bindMatrices.size() > bindsBefore) { // skinned: the skeleton places it
                localMatrix.makeIdentity();
                localIdentity = true;
            }
            // A mesh node with nothing else to carry is returned directly, without a wrapping
            // group.
            if (animName.empty() && boneChildren.empty() && otherChildren.empty() && localIdentity)
                return RR(meshNode.get());
            otherChildren.insert(otherChildren.begin(), meshNode);
        }
    } else if (type == fbx::AttributeType::Camera || type == fbx::AttributeType::Light) {
        RR r = type == fbx::AttributeType::Camera ? readFbxCamera(*node) : readFbxLight(*node, lightCounter);
        if (r.status() == RR::ERROR_IN_READING_FILE)
            return r;
        // A camera or light group becomes this node's group only if no transform is needed;
        // otherwise it goes in front of the children. A result that is not a group is dropped.
        if (osg::Group* content = dynamic_cast<osg::Group*>(r.getObject())) {
            if (!animName.empty() || !localIdentity)
                otherChildren.insert(otherChildren.begin(), content);
            else
                group = content;
        }
    }
    if (!group)
        group = buildGroupNode(node, animName, localMatrix, transform, isBone);
    osg::Group* holder = group.get();

    // A skeleton is attached where it is keyed, whether a bone child asked for it or a skinned
    // mesh elsewhere did.
    if (needSkeleton || skeletonRoots.count(node)) {
        osgAnimation::Skeleton* skeleton = findOrCreateSkeleton(node);
        skeleton->setDefaultUpdateCallback();
        group->addChild(skeleton);
        holder = skeleton;
    }
    // Bone children come first, then content such as the mesh, which was inserted at the front,
    // then the other children.
    for (auto& c : boneChildren)
        holder->addChild(c.get());
    for (auto& c : otherChildren)
        holder->addChild(c.get());
    return RR(group.get());
}
