// The skeleton visitor family, on the test character.
#include "BoneLengthVisitors.h"
#include "BoneVisitors.h"
#include "SkeletonFinders.h"
#include "TestCharacter.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <osg/Geode>
#include <osg/io_utils>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/StackedScaleElement>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateBone>

namespace {

// Returns the bone the finder settles on, or null if it settles on none.
osgAnimation::Bone* bone(osg::Node* root, const std::string& name) {
    boneFinderVisitor finder(name);
    root->accept(finder);
    return finder.bone;
}

// Requires the named bone to exist and to carry an UpdateBone as its update callback.
osgAnimation::StackedTransform& stack(osg::Node* root, const std::string& name) {
    return dynamic_cast<osgAnimation::UpdateBone*>(bone(root, name)->getUpdateCallback())
        ->getStackedTransforms();
}

// A character with its bones' matrices set up in skeleton space.
osg::ref_ptr<osg::MatrixTransform> initialised(std::map<std::string, osg::Vec3f>* positions = nullptr) {
    osg::ref_ptr<osg::MatrixTransform> root = TestCharacter::build();
    std::map<std::string, osg::Vec3f> local;
    // Without a caller's map, a local one takes the positions, so the visitor always has a map to
    // fill.
    InitMatrixInSkeletonSpaceVisitor init(positions ? positions : &local);
    root->accept(init);
    return root;
}

void expectVecNear(const osg::Vec3d& a, const osg::Vec3d& b) {
    // Compares by distance, so float rounding below 1e-5 in any component passes.
    EXPECT_LT((a - b).length(), 1e-5) << a << " vs " << b;
}

// Filled by collect while it is installed as the Qt message handler in the display test.
QStringList logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    logged << message;
}

} // namespace

TEST(SkeletonVisitors, FinderStopsAtANonBoneOfTheNameAndTakesTheLastMatch) {
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::MatrixTransform> label = new osg::MatrixTransform;
    label->setName("LeftArm");
    label->addChild(new osgAnimation::Bone("Hidden"));
    root->addChild(label.get());
    boneFinderVisitor notBone("LeftArm");
    root->accept(notBone);
    EXPECT_EQ(notBone.bone, nullptr);
    boneFinderVisitor below("Hidden");
    label->setName("Hidden");
    root->accept(below);
    // The name is changed after `below` was built; the visitor matches when the scene is visited.
    EXPECT_EQ(below.bone, nullptr); // the transform of that name stops the search

    osg::ref_ptr<osgAnimation::Bone> a = new osgAnimation::Bone("Twin");
    osg::ref_ptr<osgAnimation::Bone> b = new osgAnimation::Bone("Twin");
    root->addChild(a.get());
    root->addChild(b.get());
    boneFinderVisitor twin("Twin");
    root->accept(twin);
    // With two bones of one name, the later child in the traversal is the one kept.
    EXPECT_EQ(twin.bone, b.get());
    FinderNodeVister node("Twin");
    root->accept(node);
    EXPECT_EQ(node.node, b.get());

    // A hidden subtree is not visited.
    b->setNodeMask(0);
    boneFinderVisitor visible("Twin");
    root->accept(visible);
    EXPECT_EQ(visible.bone, a.get());
    FinderNodeVister none("NoSuchNode");
    root->accept(none);
    EXPECT_EQ(none.node, nullptr);
}

TEST(SkeletonVisitors, SkeletonSpaceMatricesPositionsAndRotations) {
    std::map<std::string, osg::Vec3f> positions;
    osg::ref_ptr<osg::MatrixTransform> root = initialised(&positions);
    // One position per bone of the character, keyed by name, each at its rest place.
    ASSERT_EQ(positions.size(), TestCharacter::bones().size());
    for (const auto& spec : TestCharacter::bones())
        expectVecNear(positions.at(spec.name), TestCharacter::restPosition(spec.name));
    expectVecNear(bone(root.get(), "LeftFoot")->getMatrixInSkeletonSpace().getTrans(),
                  TestCharacter::restPosition("LeftFoot"));

    std::map<std::string, osg::Vec3f> again;
    boneTransVisitor trans(&again);
    root->accept(trans);
    // boneTransVisitor reads back the same skeleton-space translations that the init visitor
    // wrote.
    EXPECT_EQ(again, positions);

    // A turned stacked element shows in the skeleton-space rotations of the bone and below it.
    auto* rotate =
        dynamic_cast<osgAnimation::StackedQuaternionElement*>(stack(root.get(), "LeftArm")[1].get());
    // Element [1] of LeftArm's stack is set to a quarter turn about Z. The init visitor runs again
    // so the skeleton matrices reflect the turn.
    rotate->setQuaternion(osg::Quat(osg::PI_2, osg::Z_AXIS));
    InitMatrixInSkeletonSpaceVisitor init(&positions);
    root->accept(init);
    std::map<std::string, osg::Quat> rotations;
    GetBoneQuatInSkeletonVisitor quats(&rotations);
    root->accept(quats);
    // A 90° turn about Z has z component sin(45°) ≈ 0.7071. LeftHand lies below LeftArm and
    // carries it; Head does not, so its w stays 1.
    EXPECT_NEAR(rotations.at("LeftHand").asVec4()[2], std::sin(osg::PI_4), 1e-6);
    EXPECT_NEAR(rotations.at("Head").w(), 1.0, 1e-9);
    // LeftArm's child offset of 0.28 along x, turned 90° about Z, lands at 0.28 along y from
    // LeftArm's rest position.
    expectVecNear(positions.at("LeftForeArm"),
                  TestCharacter::restPosition("LeftArm") + osg::Vec3(0.0f, 0.28f, 0.0f));
}

// Bones without an UpdateBone are passed over by every visitor that uses the stacked transform.
TEST(SkeletonVisitors, BoneWithoutUpdateBoneIsSkipped) {
    osg::ref_ptr<osg::MatrixTransform> root = TestCharacter::build();
    bone(root.get(), "LeftArm")->setUpdateCallback(nullptr);
    bone(root.get(), "Hips")->setUpdateCallback(nullptr);
    std::map<std::string, osg::Vec3f> positions;
    InitMatrixInSkeletonSpaceVisitor init(&positions);
    root->accept(init);
    // The bone keeps its local matrix, so its children still come out at rest.
    expectVecNear(positions.at("LeftHand"), TestCharacter::restPosition("LeftHand"));

    getBoneStackVisitor stackVisitor("LeftArm");
    root->accept(stackVisitor);
    // With no UpdateBone, found stays false and stackMatrix stays identity.
    EXPECT_FALSE(stackVisitor.found);
    EXPECT_TRUE(stackVisitor.stackMatrix.isIdentity());

    std::map<std::string, float> factors = {{"LeftArm", 2.0f}, {"LeftShoulder", 2.0f}};
    UpdateBoneLength lengths(&factors, 0.05f);
    root->accept(lengths);
    // LeftArm cannot take its scale, so its child does not take the inverse either.
    EXPECT_EQ(stack(root.get(), "LeftForeArm").size(), 2u);
    // LeftShoulder has a stack, so its factor adds a third element. LeftForeArm keeps the two that
    // an untouched bone shows in these tests.
    EXPECT_EQ(stack(root.get(), "LeftShoulder").size(), 3u);

    getBoneTranslateVisitor translate;
    root->accept(translate);
    // The translate visitor does not install a callback on a bone that has none.
    EXPECT_EQ(bone(root.get(), "Hips")->getUpdateCallback(), nullptr);
}

TEST(SkeletonVisitors, StackVisitorsAppendTheirElements) {
    osg::ref_ptr<osg::MatrixTransform> root = initialised();
    getBoneStackVisitor visitor("RightLeg");
    root->accept(visitor);
    ASSERT_TRUE(visitor.found);
    // stackMatrix holds the leg's local offset from its stacked elements, while boneMatrix holds
    // its skeleton-space place.
    expectVecNear(visitor.stackMatrix.getTrans(), osg::Vec3(0.0f, 0.0f, -0.45f));
    expectVecNear(visitor.boneMatrix.getTrans(), TestCharacter::restPosition("RightLeg"));
    auto& legStack = stack(root.get(), "RightLeg");
    ASSERT_EQ(legStack.size(), 3u);
    // The visitor appends an element named MCQuaternion, giving a stack of 3.
    EXPECT_EQ(legStack.back()->getName(), "MCQuaternion");
    // Preparing the bone again reuses its live element.
    getBoneStackVisitor again("RightLeg");
    root->accept(again);
    // The second visit finds MCQuaternion already present and appends nothing.
    EXPECT_EQ(legStack.size(), 3u);

    getBoneTranslateVisitor translate;
    root->accept(translate);
    auto& hips = stack(root.get(), "Hips");
    ASSERT_EQ(hips.size(), 3u);
    EXPECT_EQ(hips.back()->getName(), "MCTranslate");
    // Hips gets an MCTranslate element, which starts with no movement.
    EXPECT_TRUE(hips.back()->isIdentity());
}

TEST(SkeletonVisitors, BoneLengthScaleFactors) {
    osg::ref_ptr<osg::MatrixTransform> root = TestCharacter::build();
    // Three cases: a factor above 1, a factor below 1, and a negative factor.
    std::map<std::string, float> factors = {{"LeftForeArm", 2.0f}, {"RightHand", 0.5f}, {"Spine", -1.0f}};
    UpdateBoneLength visitor(&factors, 0.05f);
    root->accept(visitor);
    auto scaleOf = [&](const std::string& name) {
        auto* element =
            dynamic_cast<osgAnimation::StackedScaleElement*>(stack(root.get(), name).back().get());
        return element ? element->getScale() : osg::Vec3();
    };
    EXPECT_EQ(scaleOf("LeftForeArm"), osg::Vec3(2, 2, 2));
    // LeftHand gets 0.5, the inverse of its parent LeftForeArm's factor 2, so the doubling does
    // not carry down to it.
    EXPECT_EQ(scaleOf("LeftHand"), osg::Vec3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(scaleOf("RightHand"), osg::Vec3(0.5f, 0.5f, 0.5f));
    // The fingers below RightHand get no extra element, so they take the hand's 0.5 through the
    // hierarchy.
    EXPECT_EQ(stack(root.get(), "RightHandMiddle1").size(), 2u); // fingers scale with the hand
    // The negative factor adds nothing to Spine.
    EXPECT_EQ(stack(root.get(), "Spine").size(), 2u);
    auto* raise =
        dynamic_cast<osgAnimation::StackedTranslateElement*>(stack(root.get(), "Hips").back().get());
    ASSERT_NE(raise, nullptr);
    // The 0.05 passed to the visitor becomes a raise of Hips along z.
    EXPECT_EQ(raise->getTranslate(), osg::Vec3(0, 0, 0.05f));
    // Every bone read gets a factor entry.
    EXPECT_EQ(factors.size(), TestCharacter::bones().size());
    // A bone with no factor gets an entry of 0.
    EXPECT_EQ(factors.at("Head"), 0.0f);
}

TEST(SkeletonVisitors, BoneLengthTable) {
    osg::ref_ptr<osg::MatrixTransform> root = initialised();
    std::map<QString, std::vector<float>> table;
    getBoneLength visitor(&table);
    root->accept(visitor);
    // Each entry holds the x, y, z offset to the child, then its length; for example, (0.1, 0,
    // -0.22) has length √0.0584 ≈ 0.2417.
    auto expectEntry = [&](const char* key, osg::Vec3 d) {
        SCOPED_TRACE(key);
        ASSERT_EQ(table.count(key), 1u);
        const auto& v = table.at(key);
        ASSERT_EQ(v.size(), 4u);
        expectVecNear(osg::Vec3(v[0], v[1], v[2]), d);
        EXPECT_NEAR(v[3], d.length(), 1e-6);
    };
    expectEntry("LeftArm", {0.28f, 0, 0});
    expectEntry("Spine1Spine2", {0, 0, 0.1f});
    expectEntry("Spine1LeftUpLeg", {0.1f, 0, -0.22f});
    expectEntry("NeckHead", {0, 0, 0.1f});
    expectEntry("NeckRightShoulder", {-0.03f, 0, -0.02f});
    expectEntry("LeftHandLeftHandMiddle1", {0.08f, 0, 0});
    // Hips has no parent bone, so its entry is its own rest position.
    expectEntry("Hips", TestCharacter::restPosition("Hips"));
    expectEntry("LeftToeBase", {0, 0.06f, 0});
    // Spine1, whose key appears only together with its children's names, and the leaf
    // LeftToeBaseNub have no entry of their own.
    EXPECT_EQ(table.count("Spine1"), 0u);
    EXPECT_EQ(table.count("LeftToeBaseNub"), 0u);
}

TEST(SkeletonVisitors, BoneDrawablesAndTheirDisplay) {
    osg::ref_ptr<osg::MatrixTransform> root = initialised();
    // "Head" without child bones, "LeftToeBaseNub" without any child.
    osgAnimation::Bone* head = bone(root.get(), "Head");
    head->removeChild(bone(root.get(), "HeadNub"));
    head->addChild(new osg::MatrixTransform); // a label, say
    osgAnimation::Bone* hips = bone(root.get(), "Hips");
    osg::Node* skeleton = root->getChild(0);
    const unsigned int hipsBefore = hips->getNumChildren();
    const unsigned int skeletonBefore = skeleton->asGroup()->getNumChildren();

    logged.clear();
    // Messages are caught only while the visitor runs, and the previous handler is restored right
    // after.
    auto previous = qInstallMessageHandler(collect);
    drawBoneVisitor draw;
    root->accept(draw);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(logged.contains("Find Skeleton"));

    // The skeleton gains one node while Hips keeps its children, so the added drawing goes under
    // the skeleton.
    EXPECT_EQ(skeleton->asGroup()->getNumChildren(), skeletonBefore + 1);
    EXPECT_EQ(hips->getNumChildren(), hipsBefore);
    osgAnimation::Bone* nub = bone(root.get(), "LeftToeBaseNub");
    ASSERT_EQ(nub->getNumChildren(), 1u); // one tripod, no geode
    EXPECT_NE(nub->getChild(0)->getName(), "boneGeode");
    // Head: tripod and default bone shape, then the geode (sphere only) and a second tripod.
    ASSERT_EQ(head->getNumChildren(), 5u);
    auto* headGeode = dynamic_cast<osg::Geode*>(head->getChild(3));
    ASSERT_NE(headGeode, nullptr);
    EXPECT_EQ(headGeode->getName(), "boneGeode");
    EXPECT_EQ(headGeode->getNumDrawables(), 1u);
    // LeftHand: the geode holds the sphere and one shape per child bone.
    osgAnimation::Bone* hand = bone(root.get(), "LeftHand");
    ASSERT_EQ(hand->getNumChildren(), 3u);
    // One sphere plus a shape for LeftHand's single child bone makes two drawables.
    EXPECT_EQ(hand->getChild(1)->asGeode()->getNumDrawables(), 2u);

    // 256 has a low byte of 0, so this hides the drawings.
    showBoneVisitor hide(256); // only the low byte counts
    root->accept(hide);
    EXPECT_EQ(hand->getChild(1)->getNodeMask(), 0u);
    EXPECT_EQ(head->getChild(2)->getNodeMask(), 0u);
    EXPECT_NE(bone(root.get(), "LeftHandMiddle1"), nullptr); // bones stay shown
    showBoneVisitor show(1);
    root->accept(show);
    // Showing sets the full mask on the geode again.
    EXPECT_EQ(hand->getChild(1)->getNodeMask(), 0xFFFFFFFFu);
}

TEST(SkeletonVisitors, AnimationManagerFinders) {
    osg::ref_ptr<osg::MatrixTransform> root = TestCharacter::build();
    AnimationManagerFinder nothing;
    root->accept(nothing);
    // With no manager in the scene, the result stays empty.
    EXPECT_FALSE(nothing.result.valid());

    osg::ref_ptr<osgAnimation::BasicAnimationManager> manager = new osgAnimation::BasicAnimationManager;
    osg::ref_ptr<osgAnimation::Animation> take = new osgAnimation::Animation;
    manager->registerAnimation(take.get());
    root->getChild(0)->setUpdateCallback(manager.get());
    AnimationManagerFinder copy;
    root->accept(copy);
    ASSERT_TRUE(copy.result.valid());
    // AnimationManagerFinder hands back a copy carrying the same animations, while AnimationFinder
    // below returns the manager itself.
    EXPECT_NE(copy.result.get(), manager.get());
    ASSERT_EQ(copy.result->getAnimationList().size(), 1u);
    AnimationFinder same;
    root->accept(same);
    EXPECT_EQ(same.result.get(), manager.get());
}
