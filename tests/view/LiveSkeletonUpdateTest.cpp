// The live update's one-pass skeleton against osgAnimation's chain of bone callbacks, on the
// standard character as the 3D view copies it (our skinning installed): two copies driven through the
// same scripted sequence, one posed by the pass and one by osgAnimation, must agree bit for bit in
// every bone's matrices, the skin, the pose datagram, the movement marks, the take rows and what the
// bones' other children see, through a recalibration, new bone lengths, children added to and
// taken from bones, a bone the pass cannot stand in for and a callback after it. Actors that are never driven
// (take replay) keep osgAnimation's path.
#include "LiveSkeletonUpdate.h"
#include "ActorModel.h"
#include "ActorModelCallback.h"
#include "ActorModelTestAccess.h"
#include "ActorPosBuffer.h"
#include "DrivenActor.h"
#include "KeyFrameRingBuffer.h"
#include "MotionCoreLinks.h"
#include "RigSkinning.h"
#include "TestCharacter.h"
#include "TestTakeRings.h"
#include "ViewerWidget.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <osg/FrameStamp>
#include <osg/Geometry>
#include <osgAnimation/BoneMapVisitor>
#include <osgAnimation/RigGeometry>
#include <osgAnimation/Skeleton>
#include <osgAnimation/StackedRotateAxisElement>
#include <osgAnimation/StackedScaleElement>
#include <osgAnimation/UpdateBone>
#include <osgUtil/UpdateVisitor>
#include <string>
#include <vector>

using Access = ActorModelTestAccess;

namespace {

osg::Node* standardCharacter() {
    static osg::ref_ptr<osg::Node> character;
    if (!character)
        if (const char* source = std::getenv("BW_SOURCE_DIR"))
            character = readFbxModel(QString::fromLocal8Bit(source) +
                                     QStringLiteral("/Resources/Models/standRob_IZ.fbx"));
    return character.get();
}

// What one copy gave at one step.
struct StepOutput {
    std::vector<osg::Matrixd> local, inSkeleton;
    osg::Matrixd skeleton;
    std::vector<osg::Vec3f> vertices, normals;
    std::vector<float> boneUniform;
    std::vector<std::string> datagrams; // the actor's time left out
    std::vector<osg::Matrixd> marks;
    std::vector<std::string> probes; // what the bones' other children saw when visited
    std::vector<KeyFrameData> rows;  // their time left out
    bool usedTable = false;
};

// The view and the UDP object as the motion core reaches them.
class Outputs : public ActorSceneOutputs, public PoseDatagramSink {
public:
    Outputs() {
        MotionCoreLinks::instance().scene = this;
        MotionCoreLinks::instance().poseSink = this;
    }
    ~Outputs() override {
        MotionCoreLinks::instance().scene = nullptr;
        MotionCoreLinks::instance().poseSink = nullptr;
    }
    osg::ref_ptr<osg::Group> gravityGroup() const override { return nullptr; }
    osg::ref_ptr<osg::Group> footTrackGroup() const override { return nullptr; }
    bool movementMarksShown() const override { return true; }
    void addMovementMark(const osg::Matrixd& matrix) override { step->marks.push_back(matrix); }
    void followActor(const osg::Vec3d&) override {}
    void removeActorDecorations(osgAnimation::Skeleton*, osg::Node*) override {}
    bool forwardingOn() const override { return true; }
    int sendToDestinations(const char* data, qint64 size) override {
        std::string bytes(data, size_t(size));
        if (bytes.size() >= 20)
            std::memset(&bytes[12], 0, 8);
        step->datagrams.push_back(bytes);
        return 1;
    }
    StepOutput* step = nullptr;
};

// A child of a bone that is not a bone: notes the path it was visited on and its bone's matrix.
class Probe : public osg::NodeCallback {
public:
    explicit Probe(std::string name, Outputs* outputs) : name(std::move(name)), outputs(outputs) {}
    void operator()(osg::Node* node, osg::NodeVisitor* nv) override {
        std::string seen = name + " path";
        for (const osg::Node* n : nv->getNodePath())
            seen += " " + n->getName();
        const auto* bone = dynamic_cast<const osgAnimation::Bone*>(node->getParent(0));
        const osg::Matrixd m = bone ? bone->getMatrixInSkeletonSpace() : osg::Matrixd();
        seen += " " + std::string(reinterpret_cast<const char*>(m.ptr()), sizeof(double) * 16);
        outputs->step->probes.push_back(seen);
        traverse(node, nv);
    }

private:
    std::string name;
    Outputs* outputs;
};

class NoteTraversal : public osg::NodeCallback {
public:
    void operator()(osg::Node* node, osg::NodeVisitor* nv) override { traverse(node, nv); }
};

struct LiveCopy {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    osg::ref_ptr<osg::Node> copy;
    osg::ref_ptr<ActorModel> actor;
    QSharedPointer<ModelConnection> connection;
    std::vector<osgAnimation::Bone*> bones;
    std::vector<osgAnimation::RigGeometry*> rigs;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    osgUtil::UpdateVisitor update;
    std::shared_ptr<KeyFrameRingBuffer> ring;

    LiveCopy(const osg::Node& character, bool onePass, Outputs* outputs, TestTakeRings& rings,
             const std::string& templatePath) {
        copy = static_cast<osg::Node*>(character.clone(osg::CopyOp::DEEP_COPY_ALL));
        EXPECT_GT(RigSkinning::install(copy.get()), 0);
        scene->addChild(copy.get());
        const auto driven = TestCharacter::driveActor(copy.get(), 1, templatePath);
        actor = driven.actor;
        connection = driven.connection;
        actor->callbackObject()->poseInOnePass = onePass;
        actor->callbackObject()->recording = 1;
        ring = rings.createRing(actor.get());
        update.setFrameStamp(stamp.get());
        osgAnimation::BoneMapVisitor map;
        actor->rootTransform()->accept(map);
        for (const auto& [name, bone] : map.getBoneMap())
            bones.push_back(bone.get());
        struct Rigs : osg::NodeVisitor {
            Rigs() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
            void apply(osg::Geometry& g) override {
                if (auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(&g))
                    found.push_back(rig);
            }
            std::vector<osgAnimation::RigGeometry*> found;
        } collect;
        copy->accept(collect);
        rigs = collect.found;
        addProbe("Hips", "hipsProbe", outputs);
        addProbe("LeftHand", "handProbe", outputs);
        Access::advanceClock(*actor, 100.0);
    }
    void addProbe(const char* bone, const char* name, Outputs* outputs) {
        osg::ref_ptr<osg::Group> probe = new osg::Group;
        probe->setName(name);
        probe->setUpdateCallback(new Probe(name, outputs));
        actor->findBone(bone)->addChild(probe.get());
    }
    void removeProbe(const char* bone, const char* name) {
        osgAnimation::Bone* b = actor->findBone(bone);
        for (unsigned i = 0; i < b->getNumChildren(); ++i)
            if (b->getChild(i)->getName() == name)
                b->removeChild(i);
    }
    // One key frame per node channel, long before the actor's time: the sampling takes it as it is.
    void pushKeys(int step) {
        QMutexLocker lock(&Access::mutex(*actor));
        for (unsigned type = 1; type <= 17; ++type) {
            auto* keys = Access::keyframes(*actor, type);
            ASSERT_NE(keys, nullptr);
            osg::Vec3d axis(std::sin(0.7 * type + 0.3 * step), std::cos(0.4 * type - 0.2 * step), 0.5);
            axis.normalize();
            const osg::Quat q(0.05 * ((step * 7 + type * 3) % 11) - 0.2, axis);
            keys->push_back(osgAnimation::TemplateKeyframe<osg::Quat>(1.0 + 0.01 * step, q));
        }
    }
    StepOutput frame(Outputs& outputs) {
        StepOutput out;
        outputs.step = &out;
        stamp->setFrameNumber(stamp->getFrameNumber() + 1);
        scene->accept(update);
        outputs.step = nullptr;
        for (const osgAnimation::Bone* bone : bones) {
            out.local.push_back(bone->getMatrix());
            out.inSkeleton.push_back(bone->getMatrixInSkeletonSpace());
        }
        out.skeleton = actor->rootTransform()->getMatrix();
        for (osgAnimation::RigGeometry* rig : rigs) {
            if (auto* v = dynamic_cast<const osg::Vec3Array*>(rig->getVertexArray()))
                out.vertices.insert(out.vertices.end(), v->begin(), v->end());
            if (auto* n = dynamic_cast<const osg::Vec3Array*>(rig->getNormalArray()))
                out.normals.insert(out.normals.end(), n->begin(), n->end());
            auto* skin = dynamic_cast<RigSkinning*>(rig->getRigTransformImplementation());
            if (skin && skin->boneUniform() && skin->boneUniform()->getFloatArray()) {
                const osg::FloatArray& f = *skin->boneUniform()->getFloatArray();
                out.boneUniform.insert(out.boneUniform.end(), f.begin(), f.end());
            }
        }
        std::vector<KeyFrameData> rows;
        ring->popBatch(rows, 1 << 20);
        for (KeyFrameData& row : rows) {
            row.time = 0.0;
            out.rows.push_back(row);
        }
        osgAnimation::Skeleton* skeleton = actor->rootTransform().get();
        const osg::Callback* nested = skeleton->getUpdateCallback();
        while (nested && !dynamic_cast<const LiveSkeletonUpdate*>(nested))
            nested = nested->getNestedCallback();
        out.usedTable = nested && dynamic_cast<const LiveSkeletonUpdate*>(nested)->lastPassUsedTable();
        return out;
    }
};

bool sameBits(const osg::Matrixd& a, const osg::Matrixd& b) {
    return std::memcmp(a.ptr(), b.ptr(), sizeof(double) * 16) == 0;
}

osgAnimation::StackedTransform& stackOf(LiveCopy& c, const char* bone) {
    auto* update = dynamic_cast<osgAnimation::UpdateBone*>(c.actor->findBone(bone)->getUpdateCallback());
    EXPECT_NE(update, nullptr) << bone;
    return update->getStackedTransforms();
}

// The scripted sequence of one copy, with the changes made between its frames.
std::vector<StepOutput> runSequence(LiveCopy& c, Outputs& outputs) {
    constexpr int Steps = 48;
    std::vector<StepOutput> out;
    osg::ref_ptr<osg::Callback> ownUpdate;
    osg::ref_ptr<osg::Callback> afterPass;
    for (int step = 0; step < Steps; ++step) {
        if (step == 12) {
            // Recalibrated: new calibration rotations, channels and clock.
            c.connection->bindBones();
            c.actor->captureCalibrationRotations();
            c.actor->startDriving(c.connection.toWeakRef());
            Access::advanceClock(*c.actor, 100.0);
        }
        if (step == 20) {
            std::map<std::string, float> lengths{{"LeftArm", 1.1f}, {"RightUpLeg", 0.9f}, {"Spine2", 1.05f}};
            c.actor->applyBoneLengths(lengths, 0.02f);
        }
        // Stacked elements of other kinds, an empty place in a stack and an element replaced: the
        // bones' matrices are formed as StackedTransform::update forms them.
        if (step == 22) {
            stackOf(c, "Spine1")
                .push_back(new osgAnimation::StackedScaleElement("scale", osg::Vec3(1.01f, 1.0f, 0.98f)));
            stackOf(c, "LeftLeg")
                .push_back(
                    new osgAnimation::StackedRotateAxisElement("axis", osg::Vec3(0.0f, 0.6f, 0.8f), 0.1));
        }
        if (step == 23)
            stackOf(c, "RightArm").insert(stackOf(c, "RightArm").begin(), nullptr);
        if (step == 24) {
            osgAnimation::StackedTransform& stack = stackOf(c, "Spine1");
            stack.front() = static_cast<osgAnimation::StackedTransformElement*>(
                stack.front()->clone(osg::CopyOp::SHALLOW_COPY));
        }
        if (step == 25) {
            // Every element of a bone gone, then only an empty place: the bone keeps its matrix.
            stackOf(c, "LeftHandThumb1").clear();
            stackOf(c, "LeftHandThumb2").clear();
            stackOf(c, "LeftHandThumb2").push_back(nullptr);
        }
        if (step == 26)
            c.addProbe("RightFoot", "footProbe", &outputs);
        if (step == 30)
            c.removeProbe("Hips", "hipsProbe");
        // A bone whose callback has a nested callback: left to osgAnimation while it has one.
        if (step == 34)
            c.actor->findBone("Neck")->getUpdateCallback()->addNestedCallback(new NoteTraversal);
        if (step == 38) {
            osg::Callback* update = c.actor->findBone("Neck")->getUpdateCallback();
            update->removeNestedCallback(update->getNestedCallback());
        }
        // A bone with another kind of update callback, then its own back.
        if (step == 40) {
            ownUpdate = c.actor->findBone("RightHand")->getUpdateCallback();
            c.actor->findBone("RightHand")->setUpdateCallback(new NoteTraversal);
        }
        if (step == 42)
            c.actor->findBone("RightHand")->setUpdateCallback(ownUpdate.get());
        // A callback nested after the skeleton's own ones: the pass leaves the traversal to it.
        if (step == 44)
            c.actor->rootTransform()->addUpdateCallback(afterPass = new NoteTraversal);
        if (step == 46)
            c.actor->rootTransform()->removeUpdateCallback(afterPass.get());
        c.pushKeys(step);
        out.push_back(c.frame(outputs));
    }
    return out;
}

} // namespace

class LiveSkeletonUpdateTest : public ::testing::TestWithParam<RigSkinning::Path> {};

TEST_P(LiveSkeletonUpdateTest, OnePassGivesWhatOsgAnimationsCallbacksGive) {
    osg::Node* character = standardCharacter();
    ASSERT_NE(character, nullptr);
    const std::string templatePath = TestCharacter::installConnectionTemplate();
    RigSkinning::forcePath(GetParam());
    Outputs outputs;
    TestTakeRings rings;
    LiveCopy ours(*character, true, &outputs, rings, templatePath);
    LiveCopy theirs(*character, false, &outputs, rings, templatePath);
    ASSERT_GT(ours.bones.size(), 60u);
    ASSERT_EQ(ours.bones.size(), theirs.bones.size());

    // One copy after the other: the movement marks remember the last mark of any actor.
    const std::vector<StepOutput> a = runSequence(ours, outputs);
    const std::vector<StepOutput> b = runSequence(theirs, outputs);
    RigSkinning::forcePath(RigSkinning::Path::Undecided);
    ASSERT_EQ(a.size(), b.size());
    size_t marks = 0;
    for (size_t s = 0; s < a.size(); ++s) {
        SCOPED_TRACE("step " + std::to_string(s));
        const bool left = (s >= 34 && s < 38) || (s >= 40 && s < 42) || (s >= 44 && s < 46);
        EXPECT_EQ(a[s].usedTable, !left);
        EXPECT_FALSE(b[s].usedTable);
        for (size_t i = 0; i < ours.bones.size(); ++i) {
            SCOPED_TRACE(ours.bones[i]->getName());
            EXPECT_TRUE(sameBits(a[s].local[i], b[s].local[i]));
            EXPECT_TRUE(sameBits(a[s].inSkeleton[i], b[s].inSkeleton[i]));
        }
        EXPECT_TRUE(sameBits(a[s].skeleton, b[s].skeleton));
        EXPECT_TRUE(a[s].vertices == b[s].vertices);
        EXPECT_TRUE(a[s].normals == b[s].normals);
        EXPECT_TRUE(a[s].boneUniform == b[s].boneUniform);
        EXPECT_EQ(GetParam() == RigSkinning::Path::Gpu, !a[s].boneUniform.empty());
        EXPECT_EQ(a[s].datagrams, b[s].datagrams);
        ASSERT_EQ(a[s].datagrams.size(), 1u);
        ASSERT_EQ(a[s].marks.size(), b[s].marks.size());
        for (size_t m = 0; m < a[s].marks.size(); ++m)
            EXPECT_TRUE(sameBits(a[s].marks[m], b[s].marks[m]));
        marks += a[s].marks.size();
        EXPECT_EQ(a[s].probes, b[s].probes);
        EXPECT_EQ(a[s].probes.size(), s < 26 ? 2u : s < 30 ? 3u : 2u);
        ASSERT_EQ(a[s].rows.size(), b[s].rows.size());
        EXPECT_FALSE(a[s].rows.empty());
        for (size_t r = 0; r < a[s].rows.size(); ++r) {
            EXPECT_EQ(a[s].rows[r].name, b[s].rows[r].name);
            EXPECT_EQ(a[s].rows[r].type, b[s].rows[r].type);
            EXPECT_EQ(std::memcmp(a[s].rows[r].values, b[s].rows[r].values, sizeof a[s].rows[r].values), 0);
        }
    }
    EXPECT_GT(marks, 0u);
    // The sequence moved the character.
    EXPECT_FALSE(sameBits(a.front().inSkeleton[0], a.back().inSkeleton[0]) &&
                 sameBits(a.front().inSkeleton[5], a.back().inSkeleton[5]));
}

INSTANTIATE_TEST_SUITE_P(SkinPaths, LiveSkeletonUpdateTest,
                         ::testing::Values(RigSkinning::Path::Cpu, RigSkinning::Path::Gpu),
                         [](const auto& info) {
                             return std::string(info.param == RigSkinning::Path::Gpu ? "Gpu" : "Cpu");
                         });

// A take replays on an actor that is never driven: its bones stay with osgAnimation's callbacks.
TEST(LiveSkeletonUpdate, ActorsThatAreNotDrivenKeepOsgAnimationsPath) {
    osg::Node* character = standardCharacter();
    ASSERT_NE(character, nullptr);
    osg::ref_ptr<osg::Node> copy = static_cast<osg::Node*>(character->clone(osg::CopyOp::DEEP_COPY_ALL));
    osg::ref_ptr<ActorModel> replayed = new ActorModel(copy.get());
    osgUtil::UpdateVisitor update;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    update.setFrameStamp(stamp.get());
    copy->accept(update);
    for (const osg::Callback* c = replayed->rootTransform()->getUpdateCallback(); c;
         c = c->getNestedCallback())
        EXPECT_EQ(dynamic_cast<const LiveSkeletonUpdate*>(c), nullptr);
}
