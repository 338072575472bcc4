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

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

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

// What the process writes to standard error, from any thread, while this lives (or until text()).
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = file_ ? ::dup(STDERR_FILENO) : -1;
        if (saved_ >= 0)
            ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() {
        restore();
        if (file_)
            std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool capturing() const { return saved_ >= 0; }
    // Ends the capture and returns what was written.
    std::string text() {
        restore();
        std::string out;
        if (!file_)
            return out;
        std::rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            out.append(buffer, n);
        return out;
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

// The line after each "Cannot Claim Interface" line in `text`, in order.
inline std::vector<std::string> claimFailureReasons(const std::string& text) {
    static const std::string heading = "Cannot Claim Interface\n";
    std::vector<std::string> reasons;
    for (size_t at = text.find(heading); at != std::string::npos; at = text.find(heading, at)) {
        at += heading.size();
        const size_t end = text.find('\n', at);
        reasons.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return reasons;
}
