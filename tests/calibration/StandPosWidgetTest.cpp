// The whole standard-pose calibration through the panel's own steps: the device library's
// production code reads a simulated receiver whose suit is worn by a scripted wearer, the frame
// hub keeps the frames, and the panel's timer thread runs on a clock the test moves 50 ms per tick,
// after the suit has sampled those 50 ms.

#include "StandPosWidget.h"
#include "ActorModel.h"
#include "ActorModelCallback.h"
#include "ActorModelTestAccess.h"
#include "CalibrationShellLink.h"
#include "ConnectionEntry.h"
#include "GlobalObjectManage.h"
#include "ModelConnection.h"
#include "MotionCoreLinks.h"
#include "ReaderWriterFBX.h"
#include "SimulatedReceiver.h"
#include "SimulatedUsb.h"
#include "StepClock.h"
#include "TestCharacter.h"
#include "USBManager.h"
#include "WaitUntil.h"
#include "frameDataBuffer.h"
#include "tvusb.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <osg/FrameStamp>
#include <osgDB/ReadFile>
#include <osgUtil/UpdateVisitor>
#include <stdexcept>

namespace {

constexpr uint WornSuit = 5;    // worn by the scripted wearer; nodes 3 and 7 are late
constexpr uint BlankSuit = 7;   // streams orientations without the vertical: nothing to calibrate with
constexpr uint MissingSuit = 6; // an actor whose suit sends nothing
constexpr uint GlovedSuit = 8;  // worn with gloves: 16 finger nodes beside the body nodes
constexpr int BodyNodes = 17;
constexpr int SequenceTicks = 161; // the finish comes with the tick at 8050 ms

class FakeActorList : public QObject {
    Q_OBJECT
signals:
    void packSelected(uint package);
    void sendFirstPackageNo(uint package);
};

struct TestActor {
    osg::ref_ptr<osg::Node> root;
    QSharedPointer<QObject> item;
    QSharedPointer<ModelConnection> connection;
    osg::ref_ptr<ActorModel> model;
    QString text = QString::fromUtf8("未校准");
    std::map<std::string, osg::Vec3d> rest; // bone positions in skeleton space before any driving
};

class TestLink : public CalibrationShellLink {
public:
    FakeActorList list;
    std::map<uint, TestActor> actors;
    bool forwarding = false;

    void connectActorSelection(StandPosWidget* panel) const override {
        QObject::connect(&list, &FakeActorList::packSelected, panel, &StandPosWidget::onCurrentActor);
        QObject::connect(&list, &FakeActorList::sendFirstPackageNo, panel, &StandPosWidget::onCurrentActor);
    }
    QSharedPointer<QObject> findActorItem(uint package) const override {
        const auto it = actors.find(package);
        return it == actors.end() ? QSharedPointer<QObject>() : it->second.item;
    }
    QSharedPointer<ModelConnection> actorConnection(uint package) const override {
        const auto it = actors.find(package);
        return it == actors.end() ? QSharedPointer<ModelConnection>() : it->second.connection;
    }
    QString calibrationText(uint package) const override {
        const auto it = actors.find(package);
        return it == actors.end() ? QString() : it->second.text;
    }
    void setCalibrationText(uint package, const QString& text) override { actors[package].text = text; }
    QList<osg::ref_ptr<ActorModel>> actorModels() const override {
        QList<osg::ref_ptr<ActorModel>> out;
        for (const auto& a : actors)
            if (a.second.model)
                out.append(a.second.model);
        return out;
    }
    void setPoseForwarding(bool on) override { forwarding = on; }
};

// Hands every frame to every test actor's binding, as the actor list does by package.
class Router : public SensorFrameRouter {
public:
    std::vector<QSharedPointer<ModelConnection>> connections;
    void routeSensorFrame(const SensorFrame& frame) override {
        for (const auto& c : connections)
            c->onSensorFrame(frame);
    }
};

// Bones whose world direction the suit's nodes set directly, each with the child bone its direction
// points to. The shoulders are left out: the solver derives them from the chest.
const char* const DirectionBones[] = {"Spine",    "Spine3",   "Head",         "LeftArm",   "LeftForeArm",
                                      "LeftHand", "RightArm", "RightForeArm", "RightHand", "LeftUpLeg",
                                      "LeftLeg",  "LeftFoot", "RightUpLeg",   "RightLeg",  "RightFoot"};

const char* childOf(const std::string& bone) {
    static const std::map<std::string, const char*> children = {
        {"Spine", "Spine1"},          {"Spine3", "Spine4"},          {"Head", "HeadNub"},
        {"LeftArm", "LeftForeArm"},   {"LeftForeArm", "LeftHand"},   {"LeftHand", "LeftHandMiddle1"},
        {"RightArm", "RightForeArm"}, {"RightForeArm", "RightHand"}, {"RightHand", "RightHandMiddle1"},
        {"LeftUpLeg", "LeftLeg"},     {"LeftLeg", "LeftFoot"},       {"LeftFoot", "LeftToeBase"},
        {"RightUpLeg", "RightLeg"},   {"RightLeg", "RightFoot"},     {"RightFoot", "RightToeBase"}};
    return children.at(bone);
}

// The program's own character, arms hanging at its sides, read as the main view reads it.
osg::ref_ptr<osg::Node> standardCharacter() {
    ReaderWriterFBX linked; // keeps the reader linked in for the registry
    (void)linked;
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("UseFbxRoot ZUp");
    return osgDB::readRefNodeFile(
        std::string(std::getenv("BW_SOURCE_DIR")) + "/Resources/Models/standRob_IZ.fbx", options.get());
}

// Everything the panel reaches, built once: the registry's frame hub and device library, one
// receiver with the worn, the blank and the gloved suit, four actors: the worn suit's on the
// standard character, the others on the test character.
struct World {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    std::shared_ptr<SimulatedReceiver> receiver =
        std::make_shared<SimulatedReceiver>(1, 1, SimulatedReceiver::Pacing::Manual);
    frameDataBuffer* buffer = new frameDataBuffer;
    tvusb* usb = new tvusb;
    Router router;
    TestLink link;
    std::shared_ptr<StepClock> clock = std::make_shared<StepClock>(false);

    World() {
        const std::string templatePath = TestCharacter::installConnectionTemplate();
        for (uint package : {WornSuit, BlankSuit, MissingSuit, GlovedSuit}) {
            TestActor a;
            a.item = QSharedPointer<QObject>(new QObject);
            a.connection = ModelConnection::create();
            a.connection->load(QString::fromStdString(templatePath));
            a.connection->dataPackageNumber = package;
            osg::ref_ptr<osg::Node> copy =
                package == WornSuit ? standardCharacter() : osg::ref_ptr<osg::Node>(TestCharacter::build());
            if (!copy)
                throw std::runtime_error("cannot read the standard character");
            scene->addChild(copy);
            a.root = copy;
            a.model = new ActorModel(copy.get());
            a.model->initSkeletonSpace();
            for (const char* bone : DirectionBones)
                for (const char* name : {bone, childOf(bone)})
                    if (osgAnimation::Bone* b = a.model->findBone(name))
                        a.rest[name] = b->getMatrixInSkeletonSpace().getTrans();
            a.connection->setModel(a.model);
            a.model->setConnection(a.connection);
            router.connections.push_back(a.connection);
            link.actors[package] = a;
        }
        receiver->addSuit(SimulatedSuit(WornSuit, SimulatedSuit::bodyNodes(BodyNodes)));
        receiver->addSuit(
            SimulatedSuit(BlankSuit, SimulatedSuit::bodyNodes(BodyNodes), 0x0001 | 0x2000 | 0x4000));
        std::vector<uint8_t> gloved = SimulatedSuit::bodyNodes(BodyNodes);
        for (uint8_t finger : SimulatedSuit::fingerNodes(16, SimulatedSuit::FirstFingerNode))
            gloved.push_back(finger);
        receiver->addSuit(SimulatedSuit(GlovedSuit, gloved));
        WearerScript wearer;
        wearer.enabled = true;
        receiver->setWearer(wearer);
        receiver->setLateNodes({3, 7});
        SimulatedUsb::instance().setTimeoutScale(0.01);
        SimulatedUsb::instance().plug(receiver);

        GlobalObjectManage* registry = GlobalObjectManage::instance();
        registry->frameBuffer = buffer;
        registry->usbDevice = usb;
        buffer->setFrameRouter(&router);
        QObject::connect(static_cast<USBManager*>(usb->getUsbManager()), &USBManager::newDataReaded, buffer,
                         &frameDataBuffer::onRecNewUsbData, Qt::DirectConnection);
        usb->initUSB();
    }
    ~World() {
        usb->stopUSB();
        buffer->setFrameRouter(nullptr);
    }

    // Every node of both suits has delivered the last sample produced.
    bool framesCaughtUp() {
        for (const SimulatedSuit& suit : receiver->suits()) {
            for (int n = 0; n < BodyNodes; ++n) {
                SensorFrame f{};
                if (!buffer->frameOfPackageNode(suit.package(), uint(n), &f) ||
                    f.packetCounter != uint16_t(suit.counter() - 1))
                    return false;
            }
        }
        return true;
    }
    void sampleTicks(int ticks) {
        receiver->advanceTicks(ticks);
        ASSERT_TRUE(waitUntil([this] { return framesCaughtUp(); }));
        // The reader's queued notices (the packages it has seen) are handled too.
        QCoreApplication::processEvents();
    }
    int calibrateCommands() const {
        int n = 0;
        for (const auto& command : receiver->receivedCommands())
            if (command.size() > 7 && command[7] == SimulatedSuit::CalibrateCommand)
                ++n;
        return n;
    }
};

World* world = nullptr;

// The alignment failures the evaluation logs during one calibration.
int alignmentFailures = 0;
QtMessageHandler previousHandler = nullptr;
void countAlignmentFailures(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("calculateCoordConvert")))
        ++alignmentFailures;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// A fresh panel following `package`, its compass stopped so that it takes no frames away.
std::unique_ptr<StandPosWidget> panelOn(uint package) {
    auto panel = std::make_unique<StandPosWidget>(nullptr, &world->link, world->clock);
    emit world->link.list.packSelected(package);
    panel->compassTimer.stop();
    return panel;
}

// Start button, then every tick of the sequence; the worn suit samples 50 ms before each tick.
void runCalibration(StandPosWidget& panel) {
    alignmentFailures = 0;
    const int commandsBefore = world->calibrateCommands();
    panel.startButton()->click();
    ASSERT_EQ(panel.isCalibrating, 1);
    if (panel.currentPackage != MissingSuit) {
        ASSERT_TRUE(waitUntil([&] { return world->calibrateCommands() > commandsBefore; }));
    }
    for (int k = 1; k <= SequenceTicks; ++k) {
        world->sampleTicks(5);
        world->clock->advance(StandPosWidget::TickMs);
        ASSERT_TRUE(waitUntil([&] { return panel.tickCount >= k; })) << "tick " << k;
    }
    ASSERT_TRUE(waitUntil([&] { return panel.isCalibrating == 0; }));
}

double angleBetween(const osg::Vec3d& a, const osg::Vec3d& b) {
    return std::acos(std::max(-1.0, std::min(1.0, (a * b) / (a.length() * b.length()))));
}

osg::Quat osgQuat(const double q[4]) {
    return osg::Quat(q[1], q[2], q[3], q[0]);
}

// After a calibration the driven bones follow the wearer: for every body node, the rotation the
// binding hands the actor turns the bone's axes as the wearer's bone turned them.
void expectBonesFollowTheWearer(ActorModel& actor) {
    world->sampleTicks(30); // free movement
    const SimulatedSuit next = world->receiver->suits().at(0);
    world->sampleTicks(1);
    for (int n = 0; n < BodyNodes; ++n) {
        SCOPED_TRACE("node " + std::to_string(n));
        double pose[4];
        next.bonePose(size_t(n), pose);
        const auto keys = ActorModelTestAccess::keyframeCopy(actor, unsigned(n + 1));
        ASSERT_FALSE(keys.empty());
        const osg::Quat driven = keys.back().getValue();
        for (const osg::Vec3d axis : {osg::Vec3d(1, 0, 0), osg::Vec3d(0, 1, 0), osg::Vec3d(0, 0, -1)})
            EXPECT_LT(angleBetween(driven * axis, osgQuat(pose) * axis), 0.5 * M_PI / 180.0);
    }
}

// Every limb row of the suit's nodes got its alignment from this calibration's samples: it is the
// node's mounting, and the only failures logged are the rows of nodes the suit does not have (the
// template's finger rows), which keep their values.
void expectEveryLimbRowEvaluated(const TestActor& actor, const SimulatedSuit& suit) {
    int absent = 0;
    for (const ConnectionEntry* row : actor.connection->entries()) {
        if (row->rotationpattern == 0)
            continue;
        if (row->sensorType > unsigned(BodyNodes)) {
            ++absent;
            continue;
        }
        SCOPED_TRACE("sensor type " + std::to_string(row->sensorType));
        double mount[4];
        suit.mounting(row->sensorType - 1, mount);
        EXPECT_GT(std::abs(row->alignmentQuat.asVec4() * osgQuat(mount).asVec4()),
                  std::cos(0.25 * M_PI / 180.0));
    }
    EXPECT_EQ(absent, 16);
    EXPECT_EQ(alignmentFailures, absent);
}

struct RowValues {
    osg::Quat calibration, initial, alignment;
    float z[3], i[3];
    bool operator==(const RowValues& o) const {
        return calibration == o.calibration && initial == o.initial && alignment == o.alignment &&
               std::equal(z, z + 3, o.z) && std::equal(i, i + 3, o.i);
    }
};

std::vector<RowValues> rowValues(const ModelConnection& c) {
    std::vector<RowValues> out;
    for (const ConnectionEntry* r : c.entries()) {
        RowValues v{r->calibrationQuat, r->initialQuat, r->alignmentQuat, {}, {}};
        std::copy(r->zPoseVector, r->zPoseVector + 3, v.z);
        std::copy(r->iPoseVector, r->iPoseVector + 3, v.i);
        out.push_back(v);
    }
    return out;
}

TEST(StandPosWidgetTest, AfterConstructionNothingIsCalibrated) {
    StandPosWidget panel(nullptr, &world->link, world->clock);
    EXPECT_EQ(panel.statusLabel()->text(), QString::fromUtf8("未校准"));
    EXPECT_EQ(panel.zPoseBar()->value(), 0);
    EXPECT_EQ(panel.iPoseBar()->value(), 0);
    EXPECT_TRUE(panel.floorCheckBox()->isChecked());
    EXPECT_FALSE(panel.unity3DCheckBox()->isChecked());
    EXPECT_FALSE(panel.compassTimer.isActive());
    panel.unity3DCheckBox()->setChecked(true);
    EXPECT_TRUE(world->link.forwarding);
    panel.unity3DCheckBox()->setChecked(false);
    // Without a current actor the start does nothing.
    panel.startButton()->click();
    EXPECT_EQ(panel.isCalibrating, 0);
}

TEST(StandPosWidgetTest, WholeCalibrationRecoversTheMountingsAndDrivesTheActor) {
    world->sampleTicks(1);
    auto panel = panelOn(WornSuit);
    TestActor& actor = world->link.actors[WornSuit];
    ASSERT_EQ(panel->currentActorModel, actor.model);
    QSignalSpy finished(panel.get(), &StandPosWidget::startStandarding);
    const int commandsBefore = world->calibrateCommands();

    runCalibration(*panel);

    // The start's three sends are one pending command at the receiver; the late nodes were told
    // again until they calibrated.
    EXPECT_GT(world->calibrateCommands(), commandsBefore + 1);
    const SimulatedSuit suit = world->receiver->suits().at(0);
    for (int n = 0; n < BodyNodes; ++n)
        EXPECT_TRUE(suit.nodeCalibrating(size_t(n))) << "node " << n;
    EXPECT_EQ(actor.text, QString::fromUtf8("已校准"));
    EXPECT_EQ(panel->tipsLabel()->text(), QString::fromUtf8("已校准"));
    EXPECT_EQ(panel->statusLabel()->text(), QString::fromUtf8("已校准"));
    EXPECT_EQ(panel->iPoseBar()->value(), 100);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(actor.connection->state, int(ModelConnection::Driving));
    EXPECT_EQ(actor.connection->bonesBound, 1);
    EXPECT_EQ(actor.model->callbackObject()->paused, 0);

    expectEveryLimbRowEvaluated(actor, suit);
    expectBonesFollowTheWearer(*actor.model);
}

TEST(StandPosWidgetTest, SecondCalibrationNeedsNoRebind) {
    TestActor& actor = world->link.actors[WornSuit];
    ConnectionEntry* first = actor.connection->entries().at(0);
    const osg::Matrixd sentinel(osg::Matrixd::translate(1, 2, 3));
    first->boneStackMatrix = sentinel;
    auto panel = panelOn(WornSuit);
    EXPECT_EQ(panel->zPoseBar()->value(), 100); // shown as calibrated
    QSignalSpy finished(panel.get(), &StandPosWidget::startStandarding);

    // Rows that fell back to the first calibration's values would still drive the bones right.
    {
        QMutexLocker lock(&actor.connection->connectionMutex);
        for (ConnectionEntry* row : actor.connection->entries())
            row->alignmentQuat = osg::Quat();
    }

    runCalibration(*panel);

    EXPECT_EQ(finished.count(), 1);
    expectEveryLimbRowEvaluated(actor, world->receiver->suits().at(0));
    EXPECT_EQ(first->boneStackMatrix, sentinel);
    EXPECT_EQ(actor.text, QString::fromUtf8("已校准"));
    expectBonesFollowTheWearer(*actor.model);
}

// The skeleton as the viewer's update traversal poses it: every bone the suit drives points where the
// wearer's bone points, its rest direction turned by the wearer's bone pose. The solver's own knee
// bend (3 and 5 degrees) is within the tolerance; a bone off by a right angle is not.
TEST(StandPosWidgetTest, DrivenSkeletonPointsItsBonesAsTheWearerDoes) {
    TestActor& actor = world->link.actors[WornSuit];
    ASSERT_EQ(actor.connection->state, int(ModelConnection::Driving));
    std::map<std::string, size_t> nodeOfBone;
    for (const ConnectionEntry* row : actor.connection->entries())
        if (row->sensorType <= unsigned(BodyNodes))
            nodeOfBone[row->connectedBone.toStdString()] = row->sensorType - 1;
    osg::ref_ptr<osg::FrameStamp> stamp = new osg::FrameStamp;
    osgUtil::UpdateVisitor update;
    update.setFrameStamp(stamp.get());
    auto frame = [&] {
        stamp->setFrameNumber(stamp->getFrameNumber() + 1);
        actor.root->accept(update);
    };
    frame(); // the solver's set-up after the calibration

    for (int moment = 0; moment < 4; ++moment) {
        world->sampleTicks(37); // on through the free movement
        const SimulatedSuit next = world->receiver->suits().at(0);
        world->sampleTicks(1);
        ActorModelTestAccess::advanceClock(*actor.model, 1.0); // sample at the newest key frames
        frame();
        for (const char* bone : DirectionBones) {
            SCOPED_TRACE(std::string(bone) + " at moment " + std::to_string(moment));
            double pose[4];
            next.bonePose(nodeOfBone.at(bone), pose);
            const osg::Vec3d restDirection = actor.rest.at(childOf(bone)) - actor.rest.at(bone);
            const osg::Vec3d driven =
                actor.model->findBone(childOf(bone))->getMatrixInSkeletonSpace().getTrans() -
                actor.model->findBone(bone)->getMatrixInSkeletonSpace().getTrans();
            EXPECT_LT(angleBetween(driven, osgQuat(pose) * restDirection) * 180.0 / M_PI, 6.0);
        }
    }
}

// With gloves on, the finger rows of the template calibrate as the limbs do: the wearer's
// fingers give a vertical in each pose, and every row's alignment recovers its node's mounting.
TEST(StandPosWidgetTest, AGlovedSuitCalibratesItsFingerRowsToo) {
    world->sampleTicks(1);
    auto panel = panelOn(GlovedSuit);
    TestActor& actor = world->link.actors[GlovedSuit];
    runCalibration(*panel);
    const SimulatedSuit suit = world->receiver->suits().at(2);
    ASSERT_EQ(suit.package(), GlovedSuit);
    int fingerRows = 0;
    for (const ConnectionEntry* row : actor.connection->entries()) {
        if (row->rotationpattern == 0)
            continue;
        SCOPED_TRACE("sensor type " + std::to_string(row->sensorType));
        if (row->sensorType > unsigned(BodyNodes))
            ++fingerRows;
        double mount[4];
        suit.mounting(row->sensorType - 1, mount);
        EXPECT_GT(std::abs(row->alignmentQuat.asVec4() * osgQuat(mount).asVec4()),
                  std::cos(0.25 * M_PI / 180.0));
    }
    EXPECT_EQ(fingerRows, 16);
    EXPECT_EQ(alignmentFailures, 0);
    EXPECT_EQ(actor.text, QString::fromUtf8("已校准"));
}

struct FailureCase {
    const char* name;
    uint package;
    bool drivingBefore;
};

TEST(StandPosWidgetTest, WithoutUsableFramesTheCalibrationFailsAndChangesNothing) {
    const FailureCase cases[] = {
        {"no frames at all", MissingSuit, false},
        {"only zero vectors", BlankSuit, true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestActor& actor = world->link.actors[c.package];
        if (c.drivingBefore) {
            actor.model->startDriving(actor.connection.toWeakRef());
            actor.connection->state = ModelConnection::Driving;
        }
        const int stateBefore = actor.connection->state;
        const std::vector<RowValues> before = rowValues(*actor.connection);
        auto panel = panelOn(c.package);
        QSignalSpy finished(panel.get(), &StandPosWidget::startStandarding);

        runCalibration(*panel);

        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(rowValues(*actor.connection) == before);
        EXPECT_EQ(actor.connection->state, stateBefore);
        EXPECT_EQ(actor.model->callbackObject()->paused, c.drivingBefore ? 0 : 1);
        EXPECT_EQ(actor.text, QString::fromUtf8("未校准"));
        EXPECT_TRUE(panel->tipsLabel()->text().startsWith(StandPosWidget::failedText()));
        EXPECT_EQ(panel->statusLabel()->text(), StandPosWidget::failedText());
        // The reason is on screen, not only in a hidden label.
        EXPECT_FALSE(panel->tipsLabel()->isHidden());
        EXPECT_TRUE(panel->tipsLabel()->text().contains(QLatin1String("Z Pose")))
            << panel->tipsLabel()->text().toStdString();
        EXPECT_EQ(panel->statusLabel()->toolTip(), panel->tipsLabel()->text());
        // The next start hides it again.
        panel->startButton()->click();
        EXPECT_TRUE(panel->tipsLabel()->isHidden());
        world->clock->advance(StandPosWidget::TickMs * SequenceTicks);
        ASSERT_TRUE(waitUntil([&] { return panel->isCalibrating == 0; }));
    }
}

TEST(StandPosWidgetTest, SelectingAnActorWithoutAModelClearsThePreviousOne) {
    auto panel = panelOn(WornSuit);
    ASSERT_TRUE(panel->currentActorModel);
    TestActor& missing = world->link.actors[MissingSuit];
    const osg::ref_ptr<ActorModel> kept = missing.model;
    missing.connection->setModel(nullptr);
    emit world->link.list.packSelected(MissingSuit);
    EXPECT_EQ(panel->currentPackage, MissingSuit);
    EXPECT_FALSE(panel->currentActorModel);
    panel->startButton()->click();
    EXPECT_EQ(panel->isCalibrating, 0);
    missing.connection->setModel(kept);
}

// A busy machine: in each pose's second the readers and the timer thread are held up. The frames
// the pose sent early were taken by the compass, the sampling ticks then come back to back with no
// new frame, and the held frames arrive only after them. The pose was measured all the same.
struct HeldUpCase {
    const char* name;
    int framesUntil;    // ms into the pose up to which frames arrive on time
    int compassAt;      // ms into the pose (negative: before it) when the compass takes the frames
    int framesResumeAt; // ms into the pose from which the held frames arrive again
};

void runHeldUpCalibration(StandPosWidget& panel, const HeldUpCase& c) {
    alignmentFailures = 0;
    const int commandsBefore = world->calibrateCommands();
    panel.startButton()->click();
    ASSERT_EQ(panel.isCalibrating, 1);
    ASSERT_TRUE(waitUntil([&] { return world->calibrateCommands() > commandsBefore; }));
    int heldSamples = 0;
    for (int k = 1; k <= SequenceTicks; ++k) {
        const int t = k * StandPosWidget::TickMs;
        const int intoPose = t >= 7000 - 1000 ? t - 7000 : t - 3000;
        const bool held = intoPose > c.framesUntil && intoPose < c.framesResumeAt;
        if (held) {
            heldSamples += 5;
        } else {
            // The piled-up ticks were handled, back to back, before the held frames come in.
            ASSERT_TRUE(waitUntil([&] { return panel.tickCount >= k - 1; })) << "tick " << k;
            world->receiver->advanceTicks(heldSamples); // the suit kept sampling meanwhile
            heldSamples = 0;
            world->sampleTicks(5);
        }
        if (intoPose == c.compassAt)
            panel.onCompassTimer();
        world->clock->advance(StandPosWidget::TickMs);
        // While held, the timer thread's due points pile up and are handled together later.
        if (!held)
            ASSERT_TRUE(waitUntil([&] { return panel.tickCount >= k; })) << "tick " << k;
    }
    ASSERT_TRUE(waitUntil([&] { return panel.isCalibrating == 0; }));
}

TEST(StandPosWidgetTest, ASoundCalibrationSurvivesLateThreads) {
    const HeldUpCase cases[] = {
        {"the compass took the pose's early frames", 50, 100, 750},
        {"the pose's frames come only after its sampling ticks", -50, -50, 750},
    };
    for (const HeldUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        world->sampleTicks(200); // the earlier calibrations are over
        auto panel = panelOn(WornSuit);
        TestActor& actor = world->link.actors[WornSuit];
        QSignalSpy finished(panel.get(), &StandPosWidget::startStandarding);

        runHeldUpCalibration(*panel, c);

        EXPECT_EQ(finished.count(), 1);
        EXPECT_TRUE(actor.text.startsWith(StandPosWidget::calibratedText())) << actor.text.toStdString();
        EXPECT_TRUE(panel->tipsLabel()->isHidden());
        expectEveryLimbRowEvaluated(actor, world->receiver->suits().at(0));
    }
}

TEST(StandPosWidgetTest, NodesThatNeverCalibrateAreNamedAbnormal) {
    world->sampleTicks(200); // the earlier calibrations' nodes have stopped calibrating
    world->receiver->setAcknowledgeCommands(false); // the nodes never hear a command
    auto panel = panelOn(WornSuit);
    runCalibration(*panel);
    world->receiver->setAcknowledgeCommands(true);
    EXPECT_EQ(world->link.actors[WornSuit].text, StandPosWidget::calibratedWithFaultsText());
    EXPECT_TRUE(panel->tipsLabel()->text().contains(
        QString::fromUtf8("未进入校准节点：0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,")))
        << panel->tipsLabel()->text().toStdString();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    previousHandler = qInstallMessageHandler(countAlignmentFailures);
    world = new World;
    const int result = RUN_ALL_TESTS();
    delete world;
    return result;
}

#include "StandPosWidgetTest.moc"
