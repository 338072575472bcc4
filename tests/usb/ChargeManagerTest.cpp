/*
 * Drives a tvusb against a simulated charging dock on the simulated USB bus and checks the
 * dock-facing exports: detection in initUSB, the readiness check deviceReady, node listing through
 * getNodeInfoFromCharge, status refresh and hot-plugging. Each test sets up a SimulatedDock with
 * docked nodes, statuses, busy pairs or faults, then checks the host writes the dock recorded and
 * the state of the library's board object. A sound readiness check shows up as a whole scan of 68
 * status queries (0x36, 17 slots of 4 sub-indices) followed by one presence query (0x20). Node
 * listing sends one node-info query (0x22) per docked slot.
 */
#include "DockTestSupport.h"

#include <QSignalSpy>

#include <cstring>

namespace {

// Adds nothing to DockTest; plugDock, dockManager, board and the scan and time-out checks all come
// from there.
class ChargeManagerTest : public DockTest {};

// Checks all 17 records, not only the docked ones: a slot missing from the map must read {0, 0,
// 0}. With {{4, ...}}, slot 4 must match and slots 0–3 and 5–16 must be zero, so a stale entry or
// the caller's fill value fails.
void expectRecords(const NodeLinkInfo* records, const std::map<int, NodeLinkInfo>& docked) {
    for (int i = 0; i < 17; ++i) {
        const auto it = docked.find(i);
        const NodeLinkInfo want = it == docked.end() ? NodeLinkInfo{0, 0, 0} : it->second;
        EXPECT_EQ(records[i].linked, want.linked) << "slot " << i;
        EXPECT_EQ(records[i].id, want.id) << "slot " << i;
        EXPECT_EQ(records[i].version, want.version) << "slot " << i;
    }
}

// A receiver is on the bus but no dock, so each dock export must give its empty result and not
// fail.
TEST_F(ChargeManagerTest, WithoutADockEveryExportGivesItsNoDockResult) {
    auto receiver = plugReceiver(1);
    receiver->setStreaming(false);
    tvusb usb;
    usb.initUSB();
    EXPECT_FALSE(dockManager(usb).exist());
    EXPECT_FALSE(usb.deviceReady());
    NodeLinkInfo records[17];
    // The 0xAB fill makes any record the library leaves unwritten show up as non-zero in
    // expectRecords.
    std::memset(records, 0xAB, sizeof records);
    // Starting at -1 proves that the call really set the count to 0.
    int count = -1;
    usb.getNodeInfoFromCharge(count, records);
    EXPECT_EQ(count, 0);
    expectRecords(records, {});
    // There is no result to compare; the call only has to return without a dock.
    usb.refreshNodeStatus();
    const FirmwareInfo images[2] = {firmwareImage(100, 1), firmwareImage(100, 2)};
    EXPECT_FALSE(usb.updateNode(images));
}

// The dock is seen but cannot be opened. It must be reported once as absent and never written to.
TEST_F(ChargeManagerTest, ADockThatCannotBeOpenedIsNoDock) {
    auto dock = plugDock();
    dock->setOpenFails(true);
    dock->dockNode(4, 0x305, 0x010203);
    tvusb usb;
    QSignalSpy changes(&dockManager(usb), &ChargeManager::chargeDeviceChange);
    usb.initUSB();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_FALSE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(usb.deviceReady());
    EXPECT_EQ(dock->hostWriteCount(), 0u);
}

// Pair 16.3 is the last one of the scan, so its status 0x5A shows the scan went all the way
// through.
TEST_F(ChargeManagerTest, DockWithSomeSlotsFilled) {
    auto dock = plugDock();
    dock->dockNode(4, 0x305, 0x010203);
    dock->dockNode(11, 0x30C, 0x010204);
    dock->setStatus(16, 3, 0x5A);
    tvusb usb;
    QSignalSpy changes(&dockManager(usb), &ChargeManager::chargeDeviceChange);
    usb.initUSB();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(changes.at(0).at(0).toBool());

    ASSERT_TRUE(usb.deviceReady());
    auto writes = dock->hostWrites();
    // 69 = 17 × 4 status queries plus one presence query.
    ASSERT_EQ(writes.size(), 69u) << "a whole status scan, then the presence query";
    // wholeScanBefore(writes, 68) checks that writes 0..67 are {0x36, i / 4, i % 4} in order.
    EXPECT_TRUE(wholeScanBefore(writes, 68));
    EXPECT_EQ(writes[68], Bytes{0x20});
    EXPECT_EQ(board(usb).slotStatus(16, 3), 0x5A);
    EXPECT_EQ(board(usb).slot(4).docked, 1);
    EXPECT_EQ(board(usb).slot(5).docked, 0);

    // Cleared so that only the writes of the listing are compared next.
    dock->clearHostWrites();
    NodeLinkInfo records[17];
    int count = 0;
    usb.getNodeInfoFromCharge(count, records);
    EXPECT_EQ(count, 2);
    expectRecords(records, {{4, {1, 0x305, 0x010203}}, {11, {1, 0x30C, 0x010204}}});
    EXPECT_EQ(dock->hostWrites(), (std::vector<Bytes>{{0x22, 4}, {0x22, 11}}))
        << "only docked slots are asked";
    // Status and presence writes must use 100 ms, node-info writes 500 ms and every reply read
    // 1000 ms.
    expectDocumentedTimeouts(*dock);
    EXPECT_TRUE(dock->protocolErrors().empty());
}

TEST_F(ChargeManagerTest, ReadinessNeedsIdleSlotsAndADockedNode) {
    auto dock = plugDock();
    tvusb usb;
    usb.initUSB();
    EXPECT_FALSE(usb.deviceReady()) << "seventeen empty slots";
    // Even with no node docked, exactly one presence query has been sent by initUSB and this check
    // together.
    EXPECT_EQ(dock->requestCount(0x20), 1u);

    dock->dockNode(4, 0x305, 1);
    // The third argument of 1 still lets a later check pass, as the last step of this test shows.
    dock->setBusy(0, 0, 1);
    dock->clearHostWrites();
    EXPECT_FALSE(usb.deviceReady()) << "the first status reply says busy";
    EXPECT_EQ(dock->hostWrites(), (std::vector<Bytes>{{0x36, 0, 0}})) << "one query pair, no presence query";
    // Slot 4 has a node, but the presence query was never sent, so the board still has it
    // undocked.
    EXPECT_EQ(board(usb).slot(4).docked, 0);

    dock->setBusy(5, 2, 1);
    dock->clearHostWrites();
    EXPECT_FALSE(usb.deviceReady());
    // The busy pair 5.2 is query number 5 × 4 + 2 = 22 counting from 0, so 23 status queries are
    // sent and the scan stops there, with no presence query.
    EXPECT_EQ(dock->hostWriteCount(), size_t(5 * 4 + 3));

    // The busy reply is used up, so this call makes a full scan plus the presence query and finds
    // slot 4.
    EXPECT_TRUE(usb.deviceReady());
    NodeLinkInfo records[17];
    int count = 0;
    usb.getNodeInfoFromCharge(count, records);
    EXPECT_EQ(count, 1);
    expectRecords(records, {{4, {1, 0x305, 1}}});
}

// A reply counts only when it is complete and answers the query it was read for.
TEST_F(ChargeManagerTest, InvalidRepliesFailTheQuery) {
    // skip is the number of matching requests that get sound replies before the faulty one. Skip
    // 30 hits pair 7.2, and skip 67 hits the last pair, 16.3.
    struct Case {
        const char* what;
        SimulatedDock::Fault fault;
        uint8_t request;
        int skip;
    };
    const std::vector<Case> cases = {
        {"status reply with a wrong letter", SimulatedDock::Fault::WrongLetter, 0x36, 7},
        {"short status reply", SimulatedDock::Fault::ShortReply, 0x36, 0},
        {"status reply naming another slot", SimulatedDock::Fault::WrongEcho, 0x36, 30},
        {"no status reply", SimulatedDock::Fault::Silent, 0x36, 67},
        {"presence reply with a wrong letter", SimulatedDock::Fault::WrongLetter, 0x20, 0},
        {"short presence reply", SimulatedDock::Fault::ShortReply, 0x20, 0},
        {"no presence reply", SimulatedDock::Fault::Silent, 0x20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dock = plugDock();
        dock->dockNode(4, 0x305, 1);
        tvusb usb;
        usb.initUSB();
        // The fault is set after initUSB, so detection succeeds and only the deviceReady that
        // follows meets it.
        dock->setFault(c.fault, c.request, c.skip);
        EXPECT_FALSE(usb.deviceReady());
        // A failed check leaves no slot docked, even though slot 4 holds a node.
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ(board(usb).slot(i).docked, 0);
        if (c.request == 0x36) {
            // skip sound queries plus the failed one, and nothing after it.
            EXPECT_EQ(dock->requestCount(0x36), size_t(c.skip + 1)) << "the scan stops at the failed pair";
        }
        // Unplugged so that the next case's dock is the only one on the bus.
        SimulatedUsb::instance().unplug(dock);
    }
}

TEST_F(ChargeManagerTest, AFailedNodeQueryReportsNoStaleValues) {
    struct Case {
        const char* what;
        SimulatedDock::Fault fault;
    };
    const std::vector<Case> cases = {
        {"wrong letter", SimulatedDock::Fault::WrongLetter},
        {"short reply", SimulatedDock::Fault::ShortReply},
        {"no reply", SimulatedDock::Fault::Silent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dock = plugDock();
        dock->dockNode(2, 0x302, 7);
        dock->dockNode(9, 0x309, 8);
        tvusb usb;
        usb.initUSB();
        ASSERT_TRUE(usb.deviceReady());
        NodeLinkInfo records[17];
        int count = 0;
        usb.getNodeInfoFromCharge(count, records);
        expectRecords(records, {{2, {1, 0x302, 7}}, {9, {1, 0x309, 8}}});

        // The second query of the next round fails: slot 9 is docked, but who sits there is unknown.
        dock->setFault(c.fault, 0x22, 1, 1);
        usb.getNodeInfoFromCharge(count, records);
        // The count still counts slot 9, because docked flags come from the readiness scan and not
        // from the node-info reply.
        EXPECT_EQ(count, 2);
        // Slot 9 must read {1, 0, 0}, not the 0x309 and 8 of the round before.
        expectRecords(records, {{2, {1, 0x302, 7}}, {9, {1, 0, 0}}});
        EXPECT_TRUE(board(usb).slot(2).infoValid);
        EXPECT_FALSE(board(usb).slot(9).infoValid);
        SimulatedUsb::instance().unplug(dock);
    }
}

// A dock that stops answering costs each query operation at most one query pair.
TEST_F(ChargeManagerTest, ASilentDockBlocksEachOperationForOnePairAtMost) {
    auto dock = plugDock();
    for (int slot : {1, 6, 12})
        dock->dockNode(slot, 0x300u + unsigned(slot), 1);
    tvusb usb;
    usb.initUSB();
    ASSERT_TRUE(usb.deviceReady());
    dock->setFault(SimulatedDock::Fault::Silent);

    struct Case {
        const char* what;
        std::function<void()> call;
        // A bound on the added time-outs: 1100 fits one 100 ms status write plus one 1000 ms reply
        // read, and 1500 fits one 500 ms node-info write plus its read.
        uint64_t boundMs;
    };
    NodeLinkInfo records[17];
    int count = 0;
    const std::vector<Case> cases = {
        {"deviceReady", [&] { EXPECT_FALSE(usb.deviceReady()); }, 1100},
        {"refreshNodeStatus", [&] { usb.refreshNodeStatus(); }, 1100},
        {"getNodeInfoFromCharge", [&] { usb.getNodeInfoFromCharge(count, records); }, 1500},
    };
    for (const Case& c : cases) {
        // The failed deviceReady case has just cleared every docked flag. One sound scan sets the
        // flags of slots 1, 6 and 12 again, so the listing has queries to send.
        if (std::string(c.what) == "getNodeInfoFromCharge") { // the docked flags of a sound scan
            dock->setFault(SimulatedDock::Fault::None);
            ASSERT_TRUE(usb.deviceReady());
            dock->setFault(SimulatedDock::Fault::Silent);
        }
        // Time is measured as the growth of the dock's time-out total, not as wall time, so the
        // bound holds on any machine.
        const uint64_t before = dock->transferTimeoutTotalMs();
        c.call();
        EXPECT_LE(dock->transferTimeoutTotalMs() - before, c.boundMs) << c.what;
    }
    // All three slots are listed with zero identity, because every node-info query met the silent
    // dock.
    EXPECT_EQ(count, 3);
    expectRecords(records, {{1, {1, 0, 0}}, {6, {1, 0, 0}}, {12, {1, 0, 0}}});
}

TEST_F(ChargeManagerTest, StatusRefreshStoresEveryPair) {
    auto dock = plugDock();
    for (int slot = 0; slot < 17; ++slot)
        for (int sub = 0; sub < 4; ++sub)
            dock->setStatus(slot, sub, uint8_t(slot * 4 + sub + 1));
    // Unlike deviceReady, a refresh does not stop at a busy reply.
    dock->setBusy(3, 1, 5); // busy pairs do not stop a refresh
    tvusb usb;
    usb.initUSB();
    usb.refreshNodeStatus();
    EXPECT_EQ(dock->requestCount(0x36), 68u);
    for (int slot = 0; slot < 17; ++slot)
        for (int sub = 0; sub < 4; ++sub)
            EXPECT_EQ(board(usb).slotStatus(slot, sub), slot * 4 + sub + 1);

    // A reply naming another pair is not stored anywhere; a refresh goes on past it.
    dock->setStatus(7, 0, 0xEE);
    dock->setStatus(8, 0, 0xEE);
    // Query number 28 (pair 7 × 4 + 0) gets a reply that echoes slot 8. Pair 8.0 still gets 0xEE
    // from its own query later in the scan.
    dock->setFault(SimulatedDock::Fault::WrongEcho, 0x36, 28, 1);
    usb.refreshNodeStatus();
    // 136 = 68 queries per refresh, twice, so the second refresh went on past the bad reply.
    EXPECT_EQ(dock->requestCount(0x36), 136u);
    EXPECT_EQ(board(usb).slotStatus(7, 0), 29) << "the pair whose reply named slot 8 keeps its old status";
    EXPECT_EQ(board(usb).slotStatus(8, 0), 0xEE);
    expectDocumentedTimeouts(*dock);
}

TEST_F(ChargeManagerTest, PullingAndPluggingTheDock) {
    auto dock = plugDock();
    dock->dockNode(4, 0x305, 1);
    tvusb usb;
    // Spies are attached before initUSB so that the signals of detection are caught too.
    QSignalSpy links(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
    QSignalSpy changes(&dockManager(usb), &ChargeManager::chargeDeviceChange);
    usb.initUSB();
    ASSERT_TRUE(usb.deviceReady());

    SimulatedUsb::instance().unplug(dock);
    // The library notices the removal on its own, so the test polls until the manager reports no
    // dock.
    ASSERT_TRUE(waitUntil([&] { return !dockManager(usb).exist(); }));
    EXPECT_EQ(changes.last().at(0).toBool(), false);
    EXPECT_FALSE(usb.deviceReady());
    NodeLinkInfo records[17];
    int count = -1;
    usb.getNodeInfoFromCharge(count, records);
    EXPECT_EQ(count, 0) << "a gone dock leaves no docked slot behind";
    // Removing the dock must leave no device handle open on the simulated bus.
    EXPECT_EQ(SimulatedUsb::instance().openHandleCount(), 0);

    // Another dock with other nodes.
    auto other = std::make_shared<SimulatedDock>(1, 10);
    other->dockNode(8, 0x309, 2);
    SimulatedUsb::instance().plug(other);
    // The new dock has to be found without another initUSB call.
    ASSERT_TRUE(waitUntil([&] { return dockManager(usb).exist(); }));
    EXPECT_TRUE(usb.deviceReady());
    usb.getNodeInfoFromCharge(count, records);
    EXPECT_EQ(count, 1);
    expectRecords(records, {{8, {1, 0x309, 2}}});
    EXPECT_TRUE(links.contains(QList<QVariant>{1, 0}));
}

} // namespace
