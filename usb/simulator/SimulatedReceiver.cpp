/*
 * Simulates a receiver device that forwards packets from one or more simulated suits to the host.
 * Host writes count as polls. A write carrying a command frame is recorded and may calibrate nodes
 * or switch them off, and when acknowledging it also makes the next read return an
 * acknowledgement. Host reads are answered in priority order: a pending acknowledgement, then
 * scripted replies, errors or silences, then generated sample packets. Generated packets follow
 * the pacing mode: Manual gives only what advanceTicks produced, Immediate makes packets on demand
 * in round robin, and the remaining mode makes one tick every 10 ms of real time. Test setters
 * notify changed_ so a read blocked in onHostRead re-checks its state.
 */
#include "SimulatedReceiver.h"

#include "LittleEndian.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
// Writes shorter than this are counted as polls but never treated as commands.
constexpr size_t CommandFrameSize = 134;
constexpr size_t SampleBacklog = 4096; // a receiver keeps only so many unread samples
// 10 ms per tick, so real-time pacing makes 100 ticks a second.
constexpr auto SamplePeriod = std::chrono::milliseconds(10);
} // namespace

SimulatedReceiver::SimulatedReceiver(uint8_t bus, uint8_t port, Pacing pacing)
    : SimulatedDevice(VendorId, ProductId, bus, port), pacing_(pacing) {}

SimulatedReceiver::SimulatedReceiver(uint8_t bus, std::vector<uint8_t> portPath, Pacing pacing)
    : SimulatedDevice(VendorId, ProductId, bus, std::move(portPath)), pacing_(pacing) {}

void SimulatedReceiver::addSuit(const SimulatedSuit& suit) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        suits_.push_back(suit);
        // One row per suit, every node starting active; the shut-down handling in onHostWrite
        // clears entries.
        active_.emplace_back(suit.nodeCount(), true);
    }
    changed_.notify_all();
}

void SimulatedReceiver::setStreaming(bool streaming) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        streaming_ = streaming;
        // The rest of the tick under way is never offered: not made, rather than lost by the host.
        if (!streaming) {
            // produced_ drops by the unread samples so it counts only samples the host could have
            // read. Example: 50 produced with 12 unread leaves 38.
            produced_ -= samples_.size();
            samples_.clear();
        }
    }
    changed_.notify_all();
}

void SimulatedReceiver::setHonourShutDown(bool honour) {
    std::lock_guard<std::mutex> lock(mutex_);
    honourShutDown_ = honour;
}

// Produces ticks whether or not streaming is on; nextGenerated returns nothing while streaming is
// off.
void SimulatedReceiver::advanceTicks(int ticks) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < ticks; ++i)
            produceTick();
    }
    changed_.notify_all();
}

std::vector<SimulatedSuit> SimulatedReceiver::suits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return suits_;
}

void SimulatedReceiver::setWearer(const WearerScript& wearer) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (SimulatedSuit& suit : suits_)
        suit.setWearer(wearer);
}

void SimulatedReceiver::setNodeBattery(uint32_t address, int battery) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (SimulatedSuit& suit : suits_)
        for (size_t node = 0; node < suit.nodeCount(); ++node)
            if (suit.nodeAddress(node) == address)
                suit.setBattery(node, battery);
}

void SimulatedReceiver::setLateNodes(const std::vector<uint8_t>& nodeNumbers) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (SimulatedSuit& suit : suits_)
        suit.setLateNodes(nodeNumbers);
}

void SimulatedReceiver::setAcknowledgeCommands(bool acknowledge) {
    std::lock_guard<std::mutex> lock(mutex_);
    acknowledge_ = acknowledge;
}

std::vector<SimulatedDevice::Bytes> SimulatedReceiver::receivedCommands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

size_t SimulatedReceiver::pollCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return polls_;
}

void SimulatedReceiver::queueReply(const Bytes& bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        script_.push_back({Reply::Data, bytes, 0});
    }
    changed_.notify_all();
}

void SimulatedReceiver::queueReadError(int libusbError) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        script_.push_back({Reply::Error, {}, libusbError});
    }
    changed_.notify_all();
}

void SimulatedReceiver::queueSilence() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        script_.push_back({Reply::Silence, {}, 0});
    }
    changed_.notify_all();
}

size_t SimulatedReceiver::pendingReplies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return script_.size();
}

void SimulatedReceiver::setDeliveryObserver(std::function<void(const uint8_t*, int)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

uint64_t SimulatedReceiver::deliveredPackets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
}

uint64_t SimulatedReceiver::producedSamples() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return produced_;
}

bool SimulatedReceiver::nodeActive(size_t suit, size_t node) const {
    // Takes no lock; it is called only from code already under mutex_.
    return active_[suit][node];
}

void SimulatedReceiver::onHostWrite(const uint8_t* data, int length) {
    ++polls_;
    // A poll that starts with 's' ... 'F' carries a node command frame.
    if (length < int(CommandFrameSize) || data[0] != 0x73 || data[5] != 0x46)
        return;
    // At most RecordLimit frames are kept; later frames still take effect but are not recorded.
    if (commands_.size() < RecordLimit)
        commands_.emplace_back(data, data + CommandFrameSize);
    if (!acknowledge_)
        return;
    // The next read returns the acknowledgement ahead of any scripted reply or sample.
    ackDue_ = true;
    const uint8_t command = data[7];
    // The target's upper bits select the package and its low byte the node.
    const uint32_t target = LittleEndian::load32(data + 8);
    if (command == SimulatedSuit::CalibrateCommand) {
        for (SimulatedSuit& suit : suits_)
            suit.calibrate(target);
        return;
    }
    if (command == SimulatedSuit::ClearCalibrationCommand) {
        for (SimulatedSuit& suit : suits_)
            suit.clearCalibration(target);
        return;
    }
    if (command != 3 || !honourShutDown_)
        return;
    for (size_t s = 0; s < suits_.size(); ++s) {
        if (suits_[s].package() != (target >> 8))
            continue;
        for (size_t n = 0; n < suits_[s].nodeCount(); ++n)
            if ((target & 0xFF) == 62 || suits_[s].nodeAddress(n) == target)
                active_[s][n] = false;
    }
}

// Adds one packet per active node, then moves every suit on by one step. The backlog is trimmed
// from the oldest end to SampleBacklog.
void SimulatedReceiver::produceTick() {
    for (size_t s = 0; s < suits_.size(); ++s)
        for (size_t n = 0; n < suits_[s].nodeCount(); ++n)
            if (nodeActive(s, n)) {
                samples_.push_back(suits_[s].packet(n));
                ++produced_;
            }
    for (SimulatedSuit& suit : suits_)
        suit.advance();
    while (samples_.size() > SampleBacklog)
        samples_.pop_front();
}

void SimulatedReceiver::produceDueTicks(std::chrono::steady_clock::time_point now) {
    if (!started_) {
        started_ = true;
        start_ = now;
    }
    // Tick 0 is due at the first read. Example: 25 ms after start, due = 2 + 1 = 3.
    const uint64_t due = uint64_t((now - start_) / SamplePeriod) + 1;
    // After a long pause only the newest samples matter; skip what nobody will read.
    if (due > producedTicks_ + 8) {
        for (size_t s = 0; s < suits_.size(); ++s)
            for (size_t n = 0; n < suits_[s].nodeCount(); ++n)
                produced_ += nodeActive(s, n) ? due - 1 - producedTicks_ : 0;
        for (SimulatedSuit& suit : suits_)
            for (uint64_t i = producedTicks_; i < due - 1; ++i)
                suit.advance();
        producedTicks_ = due - 1;
    }
    while (producedTicks_ < due) {
        produceTick();
        ++producedTicks_;
    }
}

bool SimulatedReceiver::nextGenerated(Bytes& packet, std::chrono::steady_clock::time_point now,
                                      std::chrono::steady_clock::time_point* due) {
    // Not streaming or no suits yields nothing; *due is written only on the real-time path.
    if (!streaming_ || suits_.empty())
        return false;
    if (pacing_ == Pacing::Manual) {
        if (samples_.empty())
            return false;
        packet = std::move(samples_.front());
        samples_.pop_front();
        return true;
    }
    if (pacing_ == Pacing::Immediate) {
        // Round robin over every active node; the suits advance once every node had its turn.
        for (size_t tries = 0; tries < 64 * 64 * suits_.size(); ++tries) {
            if (nextSuit_ >= suits_.size()) {
                nextSuit_ = 0;
                for (SimulatedSuit& suit : suits_)
                    suit.advance();
            }
            if (nextNode_ >= suits_[nextSuit_].nodeCount()) {
                nextNode_ = 0;
                ++nextSuit_;
                continue;
            }
            const size_t s = nextSuit_, n = nextNode_++;
            if (nodeActive(s, n)) {
                packet = suits_[s].packet(n);
                return true;
            }
        }
        return false;
    }
    produceDueTicks(now);
    if (samples_.empty()) {
        *due = start_ + SamplePeriod * producedTicks_;
        return false;
    }
    packet = std::move(samples_.front());
    samples_.pop_front();
    return true;
}

// Returns NO_DEVICE as soon as the device is detached. A silence reply spends the whole deadline
// and reports TIMEOUT, or NO_DEVICE if unplugged while waiting.
int SimulatedReceiver::onHostRead(std::unique_lock<std::mutex>& lock, uint8_t* data, int length,
                                  int* transferred, std::chrono::steady_clock::time_point deadline) {
    Bytes reply;
    for (;;) {
        if (!attached_)
            return LIBUSB_ERROR_NO_DEVICE;
        if (ackDue_) {
            ackDue_ = false;
            reply = {0x74, 0x01};
            break;
        }
        if (!script_.empty()) {
            Reply r = std::move(script_.front());
            script_.pop_front();
            if (r.kind == Reply::Error)
                return r.error;
            if (r.kind == Reply::Silence) {
                changed_.wait_until(lock, deadline, [this] { return !attached_; });
                return attached_ ? LIBUSB_ERROR_TIMEOUT : LIBUSB_ERROR_NO_DEVICE;
            }
            reply = std::move(r.bytes);
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        auto wakeAt = deadline;
        if (nextGenerated(reply, now, &wakeAt))
            break;
        if (now >= deadline)
            return LIBUSB_ERROR_TIMEOUT;
        // Sleeps until the deadline or the next tick, whichever is sooner; a notify from a setter
        // wakes it earlier and the loop checks again.
        changed_.wait_until(lock, std::min(deadline, wakeAt));
    }
    // A reply longer than the buffer is cut to fit and returns OVERFLOW. The copied bytes still
    // count as delivered and go to the observer.
    const int n = std::min<int>(length, int(reply.size()));
    if (n > 0)
        std::memcpy(data, reply.data(), size_t(n));
    *transferred = n;
    ++delivered_;
    if (observer_)
        observer_(data, n);
    return int(reply.size()) > length ? LIBUSB_ERROR_OVERFLOW : LIBUSB_SUCCESS;
}
