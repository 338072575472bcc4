#pragma once
// The fixture of the device-library tests: every test starts on an empty simulated bus, and
// afterwards nothing may be left open, listed or registered.

#include "FrameCollector.h"
#include "SimulatedReceiver.h"
#include "SimulatedUsb.h"
#include "tvusbRecords.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class SimulatedUsbTest : public ::testing::Test {
protected:
    void SetUp() override {
        qRegisterMetaType<SensorFrame>("SensorFrame");
        SimulatedUsb::instance().reset();
        // Receivers with nothing to say answer after 50 ms instead of 1000 ms.
        SimulatedUsb::instance().setTimeoutScale(0.05);
    }
    void TearDown() override {
        SimulatedUsb& bus = SimulatedUsb::instance();
        bus.unplugAll();
        // Everything the host opened, listed or registered must have been given back.
        EXPECT_EQ(bus.openHandleCount(), 0);
        EXPECT_EQ(bus.deviceReferenceCount(), 0);
        EXPECT_EQ(bus.initCount(), 0);
        EXPECT_EQ(bus.hotplugCallbackCount(), 0);
        bus.reset();
    }

    // Paced like real hardware unless a test needs every sample at once: immediate receivers keep
    // their reader thread busy, which other tests running beside this one would feel.
    static std::shared_ptr<SimulatedReceiver>
    plugReceiver(uint8_t port, std::vector<SimulatedSuit> suits = {},
                 SimulatedReceiver::Pacing pacing = SimulatedReceiver::Pacing::RealTime) {
        return plugReceiverAt(1, {port}, std::move(suits), pacing);
    }
    // On bus `bus` behind hubs: `ports` from the root hub down.
    static std::shared_ptr<SimulatedReceiver>
    plugReceiverAt(uint8_t bus, std::vector<uint8_t> ports, std::vector<SimulatedSuit> suits = {},
                   SimulatedReceiver::Pacing pacing = SimulatedReceiver::Pacing::RealTime) {
        auto r = std::make_shared<SimulatedReceiver>(bus, std::move(ports), pacing);
        for (const SimulatedSuit& s : suits)
            r->addSuit(s);
        SimulatedUsb::instance().plug(r);
        return r;
    }
};
