/*
 * Drives USBManager through tvusb against the simulated bus. Each test plugs simulated receivers
 * carrying suits, builds a tvusb, and records deviceLinkStatusChanged through a QSignalSpy as
 * (which, count) pairs. It gathers frames with a FrameCollector, calls initUSB, and waits with
 * waitUntil for counts or link signals rather than for fixed times. Receivers are then pulled,
 * replugged, made to fail on open, init, claim or read, or fed broken packets, and the tests check
 * that readers start, stop and recover per receiver while the others stream on. Later tests count
 * threads and open handles to check that stopUSB and destruction end every reader.
 */
#include "USBManager.h"
#include "UsbTestSupport.h"
#include "tvusb.h"

#include <QDir>
#include <QSignalSpy>

#include <libusb.h>

#include <atomic>

namespace {

using LinkSpy = QSignalSpy;

// The (which, count) pairs a spy recorded.
std::vector<std::pair<int, int>> links(const QSignalSpy& spy) {
    // Turns each recorded emission into its first two arguments as ints, in emission order, so a
    // test can compare the whole history or only its last entry.
    std::vector<std::pair<int, int>> v;
    for (const QList<QVariant>& args : spy)
        v.emplace_back(args.at(0).toInt(), args.at(1).toInt());
    return v;
}

using Links = std::vector<std::pair<int, int>>;

// Messages can be logged from any thread, so the counter is atomic; countErrors swallows every
// message it sees rather than passing it on.
std::atomic<int> errorLogs{0};
void countErrors(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.startsWith(QLatin1String("Error:")))
        ++errorLogs;
}

class USBManagerTest : public SimulatedUsbTest {};

TEST_F(USBManagerTest, NoReceiverAtStartThenOneArrives) {
    tvusb usb;
    LinkSpy spy(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
    FrameCollector frames(usb);
    usb.initUSB();
    settle(50);
    // With nothing plugged, 50 ms must pass without any link signal, not even a count of 0.
    EXPECT_TRUE(spy.isEmpty()) << "no receiver: no link signal at all";

    plugReceiver(1, {SimulatedSuit(4)});
    // The arrival must both raise the link count to 1 and deliver frames from package 4.
    ASSERT_TRUE(waitUntil([&] { return !spy.isEmpty() && frames.countOf(4) > 0; }));
    EXPECT_EQ(links(spy).back(), std::make_pair(0, 1));
}

TEST_F(USBManagerTest, SeveralReceiversStreamSeveralSuits) {
    // Immediate pacing: every sample arrives, so the counters can be checked step by step.
    auto a = plugReceiver(1, {SimulatedSuit(1), SimulatedSuit(2, SimulatedSuit::fingerNodes(10))},
                          SimulatedReceiver::Pacing::Immediate);
    auto b =
        plugReceiver(2, {SimulatedSuit(3, SimulatedSuit::bodyNodes(17), SimulatedSuit::DefaultFlags, 0xFFF0)},
                     SimulatedReceiver::Pacing::Immediate);
    tvusb usb;
    LinkSpy spy(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
    FrameCollector frames(usb);
    usb.initUSB();
    // This is checked right after initUSB without waiting, so receivers present at the start are
    // reported together, as (0, 2), before initUSB returns.
    EXPECT_EQ(links(spy), (Links{{0, 2}}));

    ASSERT_TRUE(waitUntil(
        [&] { return frames.countOf(1) > 200 && frames.countOf(2) > 200 && frames.countOf(3) > 600; }));
    EXPECT_EQ(frames.packages(), (std::set<uint32_t>{1, 2, 3}));
    EXPECT_EQ(frames.threads().size(), 2u) << "one reader thread per receiver";

    // Package 3's counter started near the top: it wraps to 0 and keeps counting one per sample.
    std::vector<uint32_t> node0;
    bool finger = false;
    // Collects the counters of node 0 of package 3 (id 0x300), and looks for a finger node of
    // package 2, the suit built from fingerNodes(10).
    for (const SensorFrame& f : frames.frames()) {
        if (f.id == 0x300)
            node0.push_back(f.packetCounter);
        finger = finger || ((f.id >> 8) == 2 && NodeAddress::isFinger(f.id));
        EXPECT_EQ(f.sequence, 0u);
        EXPECT_EQ(f.receiveTimeMs, 0);
    }
    EXPECT_TRUE(finger);
    ASSERT_GT(node0.size(), 20u);
    // Each counter must be the previous one plus one modulo 0x10000, so 0xFFFF is followed by 0,
    // and the last check requires that 0 appears.
    for (size_t i = 1; i < node0.size(); ++i)
        EXPECT_EQ(node0[i], (node0[i - 1] + 1) & 0xFFFF) << i;
    EXPECT_NE(std::find(node0.begin(), node0.end(), 0u), node0.end());
}

TEST_F(USBManagerTest, UnplugAndReplugWhileStreaming) {
    auto a = plugReceiver(1, {SimulatedSuit(1)});
    auto b = plugReceiver(2, {SimulatedSuit(2)});
    tvusb usb;
    LinkSpy spy(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
    FrameCollector frames(usb);
    usb.initUSB();
    ASSERT_TRUE(waitUntil([&] { return frames.countOf(1) > 50 && frames.countOf(2) > 50; }));

    SimulatedUsb::instance().unplug(a);
    ASSERT_TRUE(waitUntil([&] { return !spy.isEmpty() && links(spy).back() == std::make_pair(0, 1); }));
    // The pulled receiver's handle is closed, leaving only the other receiver's handle open.
    ASSERT_TRUE(waitUntil([&] { return SimulatedUsb::instance().openHandleCount() == 1; }));
    const size_t frozen = frames.countOf(1);
    const size_t other = frames.countOf(2);
    // Measured against the other receiver's progress, not a fixed time a loaded machine outlasts.
    EXPECT_TRUE(waitUntil([&] { return frames.countOf(2) > other + 20; }))
        << "the other receiver's frames go on";
    EXPECT_EQ(frames.countOf(1), frozen) << "the pulled receiver's frames stop";

    // The same receiver comes back on the same port, then again a few times while streaming.
    for (int round = 0; round < 5; ++round) {
        // Replugging the same object five times checks that each arrival reopens the receiver and
        // each removal closes it again, while the other receiver keeps streaming.
        SimulatedUsb::instance().plug(a);
        ASSERT_TRUE(waitUntil([&] { return links(spy).back() == std::make_pair(0, 2); })) << round;
        const size_t before = frames.countOf(1);
        ASSERT_TRUE(waitUntil([&] { return frames.countOf(1) > before + 20; })) << round;
        SimulatedUsb::instance().unplug(a);
        ASSERT_TRUE(waitUntil([&] { return links(spy).back() == std::make_pair(0, 1); })) << round;
    }
    // After the last removal, only the second receiver's handle is still open.
    EXPECT_TRUE(waitUntil([&] { return SimulatedUsb::instance().openHandleCount() == 1; }));
}

TEST_F(USBManagerTest, ANoticeRemovesAtMostOneReceiverAndThenAddsNothing) {
    SimulatedUsb::instance().setHotplugCapability(false); // notices only when this test gives them
    auto a = plugReceiver(1, {SimulatedSuit(1)});
    tvusb usb;
    auto* manager = usb.getUsbManager();
    ASSERT_NE(manager, nullptr);
    LinkSpy spy(manager, &USBManager::deviceLinkStatusChanged);
    usb.initUSB();
    EXPECT_EQ(links(spy), (Links{{0, 1}}));

    // A notice when nothing has changed leaves the last reported count at 1.
    manager->slotDeviceChanged(QString()); // nothing changed
    EXPECT_EQ(links(spy).back(), std::make_pair(0, 1));

    // The removal and the arrival both happen before one notice. That first notice only takes away
    // the pulled receiver, giving (0, 0), and the new receiver is added by the next notice.
    SimulatedUsb::instance().unplug(a);
    auto b = plugReceiver(2, {SimulatedSuit(2)});
    manager->slotDeviceChanged(QString());
    EXPECT_EQ(links(spy).back(), std::make_pair(0, 0)) << "the first notice only removes";
    manager->slotDeviceChanged(QString());
    EXPECT_EQ(links(spy).back(), std::make_pair(0, 1)) << "the next one adds";
    EXPECT_EQ(manager->receiverCount(), 1);
}

TEST_F(USBManagerTest, AReaderThatFailsCountsItsReceiverAsGoneUntilItReturns) {
    // The counter is reset and the handler is installed before any receiver is read, so only this
    // test's errors are counted.
    errorLogs = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countErrors);
    auto a = plugReceiver(1, {SimulatedSuit(1)});
    auto b = plugReceiver(2, {SimulatedSuit(2)});
    tvusb usb;
    LinkSpy spy(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
    FrameCollector frames(usb);
    usb.initUSB();
    ASSERT_TRUE(waitUntil([&] { return frames.countOf(1) > 10 && frames.countOf(2) > 10; }));

    // Turning streaming off and queueing an I/O error ends a's reader. The link count falls to 1
    // and an error line is logged, while b keeps delivering.
    a->setStreaming(false);
    a->queueReadError(LIBUSB_ERROR_IO);
    ASSERT_TRUE(waitUntil([&] { return links(spy).back() == std::make_pair(0, 1); }));
    EXPECT_GE(errorLogs.load(), 1);
    const size_t other = frames.countOf(2);
    EXPECT_TRUE(waitUntil([&] { return frames.countOf(2) > other + 50; })) << "the other reader goes on";

    // The receiver is pulled and plugged in again: it is opened and read once more.
    a->setStreaming(true);
    // Streaming was turned back on before the unplug, so after 30 ms unplugged and a replug, a is
    // opened again and delivers fresh frames.
    SimulatedUsb::instance().unplug(a);
    settle(30);
    SimulatedUsb::instance().plug(a);
    const size_t before = frames.countOf(1);
    ASSERT_TRUE(waitUntil([&] { return links(spy).back() == std::make_pair(0, 2); }));
    EXPECT_TRUE(waitUntil([&] { return frames.countOf(1) > before + 20; }));
    qInstallMessageHandler(previous);
}

TEST_F(USBManagerTest, TimeOutsAndBadPacketsKeepTheReaderGoing) {
    auto r = plugReceiver(1);
    r->setStreaming(false);
    // Builds one encoded sample with the given counter and a fixed address, flags and version, so
    // only the counter tells the frames apart.
    auto packet = [](uint16_t counter, uint16_t flags = 0x4001) {
        SimulatedPacketValues v;
        v.counter = counter;
        v.address = 0x4D05;
        v.flags = flags;
        v.version = 7;
        return SimulatedSuit::encode(v);
    };
    const auto full = packet(1);
    // The first 20 bytes of a full packet.
    const std::vector<uint8_t> shortOne(full.begin(), full.begin() + 20);
    auto merged = packet(5);
    const auto second = packet(6);
    // Two packets in one reply; only the first becomes a frame.
    merged.insert(merged.end(), second.begin(), second.end());
    const auto split = packet(3);

    r->queueReply(full);                                                    // frame 1
    r->queueSilence();                                                      // a time-out
    r->queueReply(shortOne);                                                // short: dropped
    r->queueReply(std::vector<uint8_t>(split.begin(), split.begin() + 12)); // split, first part
    r->queueReply(std::vector<uint8_t>(split.begin() + 12, split.end()));   // split, second part
    r->queueReply(merged);                                                  // frame 5 only
    r->queueReply({0x01});                                                  // a lone type byte
    r->queueReply({0x09, 0x01, 0x02, 0x03});                                // garbage
    r->queueReply(std::vector<uint8_t>(6000, 0x01));                        // too long: overflow
    r->queueReply(packet(8));                                               // never reached

    tvusb usb;
    FrameCollector frames(usb);
    usb.initUSB();
    // Waits until every reply but the last has been taken, then 100 ms more so the frames already
    // read reach the collector.
    ASSERT_TRUE(waitUntil([&] { return r->pendingReplies() <= 1; }));
    settle(100);
    std::vector<uint32_t> counters;
    for (const SensorFrame& f : frames.frames())
        counters.push_back(f.packetCounter);
    // The overflowing read ends the reader, so the last packet is never read.
    EXPECT_EQ(counters, (std::vector<uint32_t>{1, 5}));
    EXPECT_EQ(r->pendingReplies(), 1u);
}

TEST_F(USBManagerTest, EveryReceiverGetsAReaderBeyondThePoolDefault) {
    // Three receivers more than QThread::idealThreadCount, the default size of a QThreadPool.
    // Readers that were limited to such a pool would leave some receivers silent.
    const int receivers = QThread::idealThreadCount() + 3;
    std::vector<std::shared_ptr<SimulatedReceiver>> plugged;
    for (int i = 0; i < receivers; ++i)
        plugged.push_back(
            plugReceiver(uint8_t(i + 1), {SimulatedSuit(uint32_t(100 + i), SimulatedSuit::bodyNodes(2))}));
    tvusb usb;
    FrameCollector frames(usb);
    usb.initUSB();
    // Every package, from 100 upward, must show up in the frames.
    EXPECT_TRUE(waitUntil([&] { return frames.packages().size() == size_t(receivers); }))
        << frames.packages().size() << " of " << receivers << " receivers delivered frames";
}

TEST_F(USBManagerTest, StopEndsEveryReaderBeforeItReturns) {
    auto a = plugReceiver(1, {SimulatedSuit(1)});
    auto b = plugReceiver(2, {SimulatedSuit(2)});
    tvusb usb;
    LinkSpy spy(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
    FrameCollector frames(usb);
    usb.initUSB();
    ASSERT_TRUE(waitUntil([&] { return frames.countOf(1) > 10 && frames.countOf(2) > 10; }));

    // stopUSB closes every handle before it returns, so the count checked at once is 0.
    usb.stopUSB();
    const size_t stopped = frames.count();
    EXPECT_EQ(SimulatedUsb::instance().openHandleCount(), 0);
    // A receiver plugged after the stop is neither opened nor reported: the spy keeps only the
    // signal from initUSB.
    auto c = plugReceiver(3, {SimulatedSuit(3)});
    settle(300);
    EXPECT_EQ(frames.count(), stopped) << "no frame after stopUSB";
    EXPECT_EQ(spy.count(), 1) << "hot-plug notices are ignored once stopped";
    // Calling initUSB after stopUSB does not start reading again.
    usb.initUSB(); // stays stopped
    settle(50);
    EXPECT_EQ(frames.count(), stopped);
}

// Threads of this process right now.
int threadCount() {
    // Counts the entries under /proc/self/task, one per thread of the process; this works only on
    // Linux.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

TEST_F(USBManagerTest, DestroyedWhileStreaming) {
    const int threadsBefore = threadCount();
    // Three rounds, each with three receivers and four suits, and each ending with the managers
    // destroyed while they stream.
    for (int round = 0; round < 3; ++round) {
        auto a = plugReceiver(1, {SimulatedSuit(1)});
        auto b = plugReceiver(2, {SimulatedSuit(2), SimulatedSuit(3)});
        auto c = plugReceiver(3, {SimulatedSuit(4)});
        std::atomic<size_t> delivered{0};
        {
            tvusb usb;
            // The copy is destroyed together with usb at the end of the scope.
            tvusb copy = usb;
            // DirectConnection runs the lambda in the emitting reader thread, which is why the
            // counter is atomic.
            QObject::connect(
                usb.getUsbManager(), &USBManager::newDataReaded, usb.getUsbManager(),
                [&](SensorFrame) { ++delivered; }, Qt::DirectConnection);
            usb.initUSB();
            ASSERT_TRUE(waitUntil([&] { return delivered > 100; }));
            SimulatedUsb::instance().unplug(b); // a removal in flight as well
        }
        // After destruction, no further frame may arrive over 50 ms, and no handle may stay open.
        const size_t after = delivered;
        settle(50);
        EXPECT_EQ(delivered.load(), after);
        EXPECT_EQ(SimulatedUsb::instance().openHandleCount(), 0);
        // Clears the bus so the next round plugs its receivers on the same ports afresh.
        SimulatedUsb::instance().unplugAll();
    }
    // Compared with the count taken before the first round, so a thread left over by any round
    // would show.
    EXPECT_LE(threadCount(), threadsBefore) << "every reader and watcher thread has ended";
}

TEST_F(USBManagerTest, FailingOpenOrInitLeavesTheLibraryWithoutDevices) {
    auto a = plugReceiver(1, {SimulatedSuit(1)});
    // a fails to open, so only b is counted and streams, and a gives no frame.
    a->setOpenFails(true);
    auto b = plugReceiver(2, {SimulatedSuit(2)});
    {
        tvusb usb;
        LinkSpy spy(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
        FrameCollector frames(usb);
        usb.initUSB();
        EXPECT_EQ(links(spy), (Links{{0, 1}}));
        ASSERT_TRUE(waitUntil([&] { return frames.countOf(2) > 10; }));
        EXPECT_EQ(frames.countOf(1), 0u);
    }
    // With libusb_init failing, initUSB gives up. Neither init working again nor a new receiver
    // arriving revives it, and no handle is opened.
    SimulatedUsb::instance().setInitFails(true);
    {
        tvusb usb;
        LinkSpy spy(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
        usb.initUSB();
        SimulatedUsb::instance().setInitFails(false);
        plugReceiver(3, {SimulatedSuit(3)});
        settle(100);
        EXPECT_TRUE(spy.isEmpty());
        EXPECT_EQ(SimulatedUsb::instance().openHandleCount(), 0);
    }
}

TEST_F(USBManagerTest, AReceiverWhoseInterfaceCannotBeClaimedIsNeverWrittenTo) {
    auto a = plugReceiver(1, {SimulatedSuit(1)});
    // A busy claim ends a's reader. The receiver is first counted, giving (0, 2), then dropped to
    // (0, 1), and nothing is ever written to it.
    a->setClaimError(LIBUSB_ERROR_BUSY);
    auto b = plugReceiver(2, {SimulatedSuit(2)});
    tvusb usb;
    LinkSpy spy(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
    FrameCollector frames(usb);
    usb.initUSB();
    ASSERT_TRUE(waitUntil([&] { return links(spy).back() == std::make_pair(0, 1); }))
        << "the failed claim ends the reader and the receiver counts as gone";
    EXPECT_EQ(links(spy).front(), std::make_pair(0, 2));
    EXPECT_EQ(a->hostWriteCount(), 0u);
    EXPECT_EQ(frames.countOf(1), 0u);
    EXPECT_TRUE(waitUntil([&] { return frames.countOf(2) > 10; }));
}

// Where two receivers sit, and how many of them the library should read.
struct LocationCase {
    const char* name;
    uint8_t busA;
    std::vector<uint8_t> portsA;
    uint8_t busB;
    std::vector<uint8_t> portsB;
    // How many receivers must be opened and stream: 2 for distinct places, and 1 when both are at
    // the same bus and path.
    int receivers;
};

// Every path ends in port 3, so only the whole path, the bus or the device address can tell the
// receivers apart.
const LocationCase locationCases[] = {
    {"BehindTwoHubsOnTheSamePortNumber", 1, {1, 3}, 1, {2, 3}, 2},
    {"OnTheRootHubAndBehindAHubOnTheSamePortNumber", 1, {3}, 1, {1, 3}, 2},
    {"AtDifferentDepthsOnTheSamePortNumber", 1, {1, 4, 3}, 1, {1, 3}, 2},
    // Deeper than USB allows, so the path cannot be read: the device address tells them apart.
    {"WithPathsTooDeepToRead", 1, {1, 1, 1, 1, 1, 1, 1, 1, 3}, 1, {1, 1, 1, 1, 1, 1, 1, 1, 3}, 2},
    {"TheSamePlaceListedTwice", 1, {1, 3}, 1, {1, 3}, 1},
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const LocationCase& c, std::ostream* out) {
    *out << c.name;
}

// The location case, and whether the second receiver arrives after initialisation.
class ReceiverLocationTest : public SimulatedUsbTest,
                             public ::testing::WithParamInterface<std::tuple<LocationCase, bool>> {};

TEST_P(ReceiverLocationTest, EveryReceiverInItsOwnPlaceIsOpenedAndStreams) {
    const LocationCase& c = std::get<0>(GetParam());
    const bool arrivesLater = std::get<1>(GetParam());
    auto a = plugReceiverAt(c.busA, c.portsA, {SimulatedSuit(1)});
    std::shared_ptr<SimulatedReceiver> b;
    // Either both receivers are plugged before initUSB, or the second arrives while the first is
    // already streaming.
    if (!arrivesLater)
        b = plugReceiverAt(c.busB, c.portsB, {SimulatedSuit(2)});
    tvusb usb;
    LinkSpy spy(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
    FrameCollector frames(usb);
    usb.initUSB();
    if (arrivesLater) {
        ASSERT_TRUE(waitUntil([&] { return frames.countOf(1) > 10; }));
        b = plugReceiverAt(c.busB, c.portsB, {SimulatedSuit(2)});
        // A hot-plugged arrival must produce at least a second link signal.
        ASSERT_TRUE(waitUntil([&] { return spy.count() >= 2; })) << "the arrival is noticed";
    }
    ASSERT_TRUE(
        waitUntil([&] { return !spy.isEmpty() && links(spy).back() == std::make_pair(0, c.receivers); }));
    EXPECT_EQ(usb.getUsbManager()->receiverCount(), c.receivers);
    EXPECT_EQ(SimulatedUsb::instance().openHandleCount(), c.receivers);
    if (c.receivers == 2) {
        EXPECT_TRUE(waitUntil([&] { return frames.countOf(1) > 20 && frames.countOf(2) > 20; }))
            << frames.countOf(1) << " and " << frames.countOf(2) << " frames";
    } else {
        ASSERT_TRUE(waitUntil([&] { return frames.countOf(1) > 20; }));
        // In the duplicate case, the second device is neither written to nor read.
        EXPECT_EQ(b->hostWriteCount(), 0u) << "a second device in the same place is left alone";
        EXPECT_EQ(frames.countOf(2), 0u);
    }
}

// Combine gives each of the five cases both at start and by hot-plug, ten tests in all, each named
// by its case and a suffix.
INSTANTIATE_TEST_SUITE_P(BusAndPortPath, ReceiverLocationTest,
                         ::testing::Combine(::testing::ValuesIn(locationCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<ReceiverLocationTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Hotplug" : "_AtStart");
                         });

TEST_F(USBManagerTest, AFailedClaimPrintsTheUsbLibrarysReason) {
    for (const int error :
         {LIBUSB_ERROR_BUSY, LIBUSB_ERROR_ACCESS, LIBUSB_ERROR_NOT_FOUND, LIBUSB_ERROR_IO}) {
        // Names the error in any failure message.
        SCOPED_TRACE(libusb_error_name(error));
        auto a = plugReceiver(1, {SimulatedSuit(1)});
        a->setClaimError(error);
        std::string printed;
        {
            tvusb usb;
            LinkSpy spy(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
            // Stderr is captured only while usb runs, and stopUSB is called inside the capture so
            // that everything the reader prints is caught.
            StderrCapture capture;
            ASSERT_TRUE(capture.capturing());
            usb.initUSB();
            // The failed claim ends the reader, and its receiver counts as gone.
            EXPECT_TRUE(waitUntil([&] { return links(spy).size() >= 2; }));
            usb.stopUSB();
            printed = capture.text();
        }
        // Every claim-failure reason printed must be libusb's own text for that error.
        const std::vector<std::string> reasons = claimFailureReasons(printed);
        ASSERT_FALSE(reasons.empty()) << printed;
        for (const std::string& reason : reasons)
            EXPECT_EQ(reason, libusb_strerror(error));
        // Unplugged so that the next error starts with a new receiver on port 1.
        SimulatedUsb::instance().unplug(a);
    }
}

} // namespace
