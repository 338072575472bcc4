#include "ActorModelCallback.h"

#include "ActorModel.h"
#include "ActorModelTestAccess.h"
#include "DrivenActor.h"
#include "FootContactSolver.h"
#include "FootTrackRecorder.h"
#include "LiveUpdateClock.h"
#include "ModelConnection.h"
#include "MotionCoreLinks.h"
#include "TestCharacter.h"
#include "TestTakeRings.h"
#include "frameDataBuffer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <osg/MatrixTransform>
#include <osgUtil/UpdateVisitor>
#include <thread>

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

// Updates held up by a slow draw run late, one after another: each poses and records at the time it
// was due, so the take keeps its 10 ms steps whatever the wall clock did meanwhile.
TEST(ActorModelCallback, UpdatesRunLateRecordTheirScheduledTime) {
    DrivenActor d;
    TestTakeRings manager;
    const osg::Timer_t start = Access::clock(*d.actor).getStartTick();
    const double secondsPerTick = osg::Timer::instance()->getSecondsPerTick();
    const auto due = [&](int k) { return start + osg::Timer_t((1.0 + 0.01 * k) / secondsPerTick); };
    {
        LiveUpdateClock::Scope scheduled(due(0));
        d.frame();
    }
    std::shared_ptr<KeyFrameRingBuffer> ring = manager.createRing(d.actor.get());
    ring->push(KeyFrameData{});
    KeyFrameData row;
    ring->pop(row);
    d.actor->callbackObject()->recording = 1;
    for (int k = 1; k <= 4; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25)); // the wall clock runs on
        LiveUpdateClock::Scope scheduled(due(k));
        d.frame();
    }
    std::vector<double> hipsTimes;
    for (ring->pop(row); ring->lastPopOk; ring->pop(row))
        if (row.name == "Hips" && row.type == KeyFrameData::Position)
            hipsTimes.push_back(row.time);
    ASSERT_EQ(hipsTimes.size(), 4u);
    for (size_t i = 0; i < hipsTimes.size(); ++i)
        EXPECT_NEAR(hipsTimes[i], 0.01 * double(i + 1), 1e-6) << i;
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

// The update keeps its segment lists, their names and the take rows' names from frame to frame. An
// actor whose binding changes before every frame (so every frame starts from fresh lookups, fresh
// lists and names copied anew) is the reference: over a scripted sequence of node rotations and
// foot contacts, with new bone lengths, a second take and a new set-up mid-way, both give the same rotations,
// bone matrices, skeleton position, solver state and take rows. Times differ by the moments the two
// actors' frames run at and are left out; every sample lies where it does not depend on them.
TEST(ActorModelCallback, KeptListsGiveWhatFreshListsGiveEveryFrame) {
    DrivenActor kept, fresh;
    DrivenActor* both[2] = {&kept, &fresh};
    TestTakeRings manager;
    for (DrivenActor* d : both)
        d->frame();
    std::shared_ptr<KeyFrameRingBuffer> rings[2];
    auto startTake = [&]() {
        for (int i = 0; i < 2; ++i) {
            rings[i] = manager.createRing(both[i]->actor.get());
            rings[i]->nameId("a name of another producer"); // the take's names get other ids
            both[i]->actor->callbackObject()->recording = 1;
        }
    };
    startTake();
    for (int k = 1; k <= 14; ++k) {
        SCOPED_TRACE(k);
        if (k == 6)
            for (DrivenActor* d : both) {
                std::map<std::string, float> scale = {
                    {"LeftUpLeg", 1.25f}, {"Spine1", 0.8f}, {"RightLeg", 0.9f}};
                d->actor->applyBoneLengths(scale, 0.05f);
            }
        if (k == 10)
            startTake();
        if (k == 12) // a calibration starts: the solver sets up again from the rows
            for (DrivenActor* d : both)
                d->actor->solver()->requestSetUp();
        for (DrivenActor* d : both) {
            // Node rotations; the feet's nodes are left out: their track is scripted below.
            for (unsigned type = 1; type <= 17; ++type) {
                if (type == 14 || type == 17)
                    continue;
                const osg::Quat q(0.15 * k + 0.1 * type,
                                  osg::Vec3d(std::sin(0.7 * type + k), 1.0, std::cos(0.3 * type * k)));
                d->actor->pushNodeQuat(type, unsigned(k + 1), &q, 0, 1, {});
            }
            // Sampled after the newest keys: their values exactly.
            Access::advanceClock(*d->actor, 10.0);
            const double t = Access::clockSeconds(*d->actor);
            for (int foot : {14, 17}) {
                // Both samples of a step at one place: the sample between them is that place.
                const osg::Vec3f p(0.03f * float(k) * (foot == 14 ? 1.0f : -1.0f), 0.02f * float(k % 5),
                                   0.01f * float(k % 3) - 0.005f);
                const int contact = (k + foot) % 3 == 0 ? 1 : 0;
                d->actor->footTrackRecorder()->addSample(foot, contact, &p, t - 1.0);
                d->actor->footTrackRecorder()->addSample(foot, contact, &p, t + 5.0);
            }
        }
        fresh.actor->setConnection(fresh.connection); // a new binding generation
        for (DrivenActor* d : both)
            d->frame();

        const auto& a = *Access::currentRotations(*kept.actor);
        const auto& b = *Access::currentRotations(*fresh.actor);
        ASSERT_EQ(a.size(), b.size());
        for (const auto& [bone, q] : a) {
            SCOPED_TRACE(bone);
            ASSERT_EQ(q.asVec4(), b.at(bone).asVec4());
            osgAnimation::Bone* boneA = kept.actor->findBone(bone);
            osgAnimation::Bone* boneB = fresh.actor->findBone(bone);
            ASSERT_EQ(boneA == nullptr, boneB == nullptr);
            if (!boneA)
                continue; // a bone of the template the test character does not have
            ASSERT_EQ(boneA->getMatrixInSkeletonSpace(), boneB->getMatrixInSkeletonSpace());
        }
        ASSERT_EQ(kept.actor->rootTransform()->getMatrix(), fresh.actor->rootTransform()->getMatrix());

        const std::vector<SegmentState>& sa = kept.actor->solver()->segmentStates();
        const std::vector<SegmentState>& sb = fresh.actor->solver()->segmentStates();
        ASSERT_EQ(sa.size(), sb.size());
        for (size_t i = 0; i < sa.size(); ++i) {
            SCOPED_TRACE(sb[i].name);
            EXPECT_EQ(sa[i].name, sb[i].name);
            EXPECT_EQ(sa[i].name, SegmentRowNames[i]);
            EXPECT_EQ(sa[i].length, sb[i].length);
            EXPECT_EQ(sa[i].toeHeld, sb[i].toeHeld);
            const float va[] = {sa[i].rotation.w, sa[i].rotation.x, sa[i].rotation.y, sa[i].rotation.z,
                                sa[i].point.x,    sa[i].point.y,    sa[i].point.z,    sa[i].vector.x,
                                sa[i].measured.x, sa[i].measured.y, sa[i].measured.z};
            const float vb[] = {sb[i].rotation.w, sb[i].rotation.x, sb[i].rotation.y, sb[i].rotation.z,
                                sb[i].point.x,    sb[i].point.y,    sb[i].point.z,    sb[i].vector.x,
                                sb[i].measured.x, sb[i].measured.y, sb[i].measured.z};
            for (size_t v = 0; v < sizeof va / sizeof va[0]; ++v)
                EXPECT_EQ(va[v], vb[v]) << v;
        }

        std::vector<KeyFrameData> rowsA, rowsB;
        rings[0]->popBatch(rowsA, 1 << 20);
        rings[1]->popBatch(rowsB, 1 << 20);
        ASSERT_EQ(rowsA.size(), rowsB.size());
        ASSERT_GT(rowsA.size(), a.size());
        for (size_t i = 0; i < rowsA.size(); ++i) {
            SCOPED_TRACE(rowsB[i].name);
            ASSERT_EQ(rowsA[i].name, rowsB[i].name);
            ASSERT_EQ(rowsA[i].type, rowsB[i].type);
            // Named to the ring they are in: the rotation rows by their bones.
            if (rowsA[i].type == KeyFrameData::Rotation)
                ASSERT_EQ(a.count(rowsA[i].name), 1u);
            else
                ASSERT_FALSE(rowsA[i].name.empty());
            for (int v = 0; v < 4; ++v)
                ASSERT_EQ(rowsA[i].values[v], rowsB[i].values[v]) << v;
        }
    }
    // The scripted contacts reached the solver both ways.
    EXPECT_TRUE(kept.actor->solver()->segmentStates()[LeftToeRow].measured.x != 0.0f);
}
