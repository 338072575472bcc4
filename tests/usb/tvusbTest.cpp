/*
 * Drives tvusb against receivers and a dock simulated on the USB bus. It checks how copies share
 * one manager, what the dock calls return with no dock, how dock presence is signalled and how
 * node commands travel. Each command is compared with the frame expectedFrame builds. A command
 * goes out only for a package some receiver has already reported, and it rides in the host's polls
 * until acknowledged. Commands to different targets wait their turn. Most tests first start a
 * streaming receiver, so the reader already knows its package.
 */
#include "tvusb.h"
#include "UsbTestSupport.h"

#include <QPointer>
#include <QSignalSpy>

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// A device that is listed and can be opened but never answers: enough to stand for the dock
// while only its presence matters.
class SilentDevice : public SimulatedDevice {
public:
    SilentDevice(uint16_t product, uint8_t port) : SimulatedDevice(0x1483, product, 1, port) {}

protected:
    void onHostWrite(const uint8_t*, int) override {}
    int onHostRead(std::unique_lock<std::mutex>& lock, uint8_t*, int, int*,
                   std::chrono::steady_clock::time_point deadline) override {
        // The wait ends early only when the device is unplugged, so the two return values tell a
        // reached deadline from a detach, and a read after unplugging fails at once instead of
        // waiting out its time.
        changed_.wait_until(lock, deadline, [this] { return !attached_; });
        return attached_ ? -7 : -4;
    }
};

// The command frames a receiver got, one entry per distinct command in the order they came.
std::vector<Bytes> distinctCommands(const SimulatedReceiver& r) {
    // Only consecutive duplicates collapse. A command repeated poll after poll counts once, but
    // the same command sent again after a different one counts twice.
    std::vector<Bytes> distinct;
    for (const Bytes& c : r.receivedCommands())
        if (distinct.empty() || distinct.back() != c)
            distinct.push_back(c);
    return distinct;
}

// Builds 134 bytes. Byte 0 is 0x73 and byte 5 is 0x46. Byte 6 is 0x10 with parameters and 0x40
// without. Byte 7 holds the command and bytes 8 to 11 the target, low byte first. Bytes 12 to 75
// hold 0x01, and the record's 16 bytes overwrite the first 16 of them. For target 0x33E, bytes 8
// to 11 are 3E 03 00 00.
Bytes expectedFrame(uint8_t command, uint32_t target, const _cali_TypeDef* params = nullptr) {
    Bytes f(134, 0);
    f[0] = 0x73;
    f[5] = 0x46;
    f[6] = params ? 0x10 : 0x40;
    f[7] = command;
    for (int i = 0; i < 4; ++i)
        f[8 + i] = uint8_t(target >> (8 * i));
    std::fill(f.begin() + 12, f.begin() + 76, 0x01);
    if (params)
        std::memcpy(&f[12], params, 16);
    return f;
}

class tvusbTest : public SimulatedUsbTest {
protected:
    // A receiver that hears package 3, streaming, with the reader already knowing the package.
    std::shared_ptr<SimulatedReceiver> streamingPackage3(tvusb& usb, FrameCollector& frames,
                                                         bool acknowledge = true) {
        // Paced like a real receiver, so the recorded polls cover the whole test.
        auto r = plugReceiver(1, {SimulatedSuit(3, SimulatedSuit::bodyNodes(4))});
        r->setAcknowledgeCommands(acknowledge);
        // The nodes ignore shut-down, so a close command does not stop the stream that later steps
        // rely on.
        r->setHonourShutDown(false);
        usb.initUSB();
        // Until a frame of package 3 arrives, no receiver has heard it, and commands to it would
        // be dropped.
        EXPECT_TRUE(waitUntil([&] { return frames.countOf(3) > 0; }));
        settle(20); // the package notice reaches the manager's thread
        return r;
    }
};

// A copy and an assignment share the manager. Assignment deletes c's old one, which QPointer shows
// by turning null, and the last copy leaving scope deletes the shared one.
TEST_F(tvusbTest, CopiesShareOneManagerAndTheLastDeletesIt) {
    auto r = plugReceiver(1, {SimulatedSuit(6)});
    QPointer<QObject> first;
    QPointer<QObject> replaced;
    {
        tvusb a;
        first = a.getUsbManager();
        {
            tvusb b(a);
            EXPECT_EQ(b.getUsbManager(), a.getUsbManager());
            tvusb c;
            replaced = c.getUsbManager();
            c = a;
            EXPECT_TRUE(replaced.isNull()) << "assignment releases the old manager";
            EXPECT_EQ(c.getUsbManager(), a.getUsbManager());
        }
        ASSERT_FALSE(first.isNull()) << "destroying copies leaves the first object working";
        FrameCollector frames(a);
        a.initUSB();
        EXPECT_TRUE(waitUntil([&] { return frames.countOf(6) > 0; }));
    }
    EXPECT_TRUE(first.isNull());
}

TEST_F(tvusbTest, DockExportsGiveTheirNoDockResults) {
    auto r = plugReceiver(1);
    r->setStreaming(false);
    tvusb usb;
    usb.initUSB();
    EXPECT_FALSE(usb.deviceReady());
    NodeLinkInfo records[17];
    // The 0xAB fill shows that every one of the 17 records is zeroed, not only the first count of
    // them.
    std::memset(records, 0xAB, sizeof records);
    int count = -1;
    usb.getNodeInfoFromCharge(count, records);
    EXPECT_EQ(count, 0);
    for (const NodeLinkInfo& s : records)
        EXPECT_TRUE(s.linked == 0 && s.id == 0 && s.version == 0);
    usb.refreshNodeStatus();
    // With no dock, updateNode must refuse these images.
    FirmwareInfo images[2] = {{"00", "x", "1"}, {"00", "y", "1"}};
    EXPECT_FALSE(usb.updateNode(images));
}

TEST_F(tvusbTest, DockPresenceIsSignalled) {
    auto dock = std::make_shared<SilentDevice>(0x5752, 7);
    SimulatedUsb::instance().plug(dock);
    tvusb usb;
    QSignalSpy spy(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
    usb.initUSB();
    ASSERT_EQ(spy.count(), 1);
    // The signal's two values here are 1 and 1.
    EXPECT_EQ(spy.at(0), (QList<QVariant>{1, 1})) << "a dock but no receiver: only the dock's signal";
    SimulatedUsb::instance().unplug(dock);
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& args : spy)
            if (args == QList<QVariant>{1, 0})
                return true;
        return false;
    }));
    // Unplugging must leave no handle open on the bus.
    EXPECT_EQ(SimulatedUsb::instance().openHandleCount(), 0);
    SimulatedUsb::instance().plug(dock);
    EXPECT_TRUE(waitUntil([&] {
        // After replugging, the dock's (1,1) must be followed by a final (0,0).
        return spy.last() == QList<QVariant>{0, 0} && spy.at(spy.count() - 2) == QList<QVariant>{1, 1};
    }));
}

TEST_F(tvusbTest, CommandForAPackageNoReceiverHasHeardIsDropped) {
    tvusb usb;
    // With nothing initialised, this call must simply do nothing.
    usb.closeAllNodes(3); // nothing open at all
    FrameCollector frames(usb);
    auto r = plugReceiver(1, {SimulatedSuit(5, SimulatedSuit::bodyNodes(2))});
    usb.initUSB();
    ASSERT_TRUE(waitUntil([&] { return frames.countOf(5) > 0; }));
    settle(20);
    // Only package 5 is known, so the close for package 3 and the calibration of node 0x301 must
    // both be dropped.
    usb.closeAllNodes(3);
    usb.node2Calibration(0x301);
    const size_t polls = r->pollCount();
    // Twenty more polls give a queued command many chances to ride along, and none may reach the
    // receiver.
    ASSERT_TRUE(waitUntil([&] { return r->pollCount() > polls + 20; }));
    EXPECT_TRUE(r->receivedCommands().empty());
}

TEST_F(tvusbTest, CloseAllNodesTravelsInThePollUntilAcknowledged) {
    tvusb usb;
    FrameCollector frames(usb);
    auto r = streamingPackage3(usb, frames);
    // Clearing first makes the recorded writes start after the streaming setup.
    r->clearHostWrites();
    usb.closeAllNodes(3);
    ASSERT_TRUE(waitUntil([&] { return !r->receivedCommands().empty(); }));
    const size_t polls = r->pollCount();
    ASSERT_TRUE(waitUntil([&] { return r->pollCount() > polls + 10; }));

    const auto writes = r->hostWrites();
    // The first write starting with 0x73 is the poll carrying the command.
    auto it = std::find_if(writes.begin(), writes.end(), [](const Bytes& w) { return w[0] == 0x73; });
    ASSERT_NE(it, writes.end());
    // The whole 512-byte transfer is the 134-byte frame followed by zero padding.
    Bytes expected(512, 0);
    const Bytes frame = expectedFrame(3, 0x33E);
    std::copy(frame.begin(), frame.end(), expected.begin());
    EXPECT_EQ(*it, expected);
    // Command 3 goes to allNodesOf(3), which is 0x33E, so its low byte comes first.
    const uint8_t head[] = {0x73, 0, 0, 0, 0, 0x46, 0x40, 0x03, 0x3E, 0x03, 0, 0};
    EXPECT_EQ(std::memcmp(it->data(), head, sizeof head), 0);
    // Acknowledged at once: sent in exactly one poll, plain polls afterwards.
    EXPECT_EQ(r->receivedCommands().size(), 1u);
    // Each later write must be a plain poll: 0x70 followed only by zeros.
    for (auto next = it + 1; next != writes.end(); ++next) {
        EXPECT_EQ((*next)[0], 0x70);
        EXPECT_TRUE(std::all_of(next->begin() + 1, next->end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(tvusbTest, CommandsCarryTheirTargetAndParameters) {
    tvusb usb;
    FrameCollector frames(usb);
    auto r = streamingPackage3(usb, frames);
    _cali_TypeDef params{0x1234, 3000, 1000, 9000, 0xA1B2C3D4, 0x01020304};
    struct Case {
        std::function<void()> call;
        Bytes frame;
    };
    // The all-nodes calls target 0x33E, the single-node calls pass their address through
    // unchanged, and giving parameters switches byte 6 to 0x10.
    const std::vector<Case> cases = {
        {[&] { usb.allNodes2Calibration(3, params); }, expectedFrame(1, 0x33E, &params)},
        {[&] { usb.allNodes2Calibration(3); }, expectedFrame(1, 0x33E)},
        {[&] { usb.node2Calibration(0x345); }, expectedFrame(1, 0x345)}, // finger bits kept
        {[&] { usb.node2Calibration(0x301, params); }, expectedFrame(1, 0x301, &params)},
        {[&] { usb.closeNode(0x302); }, expectedFrame(3, 0x302)},
        {[&] { usb.clearNodeCalibrationData(0x3C1); }, expectedFrame(4, 0x3C1)},
        {[&] { usb.clearAllNodesCalibrationData(3); }, expectedFrame(4, 0x33E)},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        cases[i].call();
        // Waiting for the count to grow by one makes each compared frame the one just issued.
        ASSERT_TRUE(waitUntil([&] { return r->receivedCommands().size() == i + 1; })) << i;
        EXPECT_EQ(r->receivedCommands().back(), cases[i].frame) << i;
    }
}

TEST_F(tvusbTest, WithoutAcknowledgementTheCommandIsRepeated) {
    tvusb usb;
    FrameCollector frames(usb);
    auto r = streamingPackage3(usb, frames, false);
    usb.closeNode(0x301);
    // Unacknowledged, the same frame goes out poll after poll, and five copies show the
    // repetition.
    ASSERT_TRUE(waitUntil([&] { return r->receivedCommands().size() >= 5; }));
    for (const Bytes& c : r->receivedCommands())
        EXPECT_EQ(c, expectedFrame(3, 0x301));
    // A repeat of the same command to the same target replaces its pending twin.
    _cali_TypeDef first{1, 2, 3, 4, 5, 6};
    _cali_TypeDef second{9, 9, 9, 9, 9, 9};
    // The pending close is repeated, and the two calibrations of 0x302 share command and target,
    // so only the second's record may arrive.
    usb.closeNode(0x301);
    usb.node2Calibration(0x302, first);
    usb.node2Calibration(0x302, second);
    r->setAcknowledgeCommands(true);
    // The expected two are the close and then the second calibration, so the first calibration's
    // frame is never seen.
    ASSERT_TRUE(waitUntil([&] { return distinctCommands(*r).size() == 2; }));
    // This gives a third distinct command time to show up if one were wrongly sent.
    settle(50);
    const auto distinct = distinctCommands(*r);
    ASSERT_EQ(distinct.size(), 2u);
    EXPECT_EQ(distinct[1], expectedFrame(1, 0x302, &second));
}

TEST_F(tvusbTest, CommandsToDifferentTargetsAreEachSent) {
    tvusb usb;
    FrameCollector frames(usb);
    auto r = streamingPackage3(usb, frames, false);
    // Three commands before any is acknowledged: none may be lost.
    usb.closeNode(0x301);
    usb.allNodes2Calibration(3);
    usb.clearNodeCalibrationData(0x302);
    ASSERT_TRUE(waitUntil([&] { return r->receivedCommands().size() >= 3; }));
    // While nothing is acknowledged, only the head of the queue is sent.
    EXPECT_EQ(distinctCommands(*r).size(), 1u) << "the first is sent until acknowledged";
    r->setAcknowledgeCommands(true);
    // Once acknowledged, the rest follow in the order they were issued.
    ASSERT_TRUE(waitUntil([&] { return distinctCommands(*r).size() == 3; }));
    const auto distinct = distinctCommands(*r);
    EXPECT_EQ(distinct[0], expectedFrame(3, 0x301));
    EXPECT_EQ(distinct[1], expectedFrame(1, 0x33E));
    EXPECT_EQ(distinct[2], expectedFrame(4, 0x302));
}

TEST_F(tvusbTest, AStaleAcknowledgementDoesNotClearANewCommand) {
    auto r = plugReceiver(1);
    r->setStreaming(false);
    r->setAcknowledgeCommands(false);
    SimulatedPacketValues v;
    v.address = 0x305;
    v.flags = 0x0001;
    // A single packet from node 0x305 teaches the reader package 3 without streaming.
    r->queueReply(SimulatedSuit::encode(v)); // the reader learns package 3
    r->queueReply({0x74, 0x01});             // an acknowledgement nobody waited for
    tvusb usb;
    FrameCollector frames(usb);
    usb.initUSB();
    // Both queued replies must be consumed before the command is issued.
    ASSERT_TRUE(waitUntil([&] { return frames.countOf(3) == 1 && r->pendingReplies() == 0; }));
    settle(20);
    // Every read from now on times out: the reply buffer still starts with 't', 1.
    usb.closeAllNodes(3);
    // Three or more sends show that the stale reply did not clear the command.
    ASSERT_TRUE(waitUntil([&] { return r->receivedCommands().size() >= 3; }))
        << "the command must stay pending while nothing acknowledges it";
}

TEST_F(tvusbTest, TheCommandGoesToTheReceiverThatHeardThePackageFirst) {
    tvusb usb;
    FrameCollector frames(usb);
    auto first = plugReceiver(1, {SimulatedSuit(3, SimulatedSuit::bodyNodes(2))});
    usb.initUSB();
    ASSERT_TRUE(waitUntil([&] { return frames.countOf(3) > 0; }));
    auto second = plugReceiver(2, {SimulatedSuit(3, SimulatedSuit::bodyNodes(2))});
    // Frames from two threads mean both readers are running.
    ASSERT_TRUE(waitUntil([&] { return frames.threads().size() == 2; }));
    settle(20);
    usb.closeNode(0x300);
    ASSERT_TRUE(waitUntil([&] { return !first->receivedCommands().empty(); }));
    // This gives the second receiver time to get the command if it were wrongly sent there too.
    settle(50);
    EXPECT_TRUE(second->receivedCommands().empty());
}

TEST_F(tvusbTest, ShutDownStopsTheSimulatedNodes) {
    tvusb usb;
    FrameCollector frames(usb);
    // Immediate pacing: no samples wait in the receiver once the nodes are off.
    auto r = plugReceiver(
        1, {SimulatedSuit(3, SimulatedSuit::bodyNodes(3)), SimulatedSuit(4, SimulatedSuit::bodyNodes(3))},
        SimulatedReceiver::Pacing::Immediate);
    usb.initUSB();
    ASSERT_TRUE(waitUntil([&] { return frames.countOf(3) > 10 && frames.countOf(4) > 10; }));
    settle(20);
    // Only package 3 is closed, while package 4 must keep streaming.
    usb.closeAllNodes(3);
    ASSERT_TRUE(waitUntil([&] { return !r->receivedCommands().empty(); }));
    settle(20);
    const size_t stopped = frames.countOf(3);
    const size_t other = frames.countOf(4);
    settle(100);
    // At most one more frame of package 3 may arrive, one that was already on its way.
    EXPECT_LE(frames.countOf(3), stopped + 1);
    EXPECT_GT(frames.countOf(4), other);
}

} // namespace
