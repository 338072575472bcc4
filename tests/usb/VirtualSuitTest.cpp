// The program's own tvusb, linked against libusb, loads the virtual suit in its place
// (the test runs with LD_LIBRARY_PATH pointing at it and BW_VIRTUAL_SUIT set).
#include "FrameCollector.h"
#include "tvusb.h"

#include <QSignalSpy>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(VirtualSuitTest, TheProgramsLibraryStreamsTheVirtualSuits) {
    // The libusb in this process must be ours: only the stand-in knows the bus's control calls.
    ASSERT_NE(dlsym(RTLD_DEFAULT, "_ZN12SimulatedUsb8instanceEv"), nullptr)
        << "libusb-1.0.so.0 was not replaced by the virtual suit";
    qRegisterMetaType<SensorFrame>("SensorFrame");
    tvusb usb;
    QSignalSpy spy(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
    FrameCollector frames(usb);
    usb.initUSB();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0), (QList<QVariant>{0, 2}));
    ASSERT_TRUE(waitUntil([&] { return frames.countOf(7) > 100 && frames.countOf(8) > 100; }));
    EXPECT_EQ(frames.packages(), (std::set<uint32_t>{7, 8}));
    // Real-time pacing: every node of a suit at 100 Hz, the counters rising one step per sample.
    // A reader that falls behind on a busy machine misses samples the receiver dropped, so only
    // the order is certain, not every step.
    std::map<uint32_t, std::vector<uint32_t>> counters;
    for (const SensorFrame& f : frames.frames())
        counters[f.id].push_back(f.packetCounter);
    EXPECT_EQ(counters.size(), 2u * 3u);
    // A suit's finger node is numbered on from its body nodes, as the standard template's first
    // finger row (sensor type 18) takes it.
    for (uint32_t package : {7u, 8u})
        EXPECT_EQ(counters.count(package << 8 | 0x40 | 17), 1u) << "package " << package;
    for (const auto& kv : counters)
        for (size_t i = 1; i < kv.second.size(); ++i) {
            const uint32_t step = (kv.second[i] - kv.second[i - 1]) & 0xFFFF;
            EXPECT_TRUE(step >= 1 && step < 1000) << std::hex << kv.first << " step " << std::dec << step;
        }
    usb.closeAllNodes(8);
    // Samples the receiver had already queued still arrive; then package 8 falls silent.
    size_t last = frames.countOf(8);
    const bool quiet = waitUntil([&] {
        settle(150);
        const size_t now = frames.countOf(8);
        const bool still = now == last;
        last = now;
        return still;
    });
    EXPECT_TRUE(quiet) << "the virtual nodes obey the shut-down command";
    const size_t other = frames.countOf(7);
    EXPECT_TRUE(waitUntil([&] { return frames.countOf(7) > other; })) << "the other suit streams on";
}

} // namespace
