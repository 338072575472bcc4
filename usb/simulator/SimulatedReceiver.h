#pragma once
// A simulated USB receiver. It answers every poll of the host with at most one reply: an
// acknowledgement when the poll carried a node command it took, else the next scripted reply,
// else the next sample of the suits it hears. Scripted replies deliver short, split, merged and
// malformed packets, read errors and silences exactly where a test wants them.

#include "SimulatedDevice.h"
#include "SimulatedSuit.h"

#include <deque>
#include <functional>

class SimulatedReceiver : public SimulatedDevice {
public:
    static constexpr uint16_t VendorId = 0x1483;
    static constexpr uint16_t ProductId = 0x5751;

    enum class Pacing {
        RealTime,  // every suit samples at 100 Hz of wall-clock time; a poll waits for the next sample
        Immediate, // every poll gets the next sample at once (tests and benchmarks)
        Manual,    // the suits sample only when a test calls advanceTicks
    };

    SimulatedReceiver(uint8_t bus, uint8_t port, Pacing pacing = Pacing::Immediate);
    // Behind hubs: the ports from the root hub down.
    SimulatedReceiver(uint8_t bus, std::vector<uint8_t> portPath, Pacing pacing = Pacing::Immediate);

    void addSuit(const SimulatedSuit& suit);
    void setStreaming(bool streaming);
    // Shut-down commands switch the addressed nodes off, as the real nodes do.
    void setHonourShutDown(bool honour);
    // Manual pacing: every suit produces `ticks` more 10 ms samples, delivered in order.
    void advanceTicks(int ticks);
    // The suits as they are now (for a test's ground truth).
    std::vector<SimulatedSuit> suits() const;
    // Scripted wearer and late nodes of every suit (see SimulatedSuit).
    void setWearer(const WearerScript& wearer);
    void setLateNodes(const std::vector<uint8_t>& nodeNumbers);
    // The battery the node at `address` (package << 8 | node byte) reports from its next sample on
    // (see SimulatedSuit::setBattery; -1, its own).
    void setNodeBattery(uint32_t address, int battery);

    // Node commands: whether a poll that carries one is acknowledged with 't', 1 on the next read.
    void setAcknowledgeCommands(bool acknowledge);
    // Every poll that carried a node command: the 134-byte command frame at its start (the first
    // RecordLimit of them).
    std::vector<Bytes> receivedCommands() const;
    size_t pollCount() const;

    // Scripted replies, delivered in order before any generated sample.
    void queueReply(const Bytes& bytes);
    void queueReadError(int libusbError); // one read fails with this code
    void queueSilence();                  // one read times out
    size_t pendingReplies() const;

    // Called (in the reading thread) with the bytes of every reply the moment it is handed over.
    void setDeliveryObserver(std::function<void(const uint8_t*, int)> observer);
    uint64_t deliveredPackets() const;
    // Samples the suits made since the receiver was plugged, also those it dropped unread (its
    // backlog is bounded, and after a long pause it skips to the newest tick); not those of the
    // tick under way that a stop of the streaming cut off.
    uint64_t producedSamples() const;

protected:
    void onHostWrite(const uint8_t* data, int length) override;
    int onHostRead(std::unique_lock<std::mutex>& lock, uint8_t* data, int length, int* transferred,
                   std::chrono::steady_clock::time_point deadline) override;

private:
    struct Reply {
        enum Kind { Data, Error, Silence } kind;
        Bytes bytes;
        int error;
    };
    bool nextGenerated(Bytes& packet, std::chrono::steady_clock::time_point now,
                       std::chrono::steady_clock::time_point* due);
    void produceDueTicks(std::chrono::steady_clock::time_point now);
    void produceTick();
    bool nodeActive(size_t suit, size_t node) const;

    Pacing pacing_;
    std::vector<SimulatedSuit> suits_;
    std::vector<std::vector<bool>> active_;
    bool streaming_ = true;
    bool honourShutDown_ = true;
    bool acknowledge_ = true;
    bool ackDue_ = false;
    std::deque<Reply> script_;
    std::deque<Bytes> samples_; // generated, not yet delivered
    size_t nextSuit_ = 0;       // immediate pacing: round robin over suits and nodes
    size_t nextNode_ = 0;
    bool started_ = false;
    std::chrono::steady_clock::time_point start_;
    uint64_t producedTicks_ = 0;
    std::vector<Bytes> commands_;
    size_t polls_ = 0;
    uint64_t delivered_ = 0;
    uint64_t produced_ = 0;
    std::function<void(const uint8_t*, int)> observer_;
};
