#pragma once
// One simulated USB device on the simulated bus: identity, failure switches, and the host's
// transfers. Subclasses answer the transfers with the device protocol; the base records every
// byte the host sent so tests can check the exact traffic.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class SimulatedDevice {
public:
    using Bytes = std::vector<uint8_t>;

    // On a port of the bus's root hub.
    SimulatedDevice(uint16_t vendorId, uint16_t productId, uint8_t bus, uint8_t port);
    // Behind hubs: the ports from the root hub down, the last one the device's own.
    SimulatedDevice(uint16_t vendorId, uint16_t productId, uint8_t bus, std::vector<uint8_t> portPath);
    virtual ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    uint16_t vendorId() const { return vendorId_; }
    uint16_t productId() const { return productId_; }
    uint8_t bus() const { return bus_; }
    uint8_t port() const { return portPath_.empty() ? 0 : portPath_.back(); }
    const std::vector<uint8_t>& portPath() const { return portPath_; }
    uint8_t address() const;
    bool attached() const;

    // Failure switches: opening fails with LIBUSB_ERROR_ACCESS (no permission) or the given libusb
    // error, claiming and writes with the given libusb error (0 = they succeed).
    void setOpenFails(bool fails);
    void setOpenError(int libusbError);
    int openError() const;
    void setClaimError(int libusbError);
    int claimError() const;
    void setWriteError(int libusbError);

    // What the host wrote, in order (one entry per OUT transfer); the newest RecordLimit are kept.
    static constexpr size_t RecordLimit = 20000;
    std::vector<Bytes> hostWrites() const;
    size_t hostWriteCount() const;
    void clearHostWrites(); // also clears transfers()

    // Every transfer the host made, in order (the newest RecordLimit), with the time-out it gave.
    struct Transfer {
        uint8_t endpoint;
        int length;
        unsigned timeoutMs;
        int transferred;
        int result;
    };
    std::vector<Transfer> transfers() const;
    // The time-outs of every transfer added up: the longest those transfers could have kept the
    // host waiting, whatever the test's time-out scale.
    uint64_t transferTimeoutTotalMs() const;

    // Called by the simulated libusb (any thread). Returns a libusb result code.
    int transfer(uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned timeoutMs);

protected:
    // Called with `mutex_` held before a write is taken: a libusb error code refuses it (nothing
    // is recorded or handled), 0 takes it.
    virtual int refuseWrite(const uint8_t* /*data*/, int /*length*/) { return 0; }
    // Called with `mutex_` held. A write is recorded before this is called.
    virtual void onHostWrite(const uint8_t* data, int length) = 0;
    // Called with the lock on `mutex_` held in `lock`; may wait on `changed_` until `deadline`.
    // Fills at most `length` bytes and returns a libusb result code.
    virtual int onHostRead(std::unique_lock<std::mutex>& lock, uint8_t* data, int length, int* transferred,
                           std::chrono::steady_clock::time_point deadline) = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_; // notified on every change a waiting read may care about
    bool attached_ = false;

private:
    friend class SimulatedUsb;
    void setAttached(bool attached, uint8_t address);

    const uint16_t vendorId_;
    const uint16_t productId_;
    const uint8_t bus_;
    const std::vector<uint8_t> portPath_;
    uint8_t address_ = 0;
    int openError_ = 0;
    int claimError_ = 0;
    int writeError_ = 0;
    std::deque<Bytes> hostWrites_;
    size_t hostWriteCount_ = 0;
    std::deque<Transfer> transfers_;
    uint64_t timeoutTotalMs_ = 0;
};
