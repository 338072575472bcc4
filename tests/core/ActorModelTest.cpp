#include "ActorModel.h"
#include "ActorModelCallback.h"
#include "ActorModelTestAccess.h"
#include "ModelConnection.h"
#include "SharedDefs.h"
#include "TestCharacter.h"
#include "tvusbRecords.h"

#include <QFile>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>
#include <osg/Notify>
#include <osg/observer_ptr>
#include <osgAnimation/AnimationUpdateCallback>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/UpdateBone>
#include <osgUtil/UpdateVisitor>

using Access = ActorModelTestAccess;

namespace {

QStringList logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    logged << message;
}

constexpr uint32_t Package = 12;

SensorFrame frameOf(uint32_t package, uint32_t nodeByte, const osg::Quat& q, uint32_t counter) {
    SensorFrame f{};
    f.id = NodeAddress::make(package, nodeByte);
    f.flags = QuaternionGroupFlag;
    f.quat[0] = static_cast<float>(q.w());
    f.quat[1] = static_cast<float>(q.x());
    f.quat[2] = static_cast<float>(q.y());
    f.quat[3] = static_cast<float>(q.z());
    f.packetCounter = counter;
    return f;
}

int elementsNamed(osgAnimation::Bone* bone, const std::string& name) {
    auto* update = dynamic_cast<osgAnimation::UpdateBone*>(bone->getUpdateCallback());
    int n = 0;
    for (const auto& element : update->getStackedTransforms())
        n += element->getName() == name;
    return n;
}

void expectQuatNear(const osg::Quat& a, const osg::Quat& b, double eps = 1e-6) {
    // q and -q are the same rotation.
    const double sign = a.asVec4() * b.asVec4() < 0 ? -1.0 : 1.0;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], sign * b[i], eps) << "component " << i;
}

// A live actor as the actor list and the calibration build it: a scene copy of the character,
// the standard binding for one package, bound bones and a started driving.
struct LiveActor {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    osg::ref_ptr<osg::MatrixTransform> model = TestCharacter::build();
    osg::ref_ptr<ActorModel> actor;
    QSharedPointer<ModelConnection> connection = ModelConnection::create();

    explicit LiveActor(bool drive = true) {
        scene->addChild(model.get());
        connection->load(QString::fromStdString(TestCharacter::installConnectionTemplate()));
        connection->dataPackageNumber = Package;
        actor = new ActorModel(model.get());
        actor->setName("Actor1");
        connection->setModel(actor);
        actor->setConnection(connection);
        if (drive) {
            connection->bindBones();
            actor->captureCalibrationRotations();
            actor->startDriving(connection.toWeakRef());
            QMutexLocker lock(&connection->connectionMutex);
            connection->state = ModelConnection::Driving;
        }
    }
};

} // namespace

TEST(ActorModel, ConstructionFindsTheLastSkeletonAndBindsOnlyBonesThatExist) {
    osg::ref_ptr<osg::Group> twin = new osg::Group;
    osg::ref_ptr<osg::MatrixTransform> first = TestCharacter::build();
    osg::ref_ptr<osg::MatrixTransform> second = TestCharacter::build({false});
    twin->addChild(first.get());
    twin->addChild(second.get());
    osg::ref_ptr<ActorModel> actor = new ActorModel(twin.get());
    EXPECT_EQ(actor->rootTransform().get(), second->getChild(0));
    EXPECT_EQ(actor->modelRoot(), twin.get());

    auto connection = ModelConnection::create();
    QFile file("partial.mcc");
    file.open(QIODevice::WriteOnly);
    file.write("<ModelConnection><connectionList><r sensorType=\"6\" connectedBone=\"LeftArm\"/>"
               "<r sensorType=\"7\" connectedBone=\"NoSuchBone\"/></connectionList></ModelConnection>");
    file.close();
    connection->load("partial.mcc");
    actor->setConnection(connection);
    EXPECT_EQ(Access::boundBones(*actor).size(), 1u);
    ASSERT_NE(actor->boneByName("LeftArm"), nullptr);
    EXPECT_EQ(actor->boneByName("LeftArm")->getName(), "LeftArm");
    EXPECT_EQ(actor->boneByName("NoSuchBone"), nullptr);
    EXPECT_EQ(actor->boneByName("Head"), nullptr); // exists, but not bound
    EXPECT_NE(actor->findBone("Head"), nullptr);
    EXPECT_EQ(actor->findBone("NoSuchBone"), nullptr);
    EXPECT_EQ(actor->getConnection().toStrongRef(), connection);
}

TEST(ActorModel, ReplayActorHasNoConnection) {
    osg::ref_ptr<ActorModel> actor = new ActorModel(TestCharacter::build().get());
    EXPECT_TRUE(actor->getConnection().isNull());
    EXPECT_TRUE(actor->name().empty());
    EXPECT_FALSE(actor->hasFootMarkers());
    EXPECT_EQ(actor->bodyDimension(0), 0.0);
    EXPECT_EQ(actor->bodyDimension(11), 0.0);
    EXPECT_NE(actor->solver(), nullptr);

    logged.clear();
    auto previous = qInstallMessageHandler(collect);
    actor->setConnection({});
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged, QStringList{"conn is Null!"});
    EXPECT_TRUE(Access::boundBones(*actor).empty());
}

// Frames of the actor's package become key frames 0.08 s ahead of its clock on the channel of
// sensor type node + 1, rotated by the row's calibration quaternions.
TEST(ActorModel, SensorFramesBecomeKeyFramesAheadOfTheClock) {
    LiveActor live;
    ConnectionEntry* heading = live.connection->findEntry(3); // "Head", pattern 0
    ConnectionEntry* aligned = live.connection->findEntry(6); // "LeftForeArm", vector pair
    ASSERT_EQ(heading->rotationpattern, 0);
    ASSERT_NE(aligned->rotationpattern, 0);
    const osg::Quat initial(osg::PI_2, osg::Z_AXIS);
    const osg::Quat calibration(0.3, osg::X_AXIS);
    const osg::Quat alignment(-0.7, osg::Y_AXIS);
    {
        QMutexLocker lock(&live.connection->connectionMutex);
        heading->initialQuat = initial;
        heading->calibrationQuat = calibration;
        aligned->calibrationQuat = calibration;
        aligned->alignmentQuat = alignment;
    }
    const osg::Quat qs(0.9, osg::Vec3d(1, 2, 3) / osg::Vec3d(1, 2, 3).length());
    const osg::Quat qsFloat(float(qs.x()), float(qs.y()), float(qs.z()), float(qs.w()));

    const double before = Access::clockSeconds(*live.actor);
    live.connection->onSensorFrame(frameOf(Package, 2, qs, 100)); // node 2 -> sensor type 3
    live.connection->onSensorFrame(frameOf(Package, 5, qs, 100)); // node 5 -> sensor type 6
    const double after = Access::clockSeconds(*live.actor);

    const auto headKeys = Access::keyframeCopy(*live.actor, 3);
    ASSERT_EQ(headKeys.size(), 3u);
    EXPECT_EQ(headKeys[0].getTime(), 0.0);
    EXPECT_DOUBLE_EQ(headKeys[1].getTime(), 0.08);
    EXPECT_EQ(headKeys[1].getValue(), osg::Quat());
    EXPECT_GE(headKeys[2].getTime(), before + 0.08);
    EXPECT_LE(headKeys[2].getTime(), after + 0.08);
    expectQuatNear(headKeys[2].getValue(), initial * calibration.inverse() * qsFloat * initial.inverse());

    const auto armKeys = Access::keyframeCopy(*live.actor, 6);
    ASSERT_EQ(armKeys.size(), 3u);
    expectQuatNear(armKeys[2].getValue(), alignment.inverse() * qsFloat * calibration.inverse() * alignment);

    // With identity calibration both formulas hand the node's rotation on unchanged.
    live.connection->onSensorFrame(frameOf(Package, 0, qs, 100));
    const auto spineKeys = Access::keyframeCopy(*live.actor, 1);
    ASSERT_EQ(spineKeys.size(), 3u);
    expectQuatNear(spineKeys[2].getValue(), qsFloat);
}

TEST(ActorModel, FramesThatMustNotDriveChangeNothing) {
    LiveActor live;
    auto countAll = [&] {
        size_t n = 0;
        for (uint32_t st = 1; st <= 17; ++st)
            n += Access::keyframeCopy(*live.actor, st).size();
        return n;
    };
    const size_t initial = countAll();
    ASSERT_EQ(initial, 17u * 2);
    const osg::Quat q(0.4, osg::Z_AXIS);
    struct Case {
        const char* what;
        SensorFrame frame;
        int state;
    };
    SensorFrame withoutQuaternion = frameOf(Package, 3, q, 1);
    withoutQuaternion.flags = 0; // battery or version only: its quaternion is all zeros
    withoutQuaternion.quat[0] = 0.0f;
    const Case cases[] = {
        {"without the quaternion group", withoutQuaternion, ModelConnection::Driving},
        {"other package", frameOf(Package + 1, 3, q, 1), ModelConnection::Driving},
        {"state 0", frameOf(Package, 3, q, 1), ModelConnection::FramesIgnored},
        {"state 1", frameOf(Package, 3, q, 1), ModelConnection::Calibrating},
        {"node without row", frameOf(Package, 40, q, 1), ModelConnection::Driving},
        // A finger node 5 shares its node number with the body node that drives "LeftForeArm".
        {"finger node", frameOf(Package, 0x40 | 5, q, 1), ModelConnection::Driving},
        {"unknown node kind", frameOf(Package, 0x80 | 5, q, 1), ModelConnection::Driving},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        {
            QMutexLocker lock(&live.connection->connectionMutex);
            live.connection->state = k.state;
        }
        live.connection->onSensorFrame(k.frame);
        EXPECT_EQ(countAll(), initial);
    }
    // Rows of the finger kind take finger frames, and only those.
    QFile file("fingers.mcc");
    file.open(QIODevice::WriteOnly);
    file.write("<ModelConnection><connectionList><r sensorType=\"6\" connectedBone=\"LeftArm\"/>"
               "<r sensorType=\"22\" connectedBone=\"LeftHandMiddle1\"/></connectionList></ModelConnection>");
    file.close();
    auto fingers = ModelConnection::create();
    fingers->load("fingers.mcc");
    fingers->dataPackageNumber = Package;
    fingers->setModel(live.actor);
    live.actor->startDriving(fingers.toWeakRef());
    fingers->state = ModelConnection::Driving;
    fingers->onSensorFrame(frameOf(Package, 0x40 | 21, q, 1));
    fingers->onSensorFrame(frameOf(Package, 21, q, 1));
    EXPECT_EQ(Access::keyframeCopy(*live.actor, 22).size(), 3u);
    EXPECT_EQ(Access::keyframeCopy(*live.actor, 6).size(), 2u);
    fingers->onSensorFrame(frameOf(Package, 5, q, 1));
    EXPECT_EQ(Access::keyframeCopy(*live.actor, 6).size(), 3u);
    // State 3 lets frames drive as 2 does.
    fingers->state = 3;
    fingers->onSensorFrame(frameOf(Package, 5, q, 2));
    EXPECT_EQ(Access::keyframeCopy(*live.actor, 6).size(), 4u);
}

// One row drives one bone: the first row of a sensor type both computes the rotation and owns the
// channel; the later row's bone gets no channel.
TEST(ActorModel, TwoRowsOfOneSensorTypeDriveOnlyTheFirst) {
    osg::ref_ptr<ActorModel> actor = new ActorModel(TestCharacter::build().get());
    QFile file("twice.mcc");
    file.open(QIODevice::WriteOnly);
    file.write("<ModelConnection><dataPackageNumber>4</dataPackageNumber><connectionList>"
               "<r sensorType=\"6\" connectedBone=\"LeftArm\" qz=\"0.6\" qw=\"0.8\"/>"
               "<r sensorType=\"6\" connectedBone=\"RightArm\" qw=\"1\" rotationpattern=\"1\"/>"
               "</connectionList></ModelConnection>");
    file.close();
    auto connection = ModelConnection::create();
    connection->load("twice.mcc");
    connection->setModel(actor);
    actor->setConnection(connection);
    actor->startDriving(connection);
    connection->state = ModelConnection::Driving;
    const osg::Quat q(0.4, osg::X_AXIS);
    connection->onSensorFrame(frameOf(4, 5, q, 1));
    const auto keys = Access::keyframeCopy(*actor, 6);
    ASSERT_EQ(keys.size(), 3u);
    const osg::Quat first(0, 0, 0.6, 0.8);
    const osg::Quat qf(float(q.x()), float(q.y()), float(q.z()), float(q.w()));
    expectQuatNear(keys[2].getValue(), first * qf * first.inverse());
    ASSERT_EQ(Access::liveChannels(*actor).size(), 1u + 6u);
    EXPECT_EQ(Access::liveChannels(*actor)[0]->getTargetName(), "LeftArm");
    for (const osgAnimation::Channel* channel : Access::liveChannels(*actor))
        EXPECT_NE(channel->getTargetName(), "RightArm");
}

TEST(ActorModel, LateFramesAreStampedWhenTheyWereSampled) {
    LiveActor live;
    const osg::Quat q;
    live.actor->pushNodeQuat(6, 100, &q, 0, 0, {});
    // Arrives 50 ms after the previous one although only 10 ms of sampling lie between them.
    QThread::msleep(50);
    const double before = Access::clockSeconds(*live.actor);
    live.actor->pushNodeQuat(6, 101, &q, 0, 0, {});
    const double after = Access::clockSeconds(*live.actor);
    auto keys = Access::keyframeCopy(*live.actor, 6);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_GE(keys[3].getTime(), before - 0.01 + 0.08 - 1e-9);
    EXPECT_LE(keys[3].getTime(), after - 0.01 + 0.08 + 1e-9);

    // 10 s of sampling between two frames: not late, stamped at the clock.
    live.actor->pushNodeQuat(6, 1101, &q, 0, 0, {});
    keys = Access::keyframeCopy(*live.actor, 6);
    EXPECT_GE(keys[4].getTime(), after + 0.08);

    // A counter that went back (or wrapped) is never taken as late.
    QThread::msleep(20);
    const double beforeBack = Access::clockSeconds(*live.actor);
    live.actor->pushNodeQuat(6, 5, &q, 0, 0, {});
    keys = Access::keyframeCopy(*live.actor, 6);
    EXPECT_GE(keys[5].getTime(), beforeBack + 0.08);

    // After a frame with counter 0 the next one counts as a first frame again.
    live.actor->pushNodeQuat(6, 0, &q, 0, 0, {});
    QThread::msleep(20);
    const double beforeZero = Access::clockSeconds(*live.actor);
    live.actor->pushNodeQuat(6, 1, &q, 0, 0, {});
    keys = Access::keyframeCopy(*live.actor, 6);
    EXPECT_GE(keys[7].getTime(), beforeZero + 0.08);
}

TEST(ActorModel, FullChannelIsCutBackKeepingTheStartAndTheNewest) {
    LiveActor live;
    // Every channel of every suit fills at the same pace: one that moved its key frames as it grew
    // would do so with all the others, under their actors' locks, in one frame.
    const auto* storage = &Access::keyframes(*live.actor, 9)->front();
    for (unsigned i = 1; i <= 9997; ++i) {
        const osg::Quat q(i * 1e-4, osg::Z_AXIS);
        live.actor->pushNodeQuat(9, 1000 * i, &q, 0, 0, {});
    }
    ASSERT_EQ(Access::keyframeCopy(*live.actor, 9).size(), 9999u);
    const osg::Quat last(0.5, osg::X_AXIS);
    live.actor->pushNodeQuat(9, 99999999, &last, 0, 0, {});
    const auto keys = Access::keyframeCopy(*live.actor, 9);
    ASSERT_EQ(keys.size(), 4002u);
    EXPECT_EQ(keys[0].getTime(), 0.0);
    EXPECT_DOUBLE_EQ(keys[1].getTime(), 0.08);
    // The newest 3999 earlier key frames: pushes 5999 .. 9997.
    expectQuatNear(keys[2].getValue(), osg::Quat(5999 * 1e-4, osg::Z_AXIS));
    expectQuatNear(keys[4000].getValue(), osg::Quat(9997 * 1e-4, osg::Z_AXIS));
    EXPECT_EQ(keys[4001].getValue(), last);
    EXPECT_EQ(&Access::keyframes(*live.actor, 9)->front(), storage)
        << "the key frames moved while the channel filled";
}

// A restart (each calibration) replaces the live animation and reuses the bones' live elements.
// The reader leaves the updates of bones without animation in the file unnamed; linking an animation
// to the character warned for each of them, every time an actor was driven or a take loaded.
TEST(ActorModel, DrivingAReadCharacterWarnsOfNoUnnamedUpdate) {
    struct Captured : osg::NotifyHandler {
        std::string text;
        void notify(osg::NotifySeverity, const char* message) override { text += message; }
    };
    osg::ref_ptr<Captured> captured = new Captured;
    osg::ref_ptr<osg::NotifyHandler> before = osg::getNotifyHandler();
    const osg::NotifySeverity level = osg::getNotifyLevel();
    osg::setNotifyLevel(osg::WARN);
    osg::setNotifyHandler(captured.get());

    osg::ref_ptr<osg::MatrixTransform> model = TestCharacter::build();
    struct Unname : osg::NodeVisitor {
        int count = 0;
        Unname() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Node& node) override {
            if (auto* update =
                    dynamic_cast<osgAnimation::AnimationUpdateCallbackBase*>(node.getUpdateCallback())) {
                update->setName("");
                ++count;
            }
            traverse(node);
        }
    } unname;
    model->accept(unname);
    ASSERT_GT(unname.count, 10);
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    scene->addChild(model.get());
    QSharedPointer<ModelConnection> connection = ModelConnection::create();
    connection->load(QString::fromStdString(TestCharacter::installConnectionTemplate()));
    connection->dataPackageNumber = Package;
    osg::ref_ptr<ActorModel> actor = new ActorModel(model.get());
    connection->setModel(actor);
    actor->setConnection(connection);
    connection->bindBones();
    actor->captureCalibrationRotations();
    actor->startDriving(connection.toWeakRef());
    osgUtil::UpdateVisitor update;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    update.setFrameStamp(stamp.get());
    scene->accept(update);

    osg::setNotifyHandler(before.get());
    osg::setNotifyLevel(level);
    EXPECT_EQ(captured->text.find("has no name"), std::string::npos) << captured->text;
}

TEST(ActorModel, RestartingDrivingReplacesInsteadOfAccumulating) {
    LiveActor live;
    const osg::Quat q(0.3, osg::Y_AXIS);
    live.actor->pushNodeQuat(6, 1, &q, 0, 0, {});
    osgAnimation::BasicAnimationManager* manager = Access::manager(*live.actor);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(live.actor->modelRoot()->getUpdateCallback(), manager);
    osg::observer_ptr<osgAnimation::Animation> first = Access::liveAnimation(*live.actor);
    for (int calibration = 0; calibration < 3; ++calibration) {
        {
            QMutexLocker lock(&live.connection->connectionMutex);
            live.connection->state = ModelConnection::Calibrating;
        }
        live.connection->bindBones();
        live.actor->startDriving(live.connection.toWeakRef());
        {
            QMutexLocker lock(&live.connection->connectionMutex);
            live.connection->state = ModelConnection::Driving;
        }
    }
    EXPECT_EQ(Access::manager(*live.actor), manager);
    ASSERT_EQ(manager->getAnimationList().size(), 1u);
    EXPECT_EQ(manager->getAnimationList()[0].get(), Access::liveAnimation(*live.actor));
    EXPECT_FALSE(first.valid()); // the first driving's animation is gone, not parked
    // One channel per row of the binding (17 body and 16 finger rows) and per held bone.
    EXPECT_EQ(Access::liveChannels(*live.actor).size(), 17u + 16u + 6u);
    EXPECT_EQ(Access::keyframeCopy(*live.actor, 6).size(), 2u);
    EXPECT_LT(Access::clockSeconds(*live.actor), 5.0);
    // The restarted driving applies the rotations of the latest calibration.
    const osg::Quat calibration(0.6, osg::X_AXIS);
    {
        QMutexLocker lock(&live.connection->connectionMutex);
        live.connection->findEntry(6)->calibrationQuat = calibration;
    }
    const osg::Quat node(0.2, osg::Y_AXIS);
    live.connection->onSensorFrame(frameOf(Package, 5, node, 7));
    const auto restarted = Access::keyframeCopy(*live.actor, 6);
    ASSERT_EQ(restarted.size(), 3u);
    const osg::Quat nodeFloat(float(node.x()), float(node.y()), float(node.z()), float(node.w()));
    expectQuatNear(restarted[2].getValue(), nodeFloat * calibration.inverse()); // alignment is identity
    EXPECT_LT(restarted[2].getTime(), 5.0);
    for (const std::string bone : {"Spine1", "Spine2", "Spine4", "Neck", "LeftToeBase", "RightToeBase",
                                   "LeftArm", "Head", "RightFoot"}) {
        SCOPED_TRACE(bone);
        EXPECT_EQ(elementsNamed(live.actor->findBone(bone), "MCQuaternion"), 1);
    }
}

// The manager links each live channel to its bone's element: a sampled key frame turns the bone.
TEST(ActorModel, LiveChannelsTurnTheirBones) {
    LiveActor live;
    // The manager's linking alone: the per-frame update would pose the bones from its solver.
    live.actor->callbackObject()->paused = 1;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    osgUtil::UpdateVisitor update;
    update.setFrameStamp(stamp.get());
    live.scene->accept(update); // the manager links its animation

    const osg::Quat turn(osg::PI_2, osg::Z_AXIS);
    live.actor->pushNodeQuat(5, 1, &turn, 0, 0, {}); // "LeftArm"
    {
        QMutexLocker lock(&Access::mutex(*live.actor));
        for (osgAnimation::Channel* channel : Access::liveChannels(*live.actor))
            channel->update(1000.0, 1.0f, 0);
    }
    stamp->setFrameNumber(1);
    live.scene->accept(update);
    osgAnimation::Bone* arm = live.actor->findBone("LeftArm");
    expectQuatNear(arm->getMatrix().getRotate(), turn);
    EXPECT_NEAR((arm->getMatrix().getTrans() - osg::Vec3d(0.15, 0, 0)).length(), 0.0, 1e-6);
    // A held bone stays at its rest rotation.
    expectQuatNear(live.actor->findBone("Neck")->getMatrix().getRotate(), osg::Quat());
}

TEST(ActorModel, CalibrationServicesReadTheSkeleton) {
    LiveActor live(false);
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    osgUtil::UpdateVisitor update;
    update.setFrameStamp(stamp.get());
    live.scene->accept(update);

    const auto [stack, inSkeleton] = live.actor->getBoneStackMatrices("LeftForeArm");
    EXPECT_NEAR((stack.getTrans() - osg::Vec3d(0.28, 0, 0)).length(), 0.0, 1e-6);
    EXPECT_NEAR((inSkeleton.getTrans() - osg::Vec3d(TestCharacter::restPosition("LeftForeArm"))).length(),
                0.0, 1e-6);
    EXPECT_EQ(elementsNamed(live.actor->findBone("LeftForeArm"), "MCQuaternion"), 1);
    const auto missing = live.actor->getBoneStackMatrices("NoSuchBone");
    EXPECT_TRUE(missing.first.isIdentity());
    EXPECT_TRUE(missing.second.isIdentity());

    live.connection->bindBones();
    const ConnectionEntry* head = live.connection->findEntry(3);
    EXPECT_NEAR((head->boneMatrix.getTrans() - osg::Vec3d(TestCharacter::restPosition("Head"))).length(), 0.0,
                1e-6);

    live.actor->captureCalibrationRotations();
    const auto& rotations = Access::skeletonSpaceRotations(*live.actor);
    EXPECT_EQ(rotations.size(), TestCharacter::bones().size());
    expectQuatNear(rotations.at("RightHand"), osg::Quat());
}

// Removal takes the copy out of the scene; dropping the owner's reference frees the actor even
// though it and its connection refer to each other, and the connection then drives nothing.
TEST(ActorModel, RemovedActorIsFreed) {
    LiveActor live;
    osg::observer_ptr<ActorModel> watch = live.actor.get();
    osg::observer_ptr<osg::MatrixTransform> watchModel = live.model.get();
    live.actor->removeFromScene();
    EXPECT_EQ(live.model->getNumParents(), 0u);
    EXPECT_EQ(live.scene->getNumChildren(), 0u);
    live.actor->removeFromScene();
    EXPECT_EQ(live.scene->getNumChildren(), 0u);

    live.model = nullptr;
    live.actor = nullptr;
    EXPECT_FALSE(watch.valid());
    EXPECT_FALSE(watchModel.valid());
    EXPECT_FALSE(live.connection->model().valid());
    live.connection->onSensorFrame(frameOf(Package, 3, osg::Quat(), 1)); // no actor: nothing
    QWeakPointer<ModelConnection> weakConnection = live.connection;
    live.connection.reset();
    EXPECT_TRUE(weakConnection.isNull());
}

TEST(ActorModel, ActorThatOwnsTheLastConnectionReferenceFreesBoth) {
    osg::ref_ptr<ActorModel> actor = new ActorModel(TestCharacter::build().get());
    auto connection = ModelConnection::create();
    connection->setModel(actor);
    actor->setConnection(connection);
    QWeakPointer<ModelConnection> weakConnection = connection;
    connection.reset();
    EXPECT_FALSE(weakConnection.isNull()); // the actor keeps its binding
    osg::observer_ptr<ActorModel> watch = actor.get();
    actor = nullptr;
    EXPECT_FALSE(watch.valid());
    EXPECT_TRUE(weakConnection.isNull());
}
