#pragma once
// The simulated USB bus behind our libusb-1.0 stand-in. Code built against it makes the same
// libusb calls as with the real library; this class decides what those calls see: which devices
// are plugged in, hot-plug events, and the bookkeeping of references and handles that tests check
// for leaks.

#include "SimulatedDevice.h"

#include <chrono>
#include <memory>

class SimulatedUsb {
public:
    static SimulatedUsb& instance();

    // Plugging and pulling devices, from any thread, also while the host streams from them.
    void plug(const std::shared_ptr<SimulatedDevice>& device);
    void unplug(const std::shared_ptr<SimulatedDevice>& device);
    void unplugAll();
    std::vector<std::shared_ptr<SimulatedDevice>> pluggedDevices() const;

    // Failure and capability switches.
    void setInitFails(bool fails);
    void setHotplugCapability(bool available);
    // Every transfer time-out is multiplied by this factor (tests shorten the 1000 ms waits).
    void setTimeoutScale(double scale);
    std::chrono::steady_clock::duration scaledTimeout(unsigned timeoutMs) const;

    // Bookkeeping: what the host holds right now.
    int openHandleCount() const;
    int deviceReferenceCount() const; // references held by the host (device lists, handles, callbacks)
    int initCount() const;            // libusb_init calls not yet matched by libusb_exit
    int hotplugCallbackCount() const;

    // Back to an empty bus with every switch off; the host must have released everything.
    void reset();

    // The bus's lock and state belong to the simulated libusb; see SimulatedLibusb.cpp.
    struct State;
    State& state() const { return *state_; }

private:
    SimulatedUsb();
    std::unique_ptr<State> state_;
};
