#include "FbxSceneConverter.h"
#include "FbxScene.h"
#include "FbxTestTrees.h"
#include "NotifyCapture.h"

#include <gtest/gtest.h>
#include <osg/MatrixTransform>
#include <osgAnimation/StackedMatrixElement>
#include <osgAnimation/StackedRotateAxisElement>

using namespace fbxtest;

namespace {

struct Converted {
    std::unique_ptr<fbx::Scene> scene;
    std::unique_ptr<FbxMaterialConverter> materials;
    std::set<const fbx::Model*> skinLinked;
    std::unique_ptr<FbxSceneConverter> converter;
    osg::ref_ptr<osg::Node> root;
};

std::unique_ptr<Converted> prepare(TreeBuilder& t) {
    auto c = std::make_unique<Converted>();
    c->scene = std::make_unique<fbx::Scene>();
    fbx::Error err;
    EXPECT_TRUE(c->scene->build(std::move(t.doc), err));
    c->materials = std::make_unique<FbxMaterialConverter>("", nullptr, false);
    for (fbx::Model* m : c->scene->objectsOf<fbx::Model>())
        if (auto* g = dynamic_cast<fbx::Geometry*>(m->attribute()))
            for (auto* skin : g->skins())
                for (auto* cl : skin->clusters())
                    if (cl->link())
                        c->skinLinked.insert(cl->link());
    c->converter =
        std::make_unique<FbxSceneConverter>(*c->scene, *c->materials, c->skinLinked, nullptr, false, false);
    return c;
}

void convert(Converted& c) {
    bool isBone = false;
    int lights = 0;
    auto r = c.converter->convertNode(c.scene->rootNode(), isBone, lights);
    ASSERT_EQ(r.status(), osgDB::ReaderWriter::ReadResult::FILE_LOADED);
    c.root = r.getNode();
    ASSERT_TRUE(c.root.valid());
}

std::vector<std::string> stackNames(const osg::Node* n) {
    std::vector<std::string> out;
    auto* ub = dynamic_cast<const osgAnimation::UpdateMatrixTransform*>(n->getUpdateCallback());
    if (!ub)
        return out;
    for (const auto& e : ub->getStackedTransforms())
        out.push_back(e->getName());
    return out;
}

// The matrix of a stack at its elements' current values (what an update traversal computes).
osg::Matrixd stackMatrix(const osgAnimation::StackedTransform& stack) {
    osg::Matrix m;
    for (const auto& e : stack)
        e->applyToMatrix(m);
    return m;
}
osg::Matrixd stackMatrix(const osg::Node* n) {
    return stackMatrix(dynamic_cast<const osgAnimation::UpdateMatrixTransform*>(n->getUpdateCallback())
                           ->getStackedTransforms());
}

void expectMatrixNear(const osg::Matrixd& a, const osg::Matrixd& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a(i, j), b(i, j), 1e-9) << i << "," << j;
}

// Root -> Null "Rig" -> Hips (skeleton) -> Spine (skin-linked only); Root -> "Empty"; Root ->
// "Moved" (translated null).
TreeBuilder rigTree() {
    TreeBuilder t;
    t.model(1, "Rig", "Null");
    Node& hips = t.model(2, "Hips", "LimbNode");
    pVec3(hips, "Lcl Translation", 0, 90, 0, "Lcl Translation");
    t.object("NodeAttribute", 3, "Hips", "LimbNode");
    t.model(4, "Spine", "Null");
    t.model(5, "Empty", "Null");
    Node& moved = t.model(6, "Moved", "Null");
    pVec3(moved, "Lcl Translation", 1, 0, 0, "Lcl Translation");
    t.model(7, "Body", "Mesh");
    t.object("Geometry", 8, "Body", "Mesh");
    t.object("Deformer", 9, "Skin", "Skin");
    t.object("Deformer", 10, "Spine", "Cluster", "SubDeformer");
    t.oo(1, 0);
    t.oo(2, 1);
    t.oo(3, 2);
    t.oo(4, 2);
    t.oo(5, 0);
    t.oo(6, 0);
    t.oo(7, 0);
    t.oo(8, 7);
    t.oo(9, 8);
    t.oo(10, 9);
    t.oo(4, 10);
    return t;
}

} // namespace

TEST(FbxSceneConverter, BuildsBonesSkeletonsAndGroups) {
    TreeBuilder t = rigTree();
    auto c = prepare(t);
    convert(*c);

    osg::Group* root = c->root->asGroup();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getName(), "RootNode");
    ASSERT_EQ(root->getNumChildren(), 4u);
    osg::Group* rig = root->getChild(0)->asGroup();
    EXPECT_EQ(rig->getName(), "Rig");
    EXPECT_EQ(std::string(rig->className()), "Group");
    // The skeleton sits below the nearest non-bone ancestor of the chain.
    ASSERT_EQ(rig->getNumChildren(), 1u);
    auto* skeleton = dynamic_cast<osgAnimation::Skeleton*>(rig->getChild(0));
    ASSERT_NE(skeleton, nullptr);
    EXPECT_TRUE(skeleton->getName().empty());
    EXPECT_NE(skeleton->getUpdateCallback(), nullptr);
    auto* hips = dynamic_cast<osgAnimation::Bone*>(skeleton->getChild(0));
    ASSERT_NE(hips, nullptr);
    EXPECT_EQ(hips->getName(), "Hips");
    EXPECT_TRUE(hips->getMatrix().isIdentity());
    auto* spine = dynamic_cast<osgAnimation::Bone*>(hips->getChild(0));
    ASSERT_NE(spine, nullptr); // a node linked by a skin cluster is a bone
    EXPECT_EQ(spine->getName(), "Spine");

    // Bones without animation: an unnamed UpdateBone with at most one matrix element.
    auto* ub = dynamic_cast<osgAnimation::UpdateBone*>(hips->getUpdateCallback());
    ASSERT_NE(ub, nullptr);
    EXPECT_TRUE(ub->getName().empty());
    ASSERT_EQ(ub->getStackedTransforms().size(), 1u);
    EXPECT_EQ(stackMatrix(ub->getStackedTransforms()).getTrans(), osg::Vec3d(0, 90, 0));
    EXPECT_TRUE(stackNames(spine).empty());

    EXPECT_EQ(c->converter->boneNodes.size(), 2u);
    EXPECT_EQ(std::string(root->getChild(1)->className()), "Group");
    EXPECT_EQ(root->getChild(1)->getName(), "Empty");
    auto* moved = dynamic_cast<osg::MatrixTransform*>(root->getChild(2));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->getName(), "Moved");
    EXPECT_EQ(moved->getMatrix().getTrans(), osg::Vec3d(1, 0, 0));
}

TEST(FbxSceneConverter, UpdateStackFollowsAnimatedChannels) {
    TreeBuilder t;
    Node& b = t.model(1, "Arm", "LimbNode");
    pVec3(b, "Lcl Translation", 1, 2, 3, "Lcl Translation");
    pVec3(b, "Lcl Rotation", 10, 20, 30, "Lcl Rotation");
    pVec3(b, "PostRotation", 0, 0, 45, "Vector3D");
    pInt(b, "RotationActive", 1, "bool");
    pVec3(b, "Lcl Scaling", 2, 2, 2, "Lcl Scaling");
    t.oo(1, 0);
    t.object("AnimationStack", 100, "Take", "", "AnimStack");
    t.object("AnimationLayer", 101, "Base", "", "AnimLayer");
    t.oo(101, 100);
    t.curve(200, 201, 101, 1, "Lcl Rotation", "Y", {0, 1}, {0, 90});
    auto c = prepare(t);
    convert(*c);
    osg::Node* arm = c->root->asGroup()->getChild(0)->asGroup()->getChild(0);
    ASSERT_EQ(arm->getName(), "Arm");
    // Static Z folds into the first matrix (Z is visited first), then the animated Y, then the
    // static X, the post-rotation and the scale in one matrix.
    EXPECT_EQ(stackNames(arm), (std::vector<std::string>{"matrix", "rotateY", "matrix"}));

    // The stack at its rest values equals the node's local matrix.
    osg::Matrixd local;
    buildLocalMatrix(*dynamic_cast<fbx::Model*>(c->scene->object(1)), local);
    expectMatrixNear(stackMatrix(arm), local);
}

TEST(FbxSceneConverter, PostRotationIsAppliedInverted) {
    TreeBuilder t;
    Node& n = t.model(1, "N", "Null");
    pVec3(n, "PostRotation", 0, 0, 90);
    pVec3(n, "PreRotation", 90, 0, 0);
    pInt(n, "RotationActive", 1, "bool");
    Node& off = t.model(2, "Off", "Null");
    pVec3(off, "PostRotation", 0, 0, 90);
    pVec3(off, "PreRotation", 90, 0, 0);
    pInt(off, "RotationActive", 0, "bool");
    pInt(off, "RotationOrder", 5, "enum");
    t.oo(1, 0);
    t.oo(2, 0);
    auto c = prepare(t);
    osg::Matrixd m;
    buildLocalMatrix(*dynamic_cast<fbx::Model*>(c->scene->object(1)), m);
    // FBX: p' = Rpre * Rpost^-1 * p. The X axis turns by -90 about Z to -Y, then by 90 about X to -Z.
    osg::Vec3d x = osg::Vec3d(1, 0, 0) * m;
    EXPECT_NEAR(x.x(), 0, 1e-12);
    EXPECT_NEAR(x.y(), 0, 1e-12);
    EXPECT_NEAR(x.z(), -1, 1e-12);
    // Without RotationActive, pre-, post-rotation and order are ignored.
    buildLocalMatrix(*dynamic_cast<fbx::Model*>(c->scene->object(2)), m);
    EXPECT_TRUE(m.isIdentity());
}

TEST(FbxSceneConverter, EulerOrders) {
    const osg::Vec3d deg(90, 90, 0);
    // XYZ: X first then Y: (0, 1, 0) -> X turns it to (0, 0, 1) -> Y turns it to (1, 0, 0).
    osg::Vec3d v = eulerToQuat(deg, 0) * osg::Vec3d(0, 1, 0);
    EXPECT_NEAR(v.x(), 1, 1e-12);
    // YXZ: Y first: (0, 1, 0) unchanged by Y, then X: (0, 0, 1).
    v = eulerToQuat(deg, 3) * osg::Vec3d(0, 1, 0);
    EXPECT_NEAR(v.z(), 1, 1e-12);
    EXPECT_EQ(axisOrderOf(4), (std::array<int, 3>{2, 0, 1}));
    EXPECT_EQ(axisOrderOf(6), (std::array<int, 3>{0, 1, 2}));
    // Spheric: the shortest turn from X onto the raw values.
    v = eulerToQuat(osg::Vec3d(0, 5, 0), 6) * osg::Vec3d(1, 0, 0);
    EXPECT_NEAR(v.y(), 1, 1e-12);

    auto capture = NotifyCapture::install();
    EXPECT_EQ(eulerToQuat(deg, 7), osg::Quat());
    EXPECT_EQ(capture->count("Invalid FBX rotation mode."), 1);
    osg::setNotifyHandler(new osg::StandardNotifyHandler);
}

TEST(FbxSceneConverter, SkeletonOfADetachedChainIsAttachedAtTheRoot) {
    TreeBuilder t = rigTree();
    // A bone chain whose parent is not in the node tree.
    t.model(20, "Ghost", "Null");
    t.model(21, "LostBone", "LimbNode");
    t.oo(21, 20);
    auto c = prepare(t);
    auto* lost = dynamic_cast<fbx::Model*>(c->scene->object(21));
    osgAnimation::Skeleton* sk = c->converter->findOrCreateSkeleton(lost);
    ASSERT_NE(sk, nullptr);
    EXPECT_EQ(c->converter->skeletonRoots.count(c->scene->rootNode()), 1u);
    // A chain below "Rig" keeps its own skeleton.
    auto* hips = dynamic_cast<fbx::Model*>(c->scene->object(2));
    EXPECT_NE(c->converter->findOrCreateSkeleton(hips), sk);
    EXPECT_EQ(c->converter->findOrCreateSkeleton(hips),
              c->converter->findOrCreateSkeleton(dynamic_cast<fbx::Model*>(c->scene->object(4))));
    convert(*c);
    // The root attaches the skeleton it keys, though it has no bone child itself.
    osg::Group* root = c->root->asGroup();
    bool attached = false;
    for (unsigned i = 0; i < root->getNumChildren(); ++i)
        attached = attached || root->getChild(i) == sk;
    EXPECT_TRUE(attached);
}

TEST(FbxSceneConverter, RefusesHierarchiesDeeperThanAnyCharacter) {
    TreeBuilder t;
    for (int i = 1; i <= 1500; ++i) {
        t.model(i, "n" + std::to_string(i), "Null");
        t.oo(i, i - 1);
    }
    auto c = prepare(t);
    bool isBone = false;
    int lights = 0;
    auto r = c->converter->convertNode(c->scene->rootNode(), isBone, lights);
    EXPECT_EQ(r.status(), osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE);
}
