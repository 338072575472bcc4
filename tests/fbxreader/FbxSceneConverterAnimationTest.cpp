/*
 * Tests how the converter turns FBX animation curves into osgAnimation takes and channels. Each
 * test builds a small tree with TreeBuilder around the "Arm" model and the "Walk" stack that
 * AnimCase sets up, then adds curves to its layers. It converts the tree through ConverterHarness,
 * either one node at a time or whole, and inspects the channels in the converter's animation
 * manager. The tests cover layers merged into one take, vector keys merged across axes, stacks
 * without a name being skipped, step scale, quaternion rotation and cubic Bezier control points.
 */
#include "ConverterHarness.h"

#include <osgAnimation/Channel>

using namespace fbxtest;

namespace {

// Shared starting tree: model 1 "Arm" with a static Lcl Translation of (0, 0, 7), stack 100
// "Walk", and two layers 101 and 102 connected to that stack. Curves added by a test animate model
// 1 through these layers.
struct AnimCase {
    TreeBuilder t;
    AnimCase() {
        Node& n = t.model(1, "Arm", "Null");
        pVec3(n, "Lcl Translation", 0, 0, 7, "Lcl Translation");
        t.oo(1, 0);
        t.object("AnimationStack", 100, "Walk", "", "AnimStack");
        t.object("AnimationLayer", 101, "Base", "", "AnimLayer");
        t.object("AnimationLayer", 102, "Extra", "", "AnimLayer");
        t.oo(101, 100);
        t.oo(102, 100);
    }
};

// Returns null when no manager exists, which happens when conversion found no curves, and also
// when no take has the given name.
osgAnimation::Animation* animation(ConverterHarness& h, const std::string& name) {
    if (!h.converter->animationManager)
        return nullptr;
    for (const auto& a : h.converter->animationManager->getAnimationList())
        if (a->getName() == name)
            return a.get();
    return nullptr;
}

} // namespace

TEST(FbxSceneConverterAnimation, TakesLayersAndMergedVectorKeys) {
    AnimCase c;
    // X has keys at 0 and 1 and Y has one key at 0.5, so the merged channel has key times 0, 0.5
    // and 1. Z has no curve and keeps the node's static 7, and Y's single value 3 fills every key:
    // key 0 is (1, 3, 7).
    c.t.curve(200, 201, 101, 1, "Lcl Translation", "X", {0, 1}, {1, 2});
    c.t.curve(202, 201, 101, 1, "Lcl Translation", "Y", {0.5}, {3});
    // This rotation lives in the second layer of the same stack, so it lands in the "Walk" take
    // after the translation. Its 90 degrees become pi/2 radians in the check below.
    c.t.curve(210, 211, 102, 1, "Lcl Rotation", "Y", {0, 1}, {0, 90});
    c.t.object("AnimationStack", 110, "Run", "", "AnimStack");
    c.t.object("AnimationLayer", 111, "Base", "", "AnimLayer");
    c.t.oo(111, 110);
    c.t.curve(220, 221, 111, 1, "Lcl Rotation", "Z", {0}, {45});
    // This stack is skipped, so only "Walk" and "Run" reach the manager.
    c.t.object("AnimationStack", 120, "", "", "AnimStack"); // no name: skipped
    c.t.object("AnimationLayer", 121, "Base", "", "AnimLayer");
    c.t.oo(121, 120);
    c.t.curve(230, 231, 121, 1, "Lcl Rotation", "X", {0}, {45});
    ConverterHarness h(c.t);
    EXPECT_EQ(h.converter->convertNodeAnimation(*h.model(1), "Arm"), "Arm");
    ASSERT_TRUE(h.converter->animationManager.valid());
    EXPECT_EQ(h.converter->animationManager->getAnimationList().size(), 2u);

    osgAnimation::Animation* walk = animation(h, "Walk");
    ASSERT_NE(walk, nullptr);
    ASSERT_EQ(walk->getChannels().size(), 2u); // the first layer's translation, then the second's rotation
    auto* t = dynamic_cast<osgAnimation::Vec3LinearChannel*>(walk->getChannels()[0].get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getName(), "translate");
    EXPECT_EQ(t->getTargetName(), "Arm");
    const auto& keys = *t->getSamplerTyped()->getKeyframeContainerTyped();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].getValue(), osg::Vec3(1, 3, 7));
    EXPECT_EQ(keys[1].getValue(), osg::Vec3(2, 3, 7));
    EXPECT_DOUBLE_EQ(keys[1].getTime(), 0.5);
    EXPECT_EQ(keys[2].getValue(), osg::Vec3(2, 3, 7));
    auto* ry = dynamic_cast<osgAnimation::FloatLinearChannel*>(walk->getChannels()[1].get());
    ASSERT_NE(ry, nullptr);
    EXPECT_EQ(ry->getName(), "rotateY");
    EXPECT_NEAR(ry->getSamplerTyped()->getKeyframeContainerTyped()->back().getValue(), 1.5707964f, 1e-6);

    // A node without curves gets no channel and no name.
    c.t.model(2, "Still", "Null");
    TreeBuilder still;
    still.model(1, "Still", "Null");
    still.oo(1, 0);
    ConverterHarness h2(still);
    EXPECT_EQ(h2.converter->convertNodeAnimation(*h2.model(1), "Still"), "");
    EXPECT_FALSE(h2.converter->animationManager.valid());
}

TEST(FbxSceneConverterAnimation, ConstantScaleAndQuaternionRotation) {
    AnimCase c;
    Node& n = *c.t.findObject(1);
    pInt(n, "QuaternionInterpolate", 1, "enum");
    pInt(n, "RotationOrder", 4, "enum");
    c.t.curve(200, 201, 101, 1, "Lcl Scaling", "X", {0, 1}, {1, 2}, 2);
    c.t.curve(210, 211, 101, 1, "Lcl Rotation", "X", {0, 1}, {0, 90}, 8);
    ConverterHarness h(c.t);
    h.convert();
    osg::Node* arm = h.root->asGroup()->getChild(0);
    auto* update = dynamic_cast<osgAnimation::UpdateMatrixTransform*>(arm->getUpdateCallback());
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->getName(), "Arm");
    std::vector<std::string> names;
    for (const auto& e : update->getStackedTransforms())
        names.push_back(e->getName());
    // The animated rotation is held as a single quaternion element because QuaternionInterpolate
    // is set. It is stacked before scale and after "matrix".
    EXPECT_EQ(names, (std::vector<std::string>{"matrix", "quaternion", "scale"}));

    osgAnimation::Animation* walk = animation(h, "Walk");
    ASSERT_NE(walk, nullptr);
    ASSERT_EQ(walk->getChannels().size(), 2u);
    auto* q = dynamic_cast<osgAnimation::QuatSphericalLinearChannel*>(walk->getChannels()[0].get());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->getName(), "quaternion");
    const auto& qk = *q->getSamplerTyped()->getKeyframeContainerTyped();
    ASSERT_EQ(qk.size(), 2u);
    // The expected value comes from the same Euler helper with rotation order 4, so the two can
    // only differ by rounding. Each component is compared within 1e-5.
    const osg::Quat expected = eulerToQuat(osg::Vec3d(90, 0, 0), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(qk[1].getValue()[i], expected[i], 1e-5);
    auto* s = dynamic_cast<osgAnimation::Vec3StepChannel*>(walk->getChannels()[1].get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getName(), "scale");
    EXPECT_EQ(s->getSamplerTyped()->getKeyframeContainerTyped()->back().getValue(), osg::Vec3(2, 1, 1));
}

TEST(FbxSceneConverterAnimation, CubicTangentsAndControlPointShift) {
    AnimCase c;
    c.t.curve(200, 201, 101, 1, "Lcl Rotation", "Z", {0, 2}, {0, 90}, 8);
    // Right slope of key 0: 30 deg/s; left slope of key 1 (stored as key 0's next-left): 15 deg/s.
    c.t.findObject(200)->child("KeyAttrDataFloat")->properties[0] = Property::fromFloatArray({30, 15, 0, 0});
    // The X curve uses the same curve node 201 as Z, with one key of value 10 and a slope of 6.
    c.t.curve(210, 201, 101, 1, "Lcl Rotation", "X", {0}, {10}, 8);
    c.t.findObject(210)->child("KeyAttrDataFloat")->properties[0] = Property::fromFloatArray({6, 0, 0, 0});
    ConverterHarness h(c.t);
    osg::ref_ptr<osgAnimation::Channel> rot[3];
    // rot is indexed by axis: rot[0] holds X and rot[2] holds Z.
    h.converter->readRotationChannels(*h.model(1), *dynamic_cast<fbx::AnimLayer*>(h.scene->object(101)),
                                      "Arm", rot);
    auto* rz = dynamic_cast<osgAnimation::FloatCubicBezierChannel*>(rot[2].get());
    ASSERT_NE(rz, nullptr);
    const auto& k = *rz->getSamplerTyped()->getKeyframeContainerTyped();
    ASSERT_EQ(k.size(), 2u);
    // d converts degrees to radians, because the channel values are radians.
    const double d = 3.141592653589793 / 180.0;
    // Before the shift: key 0 out = (0 + 2*30/3), key 1 in = (90 - 2*15/3). After it, key 0 holds
    // the segment's inner points: in = its old out, out = key 1's old in.
    EXPECT_NEAR(k[0].getValue().getControlPointIn(), 20 * d, 1e-6);
    EXPECT_NEAR(k[0].getValue().getControlPointOut(), 80 * d, 1e-6);
    EXPECT_NEAR(k[1].getValue().getPosition(), 90 * d, 1e-6);
    // A one-key cubic curve swaps its in and out points.
    auto* rx = dynamic_cast<osgAnimation::FloatCubicBezierChannel*>(rot[0].get());
    ASSERT_NE(rx, nullptr);
    const auto& one = rx->getSamplerTyped()->getKeyframeContainerTyped()->front().getValue();
    EXPECT_NEAR(one.getControlPointIn(), (10 + 6.0 / 3) * d, 1e-6);
    EXPECT_NEAR(one.getControlPointOut(), (10 - 6.0 / 3) * d, 1e-6);
}
