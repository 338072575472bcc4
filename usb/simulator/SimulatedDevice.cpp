/*
 * The base of each simulated device. Its one mutex_ guards every field that tests and the
 * simulated libusb read or write from different threads. transfer() is the only entry point for
 * traffic: under the lock it routes IN transfers to the subclass's onHostRead(), filters OUT
 * transfers through the write error and refuseWrite() before recording them and calling
 * onHostWrite(), and logs every transfer, whatever its outcome. After each change changed_ is
 * notified, outside the lock, so that a read waiting in onHostRead() rechecks its condition.
 */
#include "SimulatedDevice.h"

#include "SimulatedUsb.h"

#include <libusb.h>

#include <utility>

// Delegates with a one-entry path, so port() returns `port` and the device sits directly on the
// root hub.
SimulatedDevice::SimulatedDevice(uint16_t vendorId, uint16_t productId, uint8_t bus, uint8_t port)
    : SimulatedDevice(vendorId, productId, bus, std::vector<uint8_t>{port}) {}

SimulatedDevice::SimulatedDevice(uint16_t vendorId, uint16_t productId, uint8_t bus,
                                 std::vector<uint8_t> portPath)
    : vendorId_(vendorId), productId_(productId), bus_(bus), portPath_(std::move(portPath)) {}

SimulatedDevice::~SimulatedDevice() = default;

uint8_t SimulatedDevice::address() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return address_;
}

bool SimulatedDevice::attached() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return attached_;
}

void SimulatedDevice::setOpenFails(bool fails) {
    // false maps to 0, which makes opening succeed again.
    setOpenError(fails ? LIBUSB_ERROR_ACCESS : 0);
}

void SimulatedDevice::setOpenError(int libusbError) {
    std::lock_guard<std::mutex> lock(mutex_);
    openError_ = libusbError;
}

int SimulatedDevice::openError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openError_;
}

void SimulatedDevice::setClaimError(int libusbError) {
    std::lock_guard<std::mutex> lock(mutex_);
    claimError_ = libusbError;
}

int SimulatedDevice::claimError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return claimError_;
}

void SimulatedDevice::setWriteError(int libusbError) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeError_ = libusbError;
}

std::vector<SimulatedDevice::Bytes> SimulatedDevice::hostWrites() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<Bytes>(hostWrites_.begin(), hostWrites_.end());
}

size_t SimulatedDevice::hostWriteCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hostWriteCount_;
}

void SimulatedDevice::clearHostWrites() {
    std::lock_guard<std::mutex> lock(mutex_);
    hostWrites_.clear();
    hostWriteCount_ = 0;
    transfers_.clear(); // the time-out total keeps counting: tests use it as a clock
}

std::vector<SimulatedDevice::Transfer> SimulatedDevice::transfers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<Transfer>(transfers_.begin(), transfers_.end());
}

uint64_t SimulatedDevice::transferTimeoutTotalMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeoutTotalMs_;
}

// Detaching keeps the old address; only attaching sets a new one.
void SimulatedDevice::setAttached(bool attached, uint8_t address) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        attached_ = attached;
        if (attached)
            address_ = address;
    }
    // Notified after the lock is released, so a read woken to see attached_ false can take the
    // mutex straight away.
    changed_.notify_all();
}

// Checks run in a fixed order: a detached device reports NO_DEVICE before bad arguments are looked
// at, and for a write the switch error comes before refuseWrite().
int SimulatedDevice::transfer(uint8_t endpoint, uint8_t* data, int length, int* transferred,
                              unsigned timeoutMs) {
    int done = 0;
    int result = LIBUSB_SUCCESS;
    // Taken before the device lock: the bus lock always comes first.
    const auto deadline =
        std::chrono::steady_clock::now() + SimulatedUsb::instance().scaledTimeout(timeoutMs);
    {
        // unique_lock rather than lock_guard because onHostRead() may release and reacquire it
        // while waiting on changed_.
        std::unique_lock<std::mutex> lock(mutex_);
        if (!attached_) {
            result = LIBUSB_ERROR_NO_DEVICE;
        } else if (length < 0 || (length > 0 && !data)) {
            result = LIBUSB_ERROR_INVALID_PARAM;
        } else if (endpoint & LIBUSB_ENDPOINT_IN) {
            result = onHostRead(lock, data, length, &done, deadline);
        } else if (writeError_ != 0) {
            result = writeError_;
        } else if ((result = refuseWrite(data, length)) != LIBUSB_SUCCESS) {
        } else {
            // A write is recorded in full only once it has been taken, so refused and failing
            // writes appear in transfers() but not in hostWrites().
            hostWrites_.emplace_back(data, data + length);
            // Trims to the newest RecordLimit entries; hostWriteCount_ keeps counting past the
            // trim.
            if (hostWrites_.size() > RecordLimit)
                hostWrites_.pop_front();
            ++hostWriteCount_;
            onHostWrite(data, length);
            done = length;
        }
        // Every transfer is logged, including failed ones, with the bytes actually moved and the
        // result code.
        transfers_.push_back({endpoint, length, timeoutMs, done, result});
        if (transfers_.size() > RecordLimit)
            transfers_.pop_front();
        // Adds the unscaled timeout the host passed: two transfers given 1000 and 500 ms add 1500
        // whatever scale the bus applies.
        timeoutTotalMs_ += timeoutMs;
    }
    // Lets a waiting read see the replies that onHostWrite() may just have queued, or a detach.
    changed_.notify_all();
    // The out-count is optional; null skips it, as in libusb.
    if (transferred)
        *transferred = done;
    return result;
}
