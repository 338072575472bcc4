#include "frameDataBuffer.h"

#include "ActorModelTestAccess.h"
#include "DrivenActor.h"
#include "TestCharacter.h"

#include "MotionCoreLinks.h"
#include <map>
#include <osg/MatrixTransform>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <array>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using Access = ActorModelTestAccess;

namespace {

// The hub with a clock the test sets.
class ClockedHub : public frameDataBuffer {
public:
    qint64 nowMs = 1'000'000;

protected:
    qint64 currentTimeMs() const override { return nowMs; }
};

SensorFrame frameOf(uint package, uint nodeByte, uint counter = 1) {
    SensorFrame f{};
    f.id = NodeAddress::make(package, nodeByte);
    f.quat[0] = 1.0f;
    f.flags = QuaternionGroupFlag;
    f.packetCounter = counter;
    f.magneticNormal = 1;
    return f;
}

// The actor list's role: each package's frames go to its actor's binding.
class PackageRouter : public SensorFrameRouter {
public:
    std::map<uint, QSharedPointer<ModelConnection>> bindings;
    void routeSensorFrame(const SensorFrame& frame) override {
        const auto it = bindings.find(NodeAddress::package(frame.id));
        if (it != bindings.end())
            it->second->onSensorFrame(frame);
    }
};

TestCharacter::DrivenActor makeActor(osg::Group* scene, uint package, const std::string& name) {
    osg::ref_ptr<osg::MatrixTransform> copy = TestCharacter::build({false});
    scene->addChild(copy.get());
    // The template's binding as it is: no calibration has run.
    return TestCharacter::driveActor(copy.get(), package, TestCharacter::installConnectionTemplate(),
                                     {name, false});
}

std::vector<uint> nodesOf(const std::vector<SensorFrame>& frames, uint count) {
    std::vector<uint> out;
    for (uint i = 0; i < count; ++i)
        out.push_back(frames[i].id);
    return out;
}

} // namespace

TEST(frameDataBuffer, SequenceCountsFramesSinceTheLastConsumingCopy) {
    ClockedHub hub;
    std::vector<SensorFrame> out(frameDataBuffer::MaxFramesPerPackage);
    uint count = 99;
    hub.onRecNewUsbData(frameOf(2, 5));
    hub.onRecNewUsbData(frameOf(2, 5));
    hub.onRecNewUsbData(frameOf(2, 1));
    hub.onRecNewUsbData(frameOf(3, 1));

    hub.copySuitFrames(2, out.data(), uint(out.size()), count, false);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(nodesOf(out, count), (std::vector<uint>{NodeAddress::make(2, 1), NodeAddress::make(2, 5)}));
    EXPECT_EQ(out[0].sequence, 1u);
    EXPECT_EQ(out[1].sequence, 2u);
    EXPECT_EQ(out[1].receiveTimeMs, hub.nowMs);
    // Without consume the same frames come again.
    hub.copySuitFrames(2, out.data(), uint(out.size()), count, false);
    EXPECT_EQ(count, 2u);

    hub.copySuitFrames(2, out.data(), uint(out.size()), count, true);
    EXPECT_EQ(count, 2u);
    hub.copySuitFrames(2, out.data(), uint(out.size()), count, true);
    EXPECT_EQ(count, 0u);
    hub.onRecNewUsbData(frameOf(2, 5));
    hub.copySuitFrames(2, out.data(), uint(out.size()), count, true);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].sequence, 1u);
    hub.copySuitFrames(7, out.data(), uint(out.size()), count, true);
    EXPECT_EQ(count, 0u);
}

// A package with finger nodes holds more nodes than a 17-frame buffer: the copy stops at the
// stated capacity, and the frames that found no room are neither lost nor written past the end.
TEST(frameDataBuffer, CopyNeverWritesPastTheStatedRoom) {
    ClockedHub hub;
    constexpr uint Nodes = 17 + 30; // body nodes and two hands of finger nodes
    for (uint n = 0; n < Nodes; ++n)
        hub.onRecNewUsbData(frameOf(4, n < 17 ? n : (NodeAddress::FingerKind << 6) | (n - 17)));
    constexpr uint Room = 17;
    std::vector<SensorFrame> out(Room + 1);
    out[Room].id = 0xDEADBEEF; // guard
    uint count = 0;
    hub.copySuitFrames(4, out.data(), Room, count, true);
    EXPECT_EQ(count, Room);
    EXPECT_EQ(out[Room].id, 0xDEADBEEFu);
    // The rest stays unread for the next call.
    hub.copySuitFrames(4, out.data(), Room, count, true);
    EXPECT_EQ(count, Room);
    hub.copySuitFrames(4, out.data(), Room, count, true);
    EXPECT_EQ(count, Nodes - 2 * Room);
    EXPECT_EQ(out[Room].id, 0xDEADBEEFu);
    hub.copySuitFrames(4, nullptr, Room, count, true);
    EXPECT_EQ(count, 0u);

    // All at once with the full room.
    for (uint n = 0; n < Nodes; ++n)
        hub.onRecNewUsbData(frameOf(4, n < 17 ? n : (NodeAddress::FingerKind << 6) | (n - 17)));
    std::vector<SensorFrame> all(frameDataBuffer::MaxFramesPerPackage);
    hub.copySuitFrames(4, all.data(), uint(all.size()), count, false);
    EXPECT_EQ(count, Nodes);
}

TEST(frameDataBuffer, FrameOfNodeTakesTheLowestPackageAndLeavesMissesAlone) {
    ClockedHub hub;
    SensorFrame a = frameOf(9, 3);
    a.battery = 9;
    SensorFrame b = frameOf(4, 3);
    b.battery = 4;
    hub.onRecNewUsbData(a);
    hub.onRecNewUsbData(b);
    SensorFrame out{};
    EXPECT_TRUE(hub.frameOfNode(3, &out));
    EXPECT_EQ(out.battery, 4);
    out.battery = 77;
    EXPECT_FALSE(hub.frameOfNode(11, &out));
    EXPECT_EQ(out.battery, 77);
}

// One lock for all of a frame's nodes: each request gets what the single lookup gives, body nodes
// before finger nodes of the same number, other packages' nodes never, misses left alone.
TEST(frameDataBuffer, NodesOfAPackageAtOnceAreTheSingleLookups) {
    ClockedHub hub;
    uint counter = 1;
    for (uint package : {3u, 4u, 5u})
        for (uint n = 0; n < 20; n += package == 4 ? 1 : 3) {
            for (uint kind : {0u, NodeAddress::FingerKind}) {
                if (kind && n % 2)
                    continue;
                SensorFrame f = frameOf(package, (kind << 6) | n, counter);
                f.group2[0] = float(package * 100 + n);
                f.group2[1] = float(kind);
                f.battery = uint8_t(counter++);
                hub.onRecNewUsbData(f);
            }
        }
    std::vector<uint> nodes;
    for (uint n = 0; n < 23; ++n)
        nodes.push_back(n);
    nodes.push_back(5); // asked twice
    nodes.push_back(64);
    nodes.push_back(200);
    for (uint package : {2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(package);
        std::vector<SensorFrame> single(nodes.size()), batch(nodes.size());
        std::vector<std::pair<uint, SensorFrame*>> requests;
        int found = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            single[i].battery = batch[i].battery = 222; // a miss leaves it
            found += hub.frameOfPackageNode(package, nodes[i], &single[i]) ? 1 : 0;
            requests.emplace_back(nodes[i], &batch[i]);
        }
        EXPECT_EQ(hub.framesOfPackageNodes(package, requests.data(), requests.size()), found);
        EXPECT_EQ(found > 0, package != 2u);
        for (size_t i = 0; i < nodes.size(); ++i) {
            SCOPED_TRACE(nodes[i]);
            EXPECT_EQ(std::memcmp(&single[i], &batch[i], sizeof(SensorFrame)), 0);
        }
    }
}

// The fetch of a package's node frames follows the table as nodes arrive (finger nodes before the
// body node of their number, too) and fall silent one by one: after every step each request gets
// what the single lookup gives.
TEST(frameDataBuffer, NodesOfAPackageAtOnceFollowNodesThatComeAndGo) {
    ClockedHub hub;
    auto compare = [&hub](const char* step) {
        SCOPED_TRACE(step);
        for (uint package : {6u, 7u, 8u}) {
            std::vector<SensorFrame> single(40), batch(40);
            std::vector<std::pair<uint, SensorFrame*>> requests;
            int found = 0;
            for (uint n = 0; n < 40; ++n) {
                single[n].battery = batch[n].battery = 222;
                found += hub.frameOfPackageNode(package, n, &single[n]) ? 1 : 0;
                requests.emplace_back(n, &batch[n]);
            }
            ASSERT_EQ(hub.framesOfPackageNodes(package, requests.data(), requests.size()), found);
            // The node vectors alone: those of the same frames, a miss left as it was.
            std::vector<std::array<float, 3>> vectors(40, {-7.0f, -7.0f, -7.0f});
            std::vector<std::pair<uint, float*>> vectorRequests;
            for (uint n = 0; n < 40; ++n)
                vectorRequests.emplace_back(n, vectors[n].data());
            ASSERT_EQ(hub.nodeVectorsOfPackageNodes(package, vectorRequests.data(), vectorRequests.size()),
                      found);
            for (uint n = 0; n < 40; ++n) {
                ASSERT_EQ(std::memcmp(&single[n], &batch[n], sizeof(SensorFrame)), 0) << package << " " << n;
                const bool missed = single[n].battery == 222;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(vectors[n][c], missed ? -7.0f : single[n].group2[c]) << package << " " << n;
            }
        }
    };
    uint counter = 1;
    auto send = [&](uint package, uint nodeByte) {
        SensorFrame f = frameOf(package, nodeByte, counter);
        f.group2[0] = float(counter++);
        f.group2[1] = 0.5f * float(nodeByte);
        f.group2[2] = -float(package);
        hub.onRecNewUsbData(f);
    };
    compare("empty");
    // Finger nodes first, then the body nodes of the same numbers.
    for (uint n = 0; n < 6; ++n)
        send(7, (NodeAddress::FingerKind << 6) | n);
    compare("fingers");
    for (uint n = 0; n < 6; n += 2)
        send(7, n);
    send(6, 3);
    send(8, (2u << 6) | 4);
    send(8, 4);
    compare("bodies");
    // Newer frames of the same addresses.
    for (uint n = 0; n < 6; ++n)
        send(7, n % 2 ? (NodeAddress::FingerKind << 6) | n : n);
    compare("newer frames");
    // Body nodes fall silent: one node leaves per check, the finger node of its number stays.
    hub.nowMs += 5000;
    send(7, (NodeAddress::FingerKind << 6) | 0);
    send(7, (NodeAddress::FingerKind << 6) | 2);
    send(8, (2u << 6) | 4);
    hub.nowMs += frameDataBuffer::SilenceLimitMs - 1000;
    for (int check = 0; check < 12; ++check) {
        hub.onCheckPackageLink();
        compare("silence");
    }
    // A node that left comes back.
    send(7, 0);
    send(8, 4);
    compare("back");
}

TEST(frameDataBuffer, StatusSignalsOfOneFrame) {
    ClockedHub hub;
    QSignalSpy battery(&hub, &frameDataBuffer::FrameSendBatteryRemain);
    QSignalSpy version(&hub, &frameDataBuffer::FrameSendNodeVersion);
    QSignalSpy magnetic(&hub, &frameDataBuffer::InStrongMagneticFiled);
    QSignalSpy calibrating(&hub, &frameDataBuffer::NodeCalibrating);
    QSignalSpy direct(&hub, &frameDataBuffer::directNodeData);
    QSignalSpy magDone(&hub, &frameDataBuffer::MagneticCalibrateStatus);
    QSignalSpy newData(&hub, &frameDataBuffer::NewData);

    hub.onRecNewUsbData(frameOf(2, 1)); // battery 0, version 0, field normal
    EXPECT_EQ(battery.count(), 0);
    EXPECT_EQ(version.count(), 0);
    ASSERT_EQ(magnetic.count(), 1);
    EXPECT_FALSE(magnetic[0][2].toBool());
    EXPECT_EQ(calibrating.count(), 0);
    EXPECT_EQ(direct.count(), 1);
    ASSERT_EQ(magDone.count(), 1);
    EXPECT_FALSE(magDone[0][2].toBool());

    SensorFrame f = frameOf(2, 1);
    f.battery = 80;
    f.version = 0x020100;
    f.magneticNormal = 0;
    f.calibrating = 1;
    f.flags = (1u << 10) | (1u << 11);
    hub.directDataEnabled = false;
    hub.onRecNewUsbData(f);
    ASSERT_EQ(battery.count(), 1);
    EXPECT_EQ(battery[0][0].toUInt(), 2u);
    EXPECT_EQ(battery[0][1].toUInt(), NodeAddress::make(2, 1));
    EXPECT_EQ(battery[0][2].toUInt(), 80u);
    ASSERT_EQ(version.count(), 1);
    EXPECT_EQ(version[0][1].toUInt(), 0x020100u);
    EXPECT_TRUE(magnetic[1][2].toBool());
    EXPECT_EQ(calibrating.count(), 1);
    EXPECT_EQ(direct.count(), 1);
    EXPECT_TRUE(magDone[1][2].toBool());
    ASSERT_EQ(newData.count(), 2);
    const auto stored = newData[1][0].value<SensorFrame>();
    EXPECT_EQ(stored.sequence, 2u);
    EXPECT_EQ(stored.receiveTimeMs, hub.nowMs);
}

// A node streams 100 frames a second: an unchanged battery level or firmware version reaches the
// GUI thread once a second, a change at once; each node is judged on its own; a node found silent
// and back is announced afresh. The other status signals stay per frame.
TEST(frameDataBuffer, UnchangedBatteryAndVersionAreSaidOnceASecond) {
    ClockedHub hub;
    QSignalSpy battery(&hub, &frameDataBuffer::FrameSendBatteryRemain);
    QSignalSpy version(&hub, &frameDataBuffer::FrameSendNodeVersion);
    QSignalSpy magnetic(&hub, &frameDataBuffer::InStrongMagneticFiled);
    const qint64 start = hub.nowMs;
    struct Step {
        qint64 atMs; // since start
        uint node;
        uint8_t battery;
        uint32_t version;
        bool batterySaid, versionSaid;
    };
    const Step steps[] = {
        {0, 1, 80, 0x0102, true, true},      // first frame of the node
        {10, 1, 80, 0x0102, false, false},   // unchanged
        {10, 2, 80, 0x0102, true, true},     // another node, same values
        {20, 1, 79, 0x0102, true, false},    // battery changed
        {30, 1, 79, 0x0103, false, true},    // version changed
        {40, 1, 0, 0, false, false},         // zero is never said
        {999, 1, 80, 0x0102, true, true},    // back to the old values: changes
        {1998, 1, 80, 0x0102, false, false}, // 999 ms unchanged
        {1999, 1, 80, 0x0102, true, true},   // a second unchanged: said again
        {2500, 1, 80, 0x0102, false, false},
    };
    int frames = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.atMs);
        const int batteries = battery.count();
        const int versions = version.count();
        hub.nowMs = start + step.atMs;
        SensorFrame f = frameOf(5, step.node);
        f.battery = step.battery;
        f.version = step.version;
        hub.onRecNewUsbData(f);
        ++frames;
        ASSERT_EQ(battery.count(), batteries + (step.batterySaid ? 1 : 0));
        ASSERT_EQ(version.count(), versions + (step.versionSaid ? 1 : 0));
        if (step.batterySaid) {
            EXPECT_EQ(battery.last()[0].toUInt(), 5u);
            EXPECT_EQ(battery.last()[1].toUInt(), NodeAddress::make(5, step.node));
            EXPECT_EQ(battery.last()[2].toUInt(), step.battery);
        }
        if (step.versionSaid) {
            EXPECT_EQ(version.last()[1].toUInt(), step.version);
        }
    }
    EXPECT_EQ(magnetic.count(), frames);

    // Node 2 falls silent and is dropped with battery 0; its next frame is said at once.
    hub.nowMs = start + 2510;
    hub.onRecNewUsbData(frameOf(5, 1));
    hub.nowMs = start + 10 + frameDataBuffer::SilenceLimitMs + 1;
    battery.clear();
    version.clear();
    hub.onCheckPackageLink();
    ASSERT_EQ(battery.count(), 1);
    EXPECT_EQ(battery[0][1].toUInt(), NodeAddress::make(5, 2));
    EXPECT_EQ(battery[0][2].toUInt(), 0u);
    SensorFrame back = frameOf(5, 2);
    back.battery = 80;
    back.version = 0x0102;
    hub.nowMs += 10;
    hub.onRecNewUsbData(back);
    ASSERT_EQ(battery.count(), 2);
    EXPECT_EQ(battery[1][2].toUInt(), 80u);
    EXPECT_EQ(version.count(), 1);
}

// Two silent nodes are dropped one per check, lower address first; live nodes before the silent
// one are reported alive; a receive time in the future counts as silent too.
TEST(frameDataBuffer, WatchdogsReportSilentNodesAndPackages) {
    ClockedHub hub;
    QSignalSpy status(&hub, &frameDataBuffer::FrameSendNodeStatus);
    QSignalSpy battery(&hub, &frameDataBuffer::FrameSendBatteryRemain);
    QSignalSpy magnetic(&hub, &frameDataBuffer::InStrongMagneticFiled);
    QSignalSpy packages(&hub, &frameDataBuffer::FrameSendAnimStatus);

    hub.onCheckPackageLink();
    EXPECT_EQ(status.count(), 0);
    hub.onCheckAnimLinkStatus();
    ASSERT_EQ(packages.count(), 1);
    EXPECT_TRUE(packages[0][0].value<QVector<uint>>().isEmpty());

    hub.onRecNewUsbData(frameOf(3, 2));
    hub.onRecNewUsbData(frameOf(3, 4));
    hub.nowMs += 5000;
    hub.onRecNewUsbData(frameOf(1, 7)); // fresh, lowest address
    hub.onRecNewUsbData(frameOf(6, 1));
    hub.onCheckAnimLinkStatus();
    EXPECT_EQ(packages[1][0].value<QVector<uint>>(), (QVector<uint>{1, 3, 6}));

    hub.nowMs += 5001; // package 3's nodes are now 10001 ms old
    hub.onCheckPackageLink();
    ASSERT_EQ(status.count(), 2);
    EXPECT_EQ(status[0][1].toUInt(), NodeAddress::make(1, 7));
    EXPECT_EQ(status[0][2].toInt(), 1);
    EXPECT_EQ(status[1][1].toUInt(), NodeAddress::make(3, 2));
    EXPECT_EQ(status[1][2].toInt(), 0);
    ASSERT_EQ(battery.count(), 1);
    EXPECT_EQ(battery[0][2].toUInt(), 0u);
    EXPECT_FALSE(magnetic.last()[2].toBool());

    status.clear();
    hub.onCheckPackageLink();
    ASSERT_EQ(status.count(), 2);
    EXPECT_EQ(status[1][1].toUInt(), NodeAddress::make(3, 4));
    EXPECT_EQ(status[1][2].toInt(), 0);

    status.clear();
    hub.onCheckPackageLink();
    EXPECT_EQ(status.count(), 2); // both remaining nodes alive
    hub.onCheckAnimLinkStatus();
    EXPECT_EQ(packages.last()[0].value<QVector<uint>>(), (QVector<uint>{1, 6}));

    // A silent node comes back with sequence 1.
    hub.onRecNewUsbData(frameOf(3, 2));
    std::vector<SensorFrame> out(frameDataBuffer::MaxFramesPerPackage);
    uint count = 0;
    hub.copySuitFrames(3, out.data(), uint(out.size()), count, false);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].sequence, 1u);

    hub.nowMs -= 60000; // clock stepped back: every stored time lies ahead
    status.clear();
    hub.onCheckPackageLink();
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status[0][2].toInt(), 0);
}

// Reader threads of two receivers feed frames of two packages at once, while the hub's thread runs
// its checks and the GUI thread copies: every frame reaches its own actor, and the hub's table
// counts them all.
TEST(frameDataBuffer, FramesOfTwoPackagesReachTwoActorsFromSeveralReaderThreads) {
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    PackageRouter router;
    auto first = makeActor(scene.get(), 3, "Actor1");
    auto second = makeActor(scene.get(), 5, "Actor2");
    router.bindings[3] = first.connection;
    router.bindings[5] = second.connection;

    frameDataBuffer hub;
    hub.setFrameRouter(&router);
    std::atomic<int> newData{0};
    QObject::connect(
        &hub, &frameDataBuffer::NewData, &hub, [&](SensorFrame) { ++newData; }, Qt::DirectConnection);
    constexpr uint FramesPerReader = 2000; // below the channel's cut
    constexpr uint Readers = 4;            // two per package, each its own nodes
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (uint r = 0; r < Readers; ++r)
        readers.emplace_back([&, r] {
            const uint package = r % 2 == 0 ? 3 : 5;
            const uint node = r / 2; // node byte 0 or 1: sensor types 1 and 2
            for (uint counter = 1; counter <= FramesPerReader; ++counter)
                hub.onRecNewUsbData(frameOf(package, node, counter));
        });
    std::thread checks([&] {
        while (!done.load()) {
            hub.onCheckPackageLink();
            hub.onCheckAnimLinkStatus();
        }
    });
    std::vector<SensorFrame> out(frameDataBuffer::MaxFramesPerPackage);
    uint copied = 0;
    for (auto& reader : readers)
        reader.join();
    done = true;
    checks.join();
    hub.copySuitFrames(3, out.data(), uint(out.size()), copied, false);

    EXPECT_EQ(newData.load(), int(Readers * FramesPerReader));
    ASSERT_EQ(copied, 2u);
    EXPECT_EQ(out[0].sequence, FramesPerReader);
    EXPECT_EQ(out[1].sequence, FramesPerReader);
    for (const auto& actor : {first, second})
        for (unsigned sensorType : {1u, 2u})
            EXPECT_EQ(Access::keyframeCopy(*actor.actor, sensorType).size(), 2u + FramesPerReader);
    // Nodes of another package never reach these actors.
    EXPECT_EQ(Access::keyframeCopy(*first.actor, 3).size(), 2u);
}

// Receives the hub's status in the GUI thread, as the program's windows do.
class StatusReceiver : public QObject {
    Q_OBJECT
public:
    QThread* versionThread = nullptr;
    uint versionPackage = 0;
    uint32_t version = 0;
    QThread* frameThread = nullptr;
    uint32_t frameSequence = 0;
    QThread* packagesThread = nullptr;
    QVector<uint> packages;

public slots:
    void onNodeVersion(uint package, uint32_t nodeVersion) {
        versionThread = QThread::currentThread();
        versionPackage = package;
        version = nodeVersion;
    }
    void onNewData(SensorFrame frame) {
        frameThread = QThread::currentThread();
        frameSequence = frame.sequence;
    }
    void onAnimStatus(QVector<uint> present) {
        packagesThread = QThread::currentThread();
        packages = present;
    }
};

// The main window's arrangement: the hub moved into a thread of its own while its two timers, which
// are not its children, stay in the GUI thread and are started there. The checks then run in the
// hub's thread, and what a reader thread or the hub emits reaches GUI-thread receivers queued.
TEST(frameDataBuffer, OwnThreadWithGuiThreadTimersAndQueuedStatus) {
    auto* hub = new frameDataBuffer;
    EXPECT_EQ(hub->parent(), nullptr);
    EXPECT_FALSE(hub->animStatusTimer.isActive());
    EXPECT_FALSE(hub->packageLinkTimer.isActive());
    QThread hubThread;
    hub->moveToThread(&hubThread);
    EXPECT_EQ(hub->animStatusTimer.thread(), QThread::currentThread());
    EXPECT_EQ(hub->packageLinkTimer.thread(), QThread::currentThread());

    StatusReceiver receiver;
    ASSERT_TRUE(QObject::connect(hub, &frameDataBuffer::FrameSendNodeVersion, &receiver,
                                 &StatusReceiver::onNodeVersion));
    ASSERT_TRUE(QObject::connect(hub, &frameDataBuffer::NewData, &receiver, &StatusReceiver::onNewData));
    ASSERT_TRUE(QObject::connect(hub, &frameDataBuffer::FrameSendAnimStatus, &receiver,
                                 &StatusReceiver::onAnimStatus));
    std::atomic<QThread*> checkThread{nullptr};
    QObject::connect(
        hub, &frameDataBuffer::FrameSendNodeStatus, hub,
        [&](uint, uint, int) { checkThread = QThread::currentThread(); }, Qt::DirectConnection);
    hubThread.start();

    SensorFrame f = frameOf(4, 2);
    f.version = 0x010203;
    std::thread reader([&] { hub->onRecNewUsbData(f); });
    reader.join();
    // Short intervals: only where the checks run is of interest here.
    hub->packageLinkTimer.start(1);
    hub->animStatusTimer.start(1);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return receiver.versionThread && receiver.frameThread && receiver.packagesThread &&
               checkThread.load();
    }));
    hub->packageLinkTimer.stop();
    hub->animStatusTimer.stop();
    hubThread.quit();
    hubThread.wait();

    EXPECT_EQ(receiver.versionThread, QThread::currentThread());
    EXPECT_EQ(receiver.versionPackage, 4u);
    EXPECT_EQ(receiver.version, 0x010203u);
    EXPECT_EQ(receiver.frameThread, QThread::currentThread());
    EXPECT_EQ(receiver.frameSequence, 1u);
    EXPECT_EQ(receiver.packagesThread, QThread::currentThread());
    EXPECT_EQ(receiver.packages, QVector<uint>{4});
    EXPECT_EQ(checkThread.load(), &hubThread);
    delete hub;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "frameDataBufferTest.moc"
