#include "ActorListDock.h"
#include "ActorModelTestAccess.h"
#include "DrivenActorItem.h"
#include "GlobalObjectManage.h"
#include "frameDataBuffer.h"
#include "tvusbRecords.h"

#include <QApplication>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <osg/observer_ptr>
#include <thread>
#include <vector>

using Access = ActorModelTestAccess;

namespace {

// An actor as the actor list builds it: scene copy, binding from the template, driving started.
QSharedPointer<ActorItem> makeActor(osg::Group* scene, uint package, const QString& name) {
    // The template's binding as it is: no calibration has run.
    return TestCharacter::drivenActorItem(scene, package, name, {name.toStdString(), false});
}

SensorFrame frameOf(uint package, uint node, uint counter) {
    SensorFrame f{};
    f.id = NodeAddress::make(package, node);
    f.flags = QuaternionGroupFlag;
    f.quat[0] = 1.0f;
    f.packetCounter = counter;
    return f;
}

size_t keyframes(const QSharedPointer<ActorItem>& item, unsigned sensorType) {
    return Access::keyframeCopy(*item->actorModel(), sensorType).size();
}

} // namespace

TEST(ActorListDock, RoutesEachFrameToTheActorOfItsPackage) {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    ActorListDock dock;
    auto first = makeActor(scene.get(), 3, "Actor1");
    auto second = makeActor(scene.get(), 5, "Actor2");
    EXPECT_EQ(first->calibrationText(), QString::fromUtf8("未校准"));
    dock.enterActor(first);
    dock.enterActor(second);
    EXPECT_EQ(dock.findActorItem(3), first);
    EXPECT_EQ(dock.findActorItem(4), nullptr);

    dock.routeSensorFrame(frameOf(3, 2, 1));
    dock.routeSensorFrame(frameOf(5, 2, 1));
    dock.routeSensorFrame(frameOf(5, 4, 1));
    dock.routeSensorFrame(frameOf(4, 2, 1)); // no actor: dropped
    EXPECT_EQ(keyframes(first, 3), 3u);
    EXPECT_EQ(keyframes(first, 5), 2u);
    EXPECT_EQ(keyframes(second, 3), 3u);
    EXPECT_EQ(keyframes(second, 5), 3u);
}

// The placeholder leaves the scene and the table, and its actor is freed at once, in the GUI
// thread, although the actor and its binding refer to each other.
TEST(ActorListDock, RemovedPlaceholderIsFreed) {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    ActorListDock dock;
    auto placeholder = makeActor(scene.get(), NodeAddress::NoDevicePackage, "Actor1");
    dock.enterActor(placeholder);
    dock.hasPlaceholder = true;
    osg::observer_ptr<ActorModel> actor = placeholder->actorModel().get();
    QWeakPointer<ModelConnection> connection = placeholder->modelConnection();
    placeholder.reset();

    dock.removePlaceholderActor();
    EXPECT_EQ(scene->getNumChildren(), 0u);
    EXPECT_EQ(dock.findActorItem(NodeAddress::NoDevicePackage), nullptr);
    EXPECT_FALSE(actor.valid());
    EXPECT_TRUE(connection.isNull());
    dock.routeSensorFrame(frameOf(NodeAddress::NoDevicePackage, 1, 1));
    dock.removePlaceholderActor(); // nothing left to remove
}

// Reader threads route frames while the GUI thread adds and removes actors: a lookup keeps the
// binding alive while it is used, and a removed actor is never reached afterwards.
TEST(ActorListDock, RoutingFromReaderThreadsWhileTheGuiThreadChangesTheTable) {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    ActorListDock dock;
    auto steady = makeActor(scene.get(), 7, "Actor1");
    dock.enterActor(steady);
    constexpr int Readers = 3;
    constexpr uint FramesPerReader = 3000; // all kept: below the channel's cut
    std::atomic<int> running{Readers};
    std::vector<std::thread> readers;
    for (int t = 0; t < Readers; ++t)
        readers.emplace_back([&, t] {
            for (uint counter = 1; counter <= FramesPerReader; ++counter) {
                dock.routeSensorFrame(frameOf(7, static_cast<uint>(t), counter));
                dock.routeSensorFrame(frameOf(NodeAddress::NoDevicePackage, static_cast<uint>(t), counter));
            }
            --running;
        });
    for (int round = 0; round < 20 || running.load() > 0; ++round) {
        auto churn = makeActor(scene.get(), NodeAddress::NoDevicePackage, "Actor2");
        osg::observer_ptr<ActorModel> watch = churn->actorModel().get();
        dock.enterActor(churn);
        churn.reset();
        dock.removePlaceholderActor();
        ASSERT_FALSE(watch.valid()) << "round " << round;
    }
    for (auto& reader : readers)
        reader.join();
    // Every frame of the steady actor arrived: node t drives sensor type t + 1.
    for (unsigned st = 1; st <= Readers; ++st)
        EXPECT_EQ(keyframes(steady, st), 2u + FramesPerReader);
}

// The tree's current row and the current actor are one: however the row moves (arrow keys, a
// click, the program choosing an actor), the actor follows, and the highlight follows the actor.
TEST(ActorListDock, TheCurrentActorFollowsTheCurrentRow) {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    ActorListDock dock;
    QTreeWidget* tree = dock.actorTree();
    // Rows as the list lays them out: actor row, then its node table's row under it.
    for (uint package : {3u, 5u, 9u}) {
        auto* row = new QTreeWidgetItem(QStringList() << QStringLiteral("Actor%1").arg(package));
        row->setData(0, Qt::UserRole, package);
        tree->addTopLevelItem(row);
        new QTreeWidgetItem(row, QStringList() << QString());
    }
    tree->expandAll();
    QSignalSpy chosen(&dock, &ActorListDock::packSelected);
    dock.resize(170, 400);
    dock.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dock));

    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_EQ(dock.currentPackage, 3u);

    struct Step {
        Qt::Key key;
        uint package;
    };
    // Down goes through the node table's row of actor 3 (still actor 3) to actor 5, and so on.
    const Step steps[] = {{Qt::Key_Down, 3}, {Qt::Key_Down, 5}, {Qt::Key_Down, 5}, {Qt::Key_Down, 9},
                          {Qt::Key_Up, 5},   {Qt::Key_Home, 3}, {Qt::Key_End, 9}};
    for (const Step& step : steps) {
        QTest::keyClick(tree, step.key);
        SCOPED_TRACE(tree->currentItem() ? tree->currentItem()->text(0).toStdString() : "no row");
        EXPECT_EQ(dock.currentPackage, step.package);
        ASSERT_FALSE(chosen.isEmpty());
        EXPECT_EQ(chosen.last().at(0).toUInt(), step.package);
    }

    // The program chooses the first actor: the highlight moves there without a key.
    dock.currentPackage = 0;
    dock.enterActor(makeActor(scene.get(), 3, "Actor3"));
    dock.enterActor(makeActor(scene.get(), 5, "Actor5"));
    dock.onSetFollowCurModel(false);
    EXPECT_EQ(dock.currentPackage, 3u);
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    // Clicking a row chooses it and highlights it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(tree->topLevelItem(1)).center());
    EXPECT_EQ(dock.currentPackage, 5u);
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1));
}

// A frame hub that tells which of its signals anyone hears.
struct HeardHub : frameDataBuffer {
    template <typename Signal> bool heard(Signal signal) const {
        return isSignalConnected(QMetaMethod::fromSignal(signal));
    }
};

// The magnetic display switch swaps the hub's per-node signal the list hears: link states while
// it is off, field states while it is on; switching to the state it is in changes nothing.
TEST(ActorListDock, TheMagneticSwitchSwapsTheNodeSignalItHears) {
    HeardHub hub;
    GlobalObjectManage::instance()->frameBuffer = &hub;
    {
        ActorListDock dock;
        EXPECT_TRUE(hub.heard(&frameDataBuffer::FrameSendNodeStatus));
        EXPECT_FALSE(hub.heard(&frameDataBuffer::InStrongMagneticFiled));
        EXPECT_TRUE(hub.heard(&frameDataBuffer::FrameSendBatteryRemain));
        EXPECT_TRUE(hub.heard(&frameDataBuffer::FrameSendAnimStatus));
        for (bool on : {true, true, false, false, true, false}) {
            dock.onShowMagneticStatus(on);
            SCOPED_TRACE(on ? "on" : "off");
            EXPECT_EQ(hub.heard(&frameDataBuffer::FrameSendNodeStatus), !on);
            EXPECT_EQ(hub.heard(&frameDataBuffer::InStrongMagneticFiled), on);
            EXPECT_TRUE(hub.heard(&frameDataBuffer::FrameSendBatteryRemain));
        }
    }
    EXPECT_FALSE(hub.heard(&frameDataBuffer::FrameSendNodeStatus)) << "the list's connections go with it";
    GlobalObjectManage::instance()->frameBuffer = nullptr;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
