// The live actors' update with its parallel step against the same actors updated inline: two
// worlds of five driven, recorded, forwarding actors (different bindings and foot contacts, one
// paused as a replayed actor is, one following the camera), driven by the same script, one with the
// step on the group that holds them, one without. Over frames with an actor added, one rebound, one
// given new bone lengths and one removed, every output must be the same bits: rotations, bone
// matrices, the skeleton's place, the skinned vertices, the pose datagrams in their order, the take
// rows, the camera follow and the solver's condition lines in their order. Times are the moments
// each world's frames run at and are left out (every sample lies where it does not depend on them);
// rows of one frame share one time. Condition lines and datagrams are marked on standard output
// in their order.
#include "LiveActorsUpdate.h"

#include "ActorModel.h"
#include "ActorModelCallback.h"
#include "ActorModelTestAccess.h"
#include "DrivenActor.h"
#include "FootTrackRecorder.h"
#include "ModelConnection.h"
#include "MotionCoreLinks.h"
#include "TestCharacter.h"
#include "TestTakeRings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <osg/Geode>
#include <osgAnimation/RigGeometry>
#include <osgUtil/UpdateVisitor>
#include <string>
#include <vector>

using Access = ActorModelTestAccess;

namespace {

// Datagrams and camera moves of the world whose frame runs, in their order.
struct Outputs : PoseDatagramSink, ActorSceneOutputs {
    std::vector<std::string>* datagrams = nullptr;
    std::vector<osg::Vec3d>* follows = nullptr;

    bool forwardingOn() const override { return true; }
    int sendToDestinations(const char* data, qint64 size) override {
        datagrams->emplace_back(data, size_t(size));
        // Marked on standard output too: each actor's condition line must come before its datagram.
        std::fputs("datagram\n", stdout);
        return 1;
    }
    osg::ref_ptr<osg::Group> gravityGroup() const override { return nullptr; }
    osg::ref_ptr<osg::Group> footTrackGroup() const override { return nullptr; }
    bool movementMarksShown() const override { return false; }
    void addMovementMark(const osg::Matrixd&) override {}
    void followActor(const osg::Vec3d& offset) override { follows->push_back(offset); }
    void removeActorDecorations(osgAnimation::Skeleton*, osg::Node*) override {}
};

// The datagrams' and scene's links for one test, cleared when it ends however it ends.
struct LinkedOutputs : Outputs {
    LinkedOutputs() {
        MotionCoreLinks::instance().poseSink = this;
        MotionCoreLinks::instance().scene = this;
    }
    ~LinkedOutputs() override {
        MotionCoreLinks::instance().poseSink = nullptr;
        MotionCoreLinks::instance().scene = nullptr;
    }
};

// A datagram's time (bytes 12 to 19), and the datagram without it.
double datagramTime(const std::string& datagram) {
    double t = 0.0;
    if (datagram.size() >= 20)
        std::memcpy(&t, datagram.data() + 12, sizeof t);
    return t;
}
std::string withoutTime(std::string datagram) {
    if (datagram.size() >= 20)
        datagram.replace(12, 8, 8, '\0');
    return datagram;
}
uint32_t datagramPackage(const std::string& datagram) {
    uint32_t package = 0;
    if (datagram.size() >= 8)
        std::memcpy(&package, datagram.data() + 4, sizeof package);
    return package;
}

struct Member {
    osg::ref_ptr<osg::MatrixTransform> root;
    TestCharacter::DrivenActor driven;
    std::shared_ptr<KeyFrameRingBuffer> ring;
};

struct World {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    osg::ref_ptr<osg::Group> actors = new osg::Group;
    // A second parent of every actor, as the view's model group is: never traversed, but the
    // actors' bound invalidations may walk up into it.
    osg::ref_ptr<osg::Group> alsoHolding = new osg::Group;
    osg::ref_ptr<LiveActorsUpdate> step;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    osgUtil::UpdateVisitor update;
    std::vector<Member> cast;
    std::vector<std::string> datagrams;
    std::vector<osg::Vec3d> follows;
    std::string lines;

    explicit World(bool parallel, size_t fewestDue = 2, double budgetUs = 0.0) {
        scene->addChild(actors.get());
        scene->addChild(alsoHolding.get());
        alsoHolding->setNodeMask(0);
        if (parallel) {
            step = new LiveActorsUpdate(3, fewestDue, budgetUs);
            actors->setUpdateCallback(step.get());
        }
        update.setFrameStamp(stamp.get());
    }
    void add(uint32_t package, const std::string& templatePath, TestTakeRings& rings) {
        Member slot;
        slot.root = TestCharacter::build();
        actors->addChild(slot.root.get());
        alsoHolding->addChild(slot.root.get());
        slot.driven = TestCharacter::driveActor(slot.root.get(), package, templatePath);
        slot.ring = rings.createRing(slot.driven.actor.get());
        slot.driven.actor->callbackObject()->recording = 1;
        cast.push_back(slot);
    }
    ActorModel& actor(size_t i) { return *cast[i].driven.actor; }
    void frame(Outputs& outputs) {
        outputs.datagrams = &datagrams;
        outputs.follows = &follows;
        stamp->setFrameNumber(stamp->getFrameNumber() + 1);
        testing::internal::CaptureStdout();
        scene->accept(update);
        lines += testing::internal::GetCapturedStdout();
    }
};

// The skinned vertices of an actor's meshes.
class RigVertices : public osg::NodeVisitor {
public:
    RigVertices() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode& geode) override {
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
            if (auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(geode.getDrawable(i)))
                if (const osg::Array* v = rig->getVertexArray())
                    bytes.append(static_cast<const char*>(v->getDataPointer()), v->getTotalDataSize());
        traverse(geode);
    }
    void apply(osg::Geometry& geometry) override {
        if (auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(&geometry))
            if (const osg::Array* v = rig->getVertexArray())
                bytes.append(static_cast<const char*>(v->getDataPointer()), v->getTotalDataSize());
    }
    std::string bytes;
};

std::string bits(const osg::Matrixd& m) {
    return std::string(reinterpret_cast<const char*>(m.ptr()), sizeof(double) * 16);
}

// Node rotations and foot samples of frame k for the actor in slot i.
void script(ActorModel& actor, int k, size_t i) {
    for (unsigned type = 1; type <= 17; ++type) {
        if (type == 14 || type == 17)
            continue;
        const osg::Quat q(0.15 * k + 0.1 * type + 0.9 * double(i),
                          osg::Vec3d(std::sin(0.7 * type + k + double(i)), 1.0, std::cos(0.3 * type * k)));
        actor.pushNodeQuat(type, unsigned(k + 1), &q, 0, 1, {});
    }
    // Sampled after the newest keys: their values exactly.
    Access::advanceClock(actor, 10.0);
    const double t = Access::clockSeconds(actor);
    for (int foot : {14, 17}) {
        const osg::Vec3f p(0.03f * float(k + int(i)) * (foot == 14 ? 1.0f : -1.0f), 0.02f * float(k % 5),
                           0.01f * float((k + int(i)) % 3) - 0.005f);
        const int contact = (k + foot + int(i)) % 3 == 0 ? 1 : 0;
        actor.footTrackRecorder()->addSample(foot, contact, &p, t - 1.0);
        actor.footTrackRecorder()->addSample(foot, contact, &p, t + 5.0);
    }
}

} // namespace

// Without a budget the step wakes a pool thread per actor due (up to three); with one the actors
// fit in, the GUI thread poses them all itself, ahead of their outputs all the same.
TEST(LiveActorsUpdate, ParallelStepGivesWhatTheInlineUpdateGives) {
    for (const double budgetUs : {0.0, 1e12}) {
        SCOPED_TRACE(budgetUs);
        const std::string templatePath = TestCharacter::installConnectionTemplate();
        TestTakeRings rings;
        LinkedOutputs outputs;

        World parallel(true, 2, budgetUs), inline_(false);
        World* worlds[2] = {&parallel, &inline_};
        for (World* w : worlds) {
            for (uint32_t package = 1; package <= 5; ++package)
                w->add(package, templatePath, rings);
            // Another binding: the left foot's node drives nothing.
            Access::boundBones(w->actor(2)).erase("LeftFoot");
            w->actor(2).captureCalibrationRotations();
            // Paused, as a replayed actor or one being calibrated.
            w->actor(4).callbackObject()->paused = 1;
            w->actor(0).callbackObject()->setFollow(true);
        }

        size_t posedAhead = 0;
        for (int k = 1; k <= 12; ++k) {
            SCOPED_TRACE(k);
            for (World* w : worlds) {
                if (k == 4) // an actor added between frames
                    w->add(6, templatePath, rings);
                if (k == 6) { // one rebound (new channels), one with new bone lengths
                    w->actor(1).startDriving(w->cast[1].driven.connection.toWeakRef());
                    std::map<std::string, float> scale = {{"LeftUpLeg", 1.25f}, {"Spine1", 0.8f}};
                    w->actor(3).applyBoneLengths(scale, 0.05f);
                }
                if (k == 8) { // one removed
                    w->actor(3).removeFromScene();
                    w->cast.erase(w->cast.begin() + 3);
                }
                for (size_t i = 0; i < w->cast.size(); ++i)
                    script(w->actor(i), k, i);
            }
            for (World* w : worlds) {
                w->datagrams.clear();
                w->follows.clear();
                w->frame(outputs);
            }
            if (k > 1)
                posedAhead += parallel.step->lastPosedAhead();
            if (parallel.step->lastPosedAhead() > 0)
                EXPECT_EQ(parallel.step->lastWorkersWoken(),
                          budgetUs > 0.0 ? 0u
                                         : unsigned(std::min<size_t>(3, parallel.step->lastPosedAhead())));
            EXPECT_EQ(inline_.step, nullptr);

            // The datagrams in their order, the same but for their times.
            ASSERT_EQ(parallel.datagrams.size(), inline_.datagrams.size());
            ASSERT_FALSE(parallel.datagrams.empty());
            for (size_t d = 0; d < parallel.datagrams.size(); ++d)
                ASSERT_EQ(withoutTime(parallel.datagrams[d]), withoutTime(inline_.datagrams[d])) << d;
            ASSERT_EQ(parallel.follows.size(), inline_.follows.size());
            for (size_t f = 0; f < parallel.follows.size(); ++f)
                EXPECT_EQ(parallel.follows[f], inline_.follows[f]);
            ASSERT_EQ(parallel.cast.size(), inline_.cast.size());
            for (size_t i = 0; i < parallel.cast.size(); ++i) {
                SCOPED_TRACE(i);
                ActorModel& a = parallel.actor(i);
                ActorModel& b = inline_.actor(i);
                const auto& ra = *Access::currentRotations(a);
                const auto& rb = *Access::currentRotations(b);
                ASSERT_EQ(ra.size(), rb.size());
                for (const auto& [bone, q] : ra)
                    ASSERT_EQ(q.asVec4(), rb.at(bone).asVec4()) << bone;
                for (const TestCharacter::BoneDesc& desc : TestCharacter::bones()) {
                    osgAnimation::Bone* boneA = a.findBone(desc.name);
                    osgAnimation::Bone* boneB = b.findBone(desc.name);
                    ASSERT_TRUE(boneA && boneB);
                    ASSERT_EQ(bits(boneA->getMatrixInSkeletonSpace()),
                              bits(boneB->getMatrixInSkeletonSpace()))
                        << desc.name;
                    ASSERT_EQ(bits(boneA->getMatrix()), bits(boneB->getMatrix())) << desc.name;
                }
                ASSERT_EQ(bits(a.rootTransform()->getMatrix()), bits(b.rootTransform()->getMatrix()));
                RigVertices va, vb;
                parallel.cast[i].root->accept(va);
                inline_.cast[i].root->accept(vb);
                ASSERT_FALSE(va.bytes.empty());
                ASSERT_EQ(va.bytes, vb.bytes);

                std::vector<KeyFrameData> rowsA, rowsB;
                parallel.cast[i].ring->popBatch(rowsA, 1 << 20);
                inline_.cast[i].ring->popBatch(rowsB, 1 << 20);
                ASSERT_EQ(rowsA.size(), rowsB.size());
                // Recorded from the first frame on, the rows' times are the actor's times of the frame,
                // which its datagram carries too.
                for (World* w : worlds) {
                    const std::vector<KeyFrameData>& rows = w == &parallel ? rowsA : rowsB;
                    for (const std::string& datagram : w->datagrams)
                        if (datagramPackage(datagram) == w->cast[i].driven.connection->dataPackageNumber)
                            ASSERT_EQ(datagramTime(datagram), rows.empty() ? -1.0 : rows[0].time);
                }
                for (size_t r = 0; r < rowsA.size(); ++r) {
                    ASSERT_EQ(rowsA[r].name, rowsB[r].name);
                    ASSERT_EQ(rowsA[r].type, rowsB[r].type);
                    ASSERT_EQ(rowsA[r].time, rowsA[0].time);
                    ASSERT_EQ(rowsB[r].time, rowsB[0].time);
                    ASSERT_EQ(std::memcmp(rowsA[r].values, rowsB[r].values, sizeof rowsA[r].values), 0)
                        << rowsA[r].name;
                }
            }
        }
        EXPECT_EQ(parallel.lines, inline_.lines);
        EXPECT_NE(inline_.lines.find("Condition : "), std::string::npos)
            << "the script makes the solver speak";
        // Every live actor posed ahead but in its first frame and in the frame after its driving
        // restarted (its manager links the new animation in the traversal): actors 0 to 2 in frames 2
        // to 12 less one, actor 3 in frames 2 to 7, the one added in frames 5 to 12.
        EXPECT_EQ(posedAhead, size_t(3 * 11 - 1 + 6 + 8));
        EXPECT_FALSE(parallel.follows.empty());
        ASSERT_NE(parallel.step->pool(), nullptr);
        EXPECT_EQ(parallel.step->pool()->workers(), budgetUs > 0.0 ? 0u : 3u);
    }
}

// One actor, or actors that cannot pose ahead, leave the traversal to itself.
TEST(LiveActorsUpdate, NothingAheadWithoutTwoLiveActors) {
    const std::string templatePath = TestCharacter::installConnectionTemplate();
    TestTakeRings rings;
    World w(true);
    LinkedOutputs outputs;
    w.add(1, templatePath, rings);
    for (int k = 0; k < 3; ++k)
        w.frame(outputs);
    EXPECT_EQ(w.step->lastPosedAhead(), 0u);
    w.add(2, templatePath, rings);
    w.actor(1).callbackObject()->paused = 1;
    for (int k = 0; k < 3; ++k)
        w.frame(outputs);
    EXPECT_EQ(w.step->lastPosedAhead(), 0u);
    w.actor(1).callbackObject()->paused = 0;
    w.frame(outputs); // its first frame driven runs inline
    EXPECT_EQ(w.step->lastPosedAhead(), 0u);
    w.frame(outputs);
    EXPECT_EQ(w.step->lastPosedAhead(), 2u);
    // A binding gone: that actor is left to the traversal, which neither poses nor passes it on.
    w.actor(0).setConnection(nullptr);
    w.cast[0].driven.connection.reset();
    w.frame(outputs);
    EXPECT_EQ(w.step->lastPosedAhead(), 0u);
}

// The program's step waits for enough actors to pay for the threads' wake-ups.
TEST(LiveActorsUpdate, FewerActorsDueThanTheMinimumStayInline) {
    const std::string templatePath = TestCharacter::installConnectionTemplate();
    TestTakeRings rings;
    LinkedOutputs outputs;
    World w(true, 3);
    w.add(1, templatePath, rings);
    w.add(2, templatePath, rings);
    for (int k = 0; k < 3; ++k)
        w.frame(outputs);
    EXPECT_EQ(w.step->lastPosedAhead(), 0u);
    w.add(3, templatePath, rings);
    w.frame(outputs); // the new actor's first frame runs inline
    EXPECT_EQ(w.step->lastPosedAhead(), 0u);
    w.frame(outputs);
    EXPECT_EQ(w.step->lastPosedAhead(), 3u);
    EXPECT_GE(LiveActorsUpdate::ProgramMinimumDue, 2u);
}
