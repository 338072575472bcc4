// The simulated bus behaves as the libusb calls promise, so tests built on it mean something.
#include "SimulatedDock.h"
#include "UsbTestSupport.h"
#include "VirtualSuit.h"

#include <libusb.h>

#include <algorithm>

namespace {

// Uses the SimulatedUsbTest fixture unchanged; it only gives these tests their own suite name.
class SimulatedBusTest : public SimulatedUsbTest {};

TEST_F(SimulatedBusTest, ListOpenTransferAndRelease) {
    // One receiver on port 4 carries one suit, package 9, with two nodes whose counter starts at
    // 0xFFFF. Immediate pacing lets every sample be read in turn.
    auto r = plugReceiver(4, {SimulatedSuit(9, SimulatedSuit::bodyNodes(2), 0x0001, 0xFFFF)},
                          SimulatedReceiver::Pacing::Immediate);
    ASSERT_EQ(libusb_init(nullptr), 0);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(nullptr, &list), 1);
    libusb_device_descriptor d;
    ASSERT_EQ(libusb_get_device_descriptor(list[0], &d), 0);
    EXPECT_EQ(d.idVendor, 0x1483);
    EXPECT_EQ(d.idProduct, 0x5751);
    EXPECT_EQ(libusb_get_port_number(list[0]), 4);
    libusb_device_handle* h = nullptr;
    ASSERT_EQ(libusb_open(list[0], &h), 0);
    // Freeing the list also unreferences its devices, yet the opened one stays, because the handle
    // holds its own reference.
    libusb_free_device_list(list, 1);
    EXPECT_EQ(SimulatedUsb::instance().openHandleCount(), 1);

    // A 512-byte buffer whose first byte is 0x70 and whose other bytes are zero; the write must
    // report all 512 bytes sent.
    uint8_t poll[512] = {0x70};
    int n = 0;
    ASSERT_EQ(libusb_claim_interface(h, 0), 0);
    EXPECT_EQ(libusb_bulk_transfer(h, 0x01, poll, 512, &n, 1000), 0);
    EXPECT_EQ(n, 512);
    uint8_t reply[5120];
    // Two nodes take turns; the counter wraps after both have sent.
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(libusb_bulk_transfer(h, 0x81, reply, sizeof reply, &n, 1000), 0);
        ASSERT_EQ(n, 25);
        // Each of the four reads returns 25 bytes: byte 3 holds the node index, and bytes 1 and 2
        // hold the counter, low byte first.
        seen.emplace_back(reply[3], uint32_t(reply[1] | (reply[2] << 8)));
    }
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0xFFFF}, {1, 0xFFFF}, {0, 0}, {1, 0}}));
    // A reply longer than the buffer overflows, as with libusb.
    r->setStreaming(false);
    r->queueReply(std::vector<uint8_t>(100, 1));
    EXPECT_EQ(libusb_bulk_transfer(h, 0x81, reply, 64, &n, 1000), LIBUSB_ERROR_OVERFLOW);
    EXPECT_EQ(n, 64);

    // Once the receiver is unplugged, the handle that is still open can only report
    // LIBUSB_ERROR_NO_DEVICE, for transfers and claims alike.
    SimulatedUsb::instance().unplug(r);
    EXPECT_EQ(libusb_bulk_transfer(h, 0x81, reply, sizeof reply, &n, 1000), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_claim_interface(h, 0), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(SimulatedUsb::instance().deviceReferenceCount(), 1) << "the open handle keeps its device";
    libusb_close(h);
    libusb_exit(nullptr);
}

TEST_F(SimulatedBusTest, HotplugCallbacksRunInTheEventThread) {
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    std::vector<int> events;
    libusb_hotplug_callback_handle handle;
    // Returning 0 keeps the callback registered after each event it handles.
    auto cb = [](libusb_context*, libusb_device*, libusb_hotplug_event e, void* user) {
        static_cast<std::vector<int>*>(user)->push_back(int(e));
        return 0;
    };
    // Registers for arrivals and departures of vendor 0x1483 with any product and class. Flags 0
    // leave out LIBUSB_HOTPLUG_ENUMERATE, so devices already present are not reported.
    ASSERT_EQ(libusb_hotplug_register_callback(
                  ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0, 0x1483,
                  LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, cb, &events, &handle),
              0);
    auto r = plugReceiver(1);
    EXPECT_TRUE(events.empty()) << "nothing runs until events are handled";
    SimulatedUsb::instance().unplug(r);
    // A 1 ms pass of event handling delivers both queued events, in the order they happened.
    timeval tv{0, 1000};
    libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
    EXPECT_EQ(events,
              (std::vector<int>{LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT}));
    libusb_hotplug_deregister_callback(ctx, handle);
    libusb_exit(ctx);
}

TEST_F(SimulatedBusTest, ScriptedRepliesComeBeforeSamples) {
    auto r = plugReceiver(1, {SimulatedSuit(2, SimulatedSuit::bodyNodes(1), 0)},
                          SimulatedReceiver::Pacing::Immediate);
    // Queued items are served one per read, in order, before any sample: a one-byte reply, then a
    // time-out, then a pipe error.
    r->queueReply({0xAA});
    r->queueSilence();
    r->queueReadError(LIBUSB_ERROR_PIPE);
    ASSERT_EQ(libusb_init(nullptr), 0);
    libusb_device_handle* h = libusb_open_device_with_vid_pid(nullptr, 0x1483, 0x5751);
    ASSERT_NE(h, nullptr);
    uint8_t reply[5120];
    int n = 0;
    EXPECT_EQ(libusb_bulk_transfer(h, 0x81, reply, sizeof reply, &n, 1000), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(libusb_bulk_transfer(h, 0x81, reply, sizeof reply, &n, 1000), LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(libusb_bulk_transfer(h, 0x81, reply, sizeof reply, &n, 1000), LIBUSB_ERROR_PIPE);
    // Only after the queue is empty does the suit's sample come; with one node it is 9 bytes long
    // and its first byte is 1.
    EXPECT_EQ(libusb_bulk_transfer(h, 0x81, reply, sizeof reply, &n, 1000), 0);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(reply[0], 1);
    libusb_close(h);
    libusb_exit(nullptr);
}

TEST_F(SimulatedBusTest, VirtualSuitSettings) {
    // An empty string gives the defaults: one receiver, one suit and 17 nodes.
    const VirtualSuit::Settings d = VirtualSuit::parse("");
    EXPECT_EQ(d.receivers, 1);
    EXPECT_EQ(d.suits, 1);
    EXPECT_EQ(d.nodes, 17);
    const VirtualSuit::Settings s =
        VirtualSuit::parse("receivers=2,suits=3,nodes=5,fingers=10,first=40,bogus=1,nodes=x");
    EXPECT_EQ(s.receivers, 2);
    EXPECT_EQ(s.suits, 3);
    EXPECT_EQ(s.nodes, 5);
    EXPECT_EQ(s.fingers, 10);
    EXPECT_EQ(s.firstPackage, 40u);
    EXPECT_FALSE(s.wearer);
    // A list is split at colons and keeps only its valid entries: x and 99 are dropped from late,
    // and x is dropped from strong.
    const VirtualSuit::Settings w = VirtualSuit::parse("wearer=1,yaw=45,late=3:7:x:99");
    EXPECT_TRUE(w.wearer);
    EXPECT_EQ(w.yawDeg, 45);
    EXPECT_EQ(w.lateNodes, (std::vector<uint8_t>{3, 7}));
    const VirtualSuit::Settings m = VirtualSuit::parse("stored=1:4,strong=2:x");
    EXPECT_EQ(m.storedFieldNodes, (std::vector<uint8_t>{1, 4}));
    EXPECT_EQ(m.strongFieldNodes, (std::vector<uint8_t>{2}));
    EXPECT_FALSE(m.allStored);
    EXPECT_TRUE(VirtualSuit::parse("stored=all").allStored);
    // With receivers=2 the simulated bus holds two devices, each on its own port.
    VirtualSuit::plug(s);
    const auto devices = SimulatedUsb::instance().pluggedDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_NE(devices[0]->port(), devices[1]->port());
}

TEST_F(SimulatedBusTest, VirtualSuitPullsItsFirstReceiverAndPlugsItBackOnRequest) {
    // Only replug values 1 and 2 are kept; 3 falls back to 0.
    EXPECT_EQ(VirtualSuit::parse("").replug, 0);
    EXPECT_EQ(VirtualSuit::parse("replug=1").replug, 1);
    EXPECT_EQ(VirtualSuit::parse("replug=2").replug, 2) << "a receiver plugged in after the start";
    EXPECT_EQ(VirtualSuit::parse("replug=3").replug, 0);
    VirtualSuit::plug(VirtualSuit::parse("receivers=2,suits=2"));
    const auto plugged = SimulatedUsb::instance().pluggedDevices();
    ASSERT_EQ(plugged.size(), 2u);
    // Nothing asked for, or a plug-back of a receiver that is in: nothing changes.
    EXPECT_FALSE(VirtualSuit::replugFirstReceiver(0));
    EXPECT_FALSE(VirtualSuit::replugFirstReceiver(2));
    // Argument 1 pulls the first receiver and leaves only the second plugged.
    EXPECT_TRUE(VirtualSuit::replugFirstReceiver(1));
    auto now = SimulatedUsb::instance().pluggedDevices();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0], plugged[1]) << "the second receiver stays";
    EXPECT_FALSE(VirtualSuit::replugFirstReceiver(1)) << "a receiver that is out is not pulled twice";
    // Argument 2 plugs back the same device object rather than a new one.
    EXPECT_TRUE(VirtualSuit::replugFirstReceiver(2));
    now = SimulatedUsb::instance().pluggedDevices();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_NE(std::find(now.begin(), now.end(), plugged[0]), now.end()) << "the same receiver is back";
}

TEST_F(SimulatedBusTest, VirtualSuitDockHoldsNodesOfTheFirstSuitsInItsFirstSlots) {
    EXPECT_EQ(VirtualSuit::parse("").dockedNodes, -1) << "no dock unless asked for";
    // dock=18 is not accepted and leaves -1, the value that means no dock.
    EXPECT_EQ(VirtualSuit::parse("dock=18").dockedNodes, -1);
    // first=6 with suits=2 gives packages 6 and 7. docksuits=2 puts both suits in the dock, and
    // dock=3 makes three docked nodes in all.
    const VirtualSuit::Settings s = VirtualSuit::parse("receivers=1,suits=2,first=6,dock=3,docksuits=2");
    EXPECT_EQ(s.dockedNodes, 3);
    EXPECT_EQ(s.dockSuits, 2);
    VirtualSuit::plug(s);
    std::shared_ptr<SimulatedDock> dock;
    // The dock is found among the plugged devices by its product id and cast to reach its own
    // interface.
    for (const auto& device : SimulatedUsb::instance().pluggedDevices())
        if (device->productId() == SimulatedDock::ProductId)
            dock = std::static_pointer_cast<SimulatedDock>(device);
    ASSERT_TRUE(dock);
    // The node information each slot answers: id and version, little-endian after "#", 0.
    ASSERT_EQ(libusb_init(nullptr), 0);
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    libusb_device_handle* handle = nullptr;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor;
        libusb_get_device_descriptor(list[i], &descriptor);
        if (descriptor.idProduct == SimulatedDock::ProductId)
            ASSERT_EQ(libusb_open(list[i], &handle), 0);
    }
    libusb_free_device_list(list, 1);
    ASSERT_NE(handle, nullptr);
    // Slots fill round-robin across the docked suits: node 0 of package 6, node 0 of package 7,
    // then node 1 of package 6. Slot 3 is empty and answers id 0. Each id is package << 8 | node.
    const std::vector<uint32_t> ids = {6u << 8 | 0, 7u << 8 | 0, 6u << 8 | 1, 0};
    for (uint8_t slot = 0; slot < 4; ++slot) {
        // Query 0x22 names the slot in its second byte.
        uint8_t query[2] = {0x22, slot};
        int n = 0;
        ASSERT_EQ(libusb_bulk_transfer(handle, 0x01, query, 2, &n, 100), 0);
        uint8_t reply[64] = {};
        ASSERT_EQ(libusb_bulk_transfer(handle, 0x81, reply, sizeof reply, &n, 1000), 0);
        const uint32_t id = uint32_t(reply[2]) | uint32_t(reply[3]) << 8 | uint32_t(reply[4]) << 16 |
                            uint32_t(reply[5]) << 24;
        const uint32_t version = uint32_t(reply[6]) | uint32_t(reply[7]) << 8 | uint32_t(reply[8]) << 16;
        EXPECT_EQ(id, ids[slot]) << int(slot);
        // Filled slots report version 1.2.3 as 0x010203, and the empty slot reports 0.
        EXPECT_EQ(version, slot < 3 ? 0x010203u : 0u) << int(slot);
    }
    libusb_close(handle);
    libusb_exit(nullptr);
}

// Stored fields stay until a clear command reaches their node; a strong field is the place's.
TEST(SimulatedSuitMagnetic, NodesReportTheirFieldsAndObeyTheClearCommand) {
    // A suit of package 9 with five body nodes: nodes 1, 3 and 4 hold stored fields, and node 2
    // holds a strong field.
    SimulatedSuit suit(9, SimulatedSuit::bodyNodes(5));
    for (size_t n : {1, 3, 4})
        suit.setStoredField(n, true);
    suit.setStrongField(2, true);
    auto flags = [&](size_t n) { return suit.values(n).flags; };
    // The whole StoredFieldFlags mask must be set, not just one of its bits.
    EXPECT_EQ(flags(1) & SimulatedSuit::StoredFieldFlags, SimulatedSuit::StoredFieldFlags);
    EXPECT_EQ(flags(0) & SimulatedSuit::StoredFieldFlags, 0);
    EXPECT_EQ(flags(2) & SimulatedSuit::StrongFieldFlag, SimulatedSuit::StrongFieldFlag);
    EXPECT_EQ(flags(1) & SimulatedSuit::StrongFieldFlag, 0);
    // A clear names a node id as package << 8 | node. Package 8 is not this suit, so nothing
    // changes.
    suit.clearCalibration(8u << 8 | 1); // another suit's node
    EXPECT_TRUE(suit.storedField(1));
    suit.clearCalibration(9u << 8 | 1);
    EXPECT_FALSE(suit.storedField(1));
    EXPECT_TRUE(suit.storedField(3));
    // Node index 62 clears every stored field left in package 9, here on nodes 3 and 4, while the
    // strong field on node 2 stays.
    suit.clearCalibration(9u << 8 | 62);
    EXPECT_FALSE(suit.storedField(3));
    EXPECT_FALSE(suit.storedField(4));
    EXPECT_EQ(flags(2) & SimulatedSuit::StrongFieldFlag, SimulatedSuit::StrongFieldFlag);
}

TEST_F(SimulatedBusTest, DevicesBehindHubsGiveTheirWholePortPath) {
    // One receiver sits on root port 4, and another sits on bus 2 behind two hubs at path 1, 7, 4.
    plugReceiver(4);
    plugReceiverAt(2, {1, 7, 4});
    ASSERT_EQ(libusb_init(nullptr), 0);
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(nullptr, &list), 2);
    const std::vector<std::vector<uint8_t>> paths = {{4}, {1, 7, 4}};
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i);
        // Seven entries is the deepest port path that USB allows.
        uint8_t ports[7] = {};
        const int depth = libusb_get_port_numbers(list[i], ports, int(sizeof ports));
        ASSERT_EQ(depth, int(paths[i].size()));
        EXPECT_EQ(std::vector<uint8_t>(ports, ports + depth), paths[i]);
        // Both receivers end on port 4, so libusb_get_port_number alone cannot tell them apart.
        EXPECT_EQ(libusb_get_port_number(list[i]), 4) << "the port on its own hub";
        // A buffer one entry short of the path makes the call fail with an overflow instead of
        // returning part of the path.
        EXPECT_EQ(libusb_get_port_numbers(list[i], ports, depth - 1), LIBUSB_ERROR_OVERFLOW);
    }
    EXPECT_EQ(libusb_get_bus_number(list[1]), 2);
    EXPECT_NE(libusb_get_device_address(list[0]), libusb_get_device_address(list[1]));
    libusb_free_device_list(list, 1);
    libusb_exit(nullptr);
}

} // namespace
