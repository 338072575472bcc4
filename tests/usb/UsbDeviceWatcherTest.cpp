/*
 * Checks that the USB device watcher emits one deviceChanged notice for each receiver that arrives
 * or leaves on the simulated bus, once with the bus offering hot-plug events and once without
 * them. Devices already present at start, a device with another vendor's identifiers and changes
 * made after stop() must produce no notice.
 */
#include "UsbDeviceWatcher.h"
#include "UsbTestSupport.h"

#include <QSignalSpy>

namespace {

class UsbDeviceWatcherTest : public SimulatedUsbTest, public ::testing::WithParamInterface<bool> {};

// Runs once with libusb's hot-plug events and once with the device-list comparison.
TEST_P(UsbDeviceWatcherTest, OneNoticePerDeviceThatArrivesOrLeaves) {
    SimulatedUsb::instance().setHotplugCapability(GetParam());
    auto present = plugReceiver(1);
    {
        UsbDeviceWatcher watcher;
        QSignalSpy spy(&watcher, &UsbDeviceWatcher::deviceChanged);
        ASSERT_TRUE(watcher.start());
        EXPECT_EQ(watcher.usesHotplugEvents(), GetParam());
        // The run without hot-plug waits longer here and in later checks, so a notice it wrongly
        // emitted would have time to arrive.
        settle(GetParam() ? 50 : 700);
        EXPECT_EQ(spy.count(), 0) << "devices present at start are no change";

        auto a = plugReceiver(2);
        auto b = plugReceiver(3);
        ASSERT_TRUE(waitUntil([&] { return spy.count() >= 2; }));
        SimulatedUsb::instance().unplug(a);
        ASSERT_TRUE(waitUntil([&] { return spy.count() >= 3; }));
        // Another vendor's device is not ours to report.
        auto other = std::make_shared<SimulatedReceiver>(2, 9);
        struct Foreign : SimulatedDevice {
            Foreign() : SimulatedDevice(0x1234, 0x5678, 3, 1) {}
            void onHostWrite(const uint8_t*, int) override {}
            int onHostRead(std::unique_lock<std::mutex>&, uint8_t*, int, int*,
                           std::chrono::steady_clock::time_point) override {
                return -7;
            }
        };
        SimulatedUsb::instance().plug(std::make_shared<Foreign>());
        settle(GetParam() ? 100 : 1200);
        // Only the two arrivals and the one departure count, so the foreign device must add
        // nothing.
        EXPECT_EQ(spy.count(), 3);

        watcher.stop();
        EXPECT_FALSE(watcher.isRunning());
        SimulatedUsb::instance().unplug(b);
        settle(GetParam() ? 50 : 700);
        EXPECT_EQ(spy.count(), 3) << "no notice after stop";
    }
}

// Bool() runs the suite with GetParam() false and then true, so both detection paths face the same
// checks.
INSTANTIATE_TEST_SUITE_P(HotplugAndPolling, UsbDeviceWatcherTest, ::testing::Bool());

} // namespace
