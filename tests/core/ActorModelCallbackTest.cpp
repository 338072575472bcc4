#include "ActorModelCallback.h"

#include "ActorModel.h"
#include "ActorModelTestAccess.h"
#include "DrivenActor.h"
#include "ModelConnection.h"
#include "MotionCoreLinks.h"
#include "TestCharacter.h"
#include "TestTakeRings.h"
#include "frameDataBuffer.h"

#include <gtest/gtest.h>
#include <osg/MatrixTransform>
#include <osgUtil/UpdateVisitor>

using Access = ActorModelTestAccess;

namespace {

// A driven actor as the calibration leaves it, in a scene the test traverses as the viewer would.
struct DrivenActor {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    osg::ref_ptr<osg::MatrixTransform> model = TestCharacter::build({false});
    osg::ref_ptr<ActorModel> actor;
    QSharedPointer<ModelConnection> connection;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    osgUtil::UpdateVisitor update;

    DrivenActor() {
        scene->addChild(model.get());
        const auto driven =
            TestCharacter::driveActor(model.get(), 0, TestCharacter::installConnectionTemplate());
        actor = driven.actor;
        connection = driven.connection;
        update.setFrameStamp(stamp.get());
    }
    void frame() {
        stamp->setFrameNumber(stamp->getFrameNumber() + 1);
        scene->accept(update);
    }
    osg::Vec3d world(const char* bone) const {
        return actor->findBone(bone)->getMatrixInSkeletonSpace().getTrans() *
               actor->rootTransform()->getMatrix();
    }
    osg::Vec3d rest(const char* bone) const {
        return osg::Vec3d(TestCharacter::restPosition(bone)) * actor->rootTransform()->getMatrix();
    }
};

} // namespace

TEST(ActorModelCallback, SegmentTable) {
    DrivenActor d;
    ActorModelCallback* cb = d.actor->callbackObject();
    EXPECT_EQ(cb->boneToSegment("Spine"), "pelvis");
    EXPECT_EQ(cb->boneToSegment("LeftToeBase"), "lefttoe");
    EXPECT_EQ(cb->boneToSegment("LeftHandMiddle1"), "LeftHandMiddle1");
    EXPECT_EQ(cb->segmentToBone("rightforearm"), "RightForeArm");
    EXPECT_EQ(cb->segmentToBone("tail"), "noName");
}

// Expected skeleton-space matrix of a bone: the rest offsets of its chain turned by the rotations
// that the update handed to the bones (identity for bones it does not drive).
osg::Matrixd expectedInSkeleton(const std::map<std::string, osg::Quat>& rotations, const std::string& bone) {
    for (const auto& spec : TestCharacter::bones()) {
        if (spec.name != bone)
            continue;
        const auto it = rotations.find(bone);
        const osg::Quat q = it == rotations.end() ? osg::Quat() : it->second;
        const osg::Matrixd local = osg::Matrixd::rotate(q) * osg::Matrixd::translate(spec.offset);
        return spec.parent.empty() ? local : local * expectedInSkeleton(rotations, spec.parent);
    }
    return osg::Matrixd();
}

// The update hands the sampled and solved rotations to the bones and moves the skeleton: every
// bone's world position follows from the rest offsets, those rotations and the root translation.
TEST(ActorModelCallback, UpdateTraversalPosesTheSkeletonFromLiveKeyFrames) {
    DrivenActor d;
    d.frame(); // links the animation; the solver sets up
    d.frame();
    const auto& rotations = *Access::currentRotations(*d.actor);
    const osg::Vec3d rootAtRest = d.actor->rootTransform()->getMatrix().getTrans();
    const osg::Quat armAtRest = rotations.at("LeftArm");

    const osg::Quat turn(osg::PI_2, osg::Z_AXIS);
    d.actor->pushNodeQuat(5, 1, &turn, 0, 1, {}); // "LeftArm"
    Access::advanceClock(*d.actor, 1.0);          // sample after the new key frame
    d.frame();
    EXPECT_GT((rotations.at("LeftArm").asVec4() - armAtRest.asVec4()).length(), 0.1);
    for (const char* bone : {"Hips", "Spine3", "Head", "LeftArm", "LeftForeArm", "LeftHand", "RightHand",
                             "RightFoot", "LeftToeBase"}) {
        SCOPED_TRACE(bone);
        const osg::Vec3d expected =
            expectedInSkeleton(rotations, bone).getTrans() * d.actor->rootTransform()->getMatrix();
        EXPECT_NEAR((d.world(bone) - expected).length(), 0.0, 1e-5);
        EXPECT_TRUE(d.world(bone).valid());
    }
    // The root follows the solver's pelvis: it moved away from where the rest pose had it only by
    // what the turned arm changes, which is nothing for the pelvis.
    EXPECT_NEAR((d.actor->rootTransform()->getMatrix().getTrans() - rootAtRest).length(), 0.0, 1e-4);
}

// The test character rests with its arms out sideways: at the I pose (every node's rotation the
// identity) the solver's arm frames turn each arm bone down, and the rest turns change nothing.
TEST(ActorModelCallback, ArmsHeldOutAtRestHangAtTheIPose) {
    DrivenActor d;
    d.frame(); // the solver sets up
    d.frame();
    for (const char* side : {"Left", "Right"}) {
        for (const auto& [bone, child] : {std::pair<std::string, std::string>{"Arm", "ForeArm"},
                                          {"ForeArm", "Hand"},
                                          {"Hand", "HandMiddle1"}}) {
            SCOPED_TRACE(side + bone);
            const osg::Vec3d direction = d.world((side + child).c_str()) - d.world((side + bone).c_str());
            EXPECT_NEAR(direction.x(), 0.0, 1e-4);
            EXPECT_NEAR(direction.y(), 0.0, 1e-4);
            EXPECT_LT(direction.z(), 0.0);
        }
    }
}

TEST(ActorModelCallback, PausedOrUnboundActorsAreNotPosed) {
    DrivenActor d;
    d.frame();
    d.frame();
    const osg::Quat turn(osg::PI_2, osg::Z_AXIS);
    d.actor->pushNodeQuat(5, 1, &turn, 0, 1, {});
    Access::advanceClock(*d.actor, 1.0);
    const osg::Vec3d handBefore = d.world("LeftHand");
    d.actor->callbackObject()->paused = 1;
    d.frame();
    EXPECT_NEAR((d.world("LeftHand") - handBefore).length(), 0.0, 1e-9);

    // The connection gone: the update neither poses nor passes the traversal on.
    d.actor->callbackObject()->paused = 0;
    d.actor->setConnection(nullptr);
    d.connection.reset();
    d.frame();
    EXPECT_NEAR((d.world("LeftHand") - handBefore).length(), 0.0, 1e-9);
}

// The update resolves its lookups once per binding; whatever changes the binding reaches the next
// frame: a driving restart (new channels: a stale lookup would sample the freed ones), a
// recalibration (new bone frames) and new bone lengths (new segment rows). An actor that was
// bound before each change poses exactly as one bound after it.
TEST(ActorModelCallback, RebindingReachesTheNextFrame) {
    DrivenActor bound;
    bound.frame();
    bound.frame();
    const osg::Quat turn(osg::PI_2, osg::Z_AXIS);
    const osg::Quat tilt(0.4, osg::X_AXIS);
    auto drive = [&](DrivenActor& d, const osg::Quat& q, unsigned counter) {
        for (unsigned type : {5u, 9u, 16u}) // "LeftArm", a spine node, a leg
            d.actor->pushNodeQuat(type, counter, &q, 0, 1, {});
        Access::advanceClock(*d.actor, 1.0); // sample after the new key frames
        d.frame();
        d.frame();
    };

    bound.actor->startDriving(bound.connection.toWeakRef());
    const osg::Quat armAtRest = Access::currentRotations(*bound.actor)->at("LeftArm");
    drive(bound, turn, 1);
    EXPECT_GT((Access::currentRotations(*bound.actor)->at("LeftArm").asVec4() - armAtRest.asVec4()).length(),
              0.1)
        << "the restarted channels drive the bone";

    DrivenActor fresh; // bound only after the same changes
    drive(fresh, turn, 1);
    for (DrivenActor* d : {&bound, &fresh}) {
        d->actor->captureCalibrationRotations();
        std::map<std::string, float> scale = {{"LeftUpLeg", 1.25f}, {"Spine1", 0.8f}};
        d->actor->applyBoneLengths(scale, 0.05f);
    }
    drive(bound, tilt, 2);
    drive(fresh, tilt, 2);
    const auto& a = *Access::currentRotations(*bound.actor);
    const auto& b = *Access::currentRotations(*fresh.actor);
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [bone, q] : a) {
        SCOPED_TRACE(bone);
        EXPECT_NEAR((q.asVec4() - b.at(bone).asVec4()).length(), 0.0, 1e-6);
    }
    EXPECT_NEAR((bound.world("LeftToeBase") - bound.actor->rootTransform()->getMatrix().getTrans() -
                 (fresh.world("LeftToeBase") - fresh.actor->rootTransform()->getMatrix().getTrans()))
                    .length(),
                0.0, 1e-5);
}

// A recorded frame pushes the "Hips" row, each rotation row in name order followed by its node
// vector row when the bone has a sensor id, then the two foot rows; times count from the last
// unrecorded frame.
TEST(ActorModelCallback, RecordedFrameRowsInTheirOrder) {
    DrivenActor d;
    TestTakeRings manager;
    d.frame();
    d.frame();
    std::shared_ptr<KeyFrameRingBuffer> ring = manager.createRing(d.actor.get());
    ring->push(KeyFrameData{});
    KeyFrameData row;
    ring->pop(row); // the recording thread has started reading
    d.actor->callbackObject()->recording = 1;
    d.frame();
    std::vector<KeyFrameData> rows;
    for (ring->pop(row); ring->lastPopOk; ring->pop(row))
        rows.push_back(row);

    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows.front().name, "Hips");
    EXPECT_EQ(rows.front().type, KeyFrameData::Position);
    EXPECT_GE(rows.front().time, 0.0);
    EXPECT_LT(rows.front().time, 1.0);
    EXPECT_EQ(rows[rows.size() - 2].name, "LeftFoot");
    EXPECT_EQ(rows.back().name, "RightFoot");
    const osg::Vec3d leftFoot = d.world("LeftFoot");
    EXPECT_NEAR(rows[rows.size() - 2].values[0], leftFoot.x(), 1e-5);
    EXPECT_NEAR(rows[rows.size() - 2].values[2], leftFoot.z(), 1e-5);
    std::string previous;
    size_t rotations = 0;
    for (size_t i = 1; i + 2 < rows.size(); ++i) {
        if (rows[i].type == KeyFrameData::NodeVector) {
            EXPECT_EQ(rows[i].name, rows[i - 1].name);
            EXPECT_EQ(rows[i].values[0], 0.0); // the first node vector of a bone is zero
            continue;
        }
        EXPECT_EQ(rows[i].type, KeyFrameData::Rotation);
        EXPECT_LT(previous, rows[i].name);
        previous = rows[i].name;
        ++rotations;
    }
    EXPECT_EQ(rotations, Access::currentRotations(*d.actor)->size());
}

// Node-vector rows: bone id k carries the vector of node number k - 1 of the actor's own suit,
// even when another suit with a lower package number has a node of that number.
TEST(ActorModelCallback, NodeVectorRowsComeFromTheActorsOwnSuit) {
    DrivenActor d;
    d.connection->dataPackageNumber = 20;
    frameDataBuffer frames;
    auto node = [&](uint32_t package, uint32_t number, float x) {
        SensorFrame f{};
        f.id = NodeAddress::make(package, number);
        f.group2[0] = x;
        f.group2[1] = 0.5f;
        f.group2[2] = -1.0f;
        frames.onRecNewUsbData(f);
    };
    node(7, 0, 99.0f);  // another suit's pelvis node
    node(20, 1, 99.0f); // the actor's node 1 (bone id 2), not bone id 1
    node(20, 0, 1.0f);  // the actor's pelvis node: bone id 1, "Spine"
    TestTakeRings manager;
    MotionCoreLinks::instance().frameBuffer = &frames;
    d.frame();
    std::shared_ptr<KeyFrameRingBuffer> ring = manager.createRing(d.actor.get());
    ring->push(KeyFrameData{});
    KeyFrameData row;
    ring->pop(row);
    d.actor->callbackObject()->recording = 1;
    d.frame();
    d.frame();
    std::vector<KeyFrameData> spine;
    for (ring->pop(row); ring->lastPopOk; ring->pop(row))
        if (row.name == "Spine" && row.type == KeyFrameData::NodeVector)
            spine.push_back(row);
    MotionCoreLinks::instance().frameBuffer = nullptr;

    ASSERT_EQ(spine.size(), 2u);
    EXPECT_EQ(spine[0].values[0], 0.0) << "the first node vector of a bone is zero";
    EXPECT_EQ(spine[1].values[0], 1.0);
    EXPECT_EQ(spine[1].values[1], 0.5);
    EXPECT_EQ(spine[1].values[2], -1.0);
    EXPECT_EQ(spine[1].values[3], 0.0);
}

// The take rows keep their names from frame to frame and are named again when their order
// changes: a foot that leaves the binding takes its row with it, and the other foot's row follows.
TEST(ActorModelCallback, FrameRowsAreNamedAgainWhenTheirOrderChanges) {
    DrivenActor d;
    TestTakeRings manager;
    d.frame();
    std::shared_ptr<KeyFrameRingBuffer> ring = manager.createRing(d.actor.get());
    d.actor->callbackObject()->recording = 1;
    auto frameRows = [&]() {
        d.frame();
        std::vector<KeyFrameData> rows;
        ring->popBatch(rows, 1 << 20);
        return rows;
    };
    const std::vector<KeyFrameData> first = frameRows();
    const std::vector<KeyFrameData> second = frameRows();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].name, second[i].name);
        EXPECT_EQ(first[i].type, second[i].type);
    }
    ASSERT_EQ(second.back().name, "RightFoot");

    Access::boundBones(*d.actor).erase("LeftFoot");
    d.actor->captureCalibrationRotations(); // a new binding generation
    const std::vector<KeyFrameData> third = frameRows();
    ASSERT_EQ(third.size(), second.size() - 1);
    EXPECT_EQ(third.back().name, "RightFoot");
    EXPECT_EQ(third.back().type, KeyFrameData::Position);
    for (size_t i = 0; i + 2 < third.size(); ++i)
        EXPECT_EQ(third[i].name, second[i].name);
    for (const KeyFrameData& row : third)
        EXPECT_FALSE(row.name == "LeftFoot" && row.type == KeyFrameData::Position);
}
