#pragma once
// The sensor nodes of one suit as a receiver hears them: every 10 ms each node produces one data
// packet with the suit's package number, a 16-bit packet counter that wraps, and a slowly swinging
// orientation, so a program fed by it shows live motion.

#include <cstddef>
#include <cstdint>
#include <vector>

// The values of one receiver data packet, in physical units; `encode` packs them as the receiver
// sends them (only the groups whose flag bit is set).
struct SimulatedPacketValues {
    uint16_t counter = 0;
    uint32_t address = 0;
    uint16_t flags = 0;
    float quat[4] = {1, 0, 0, 0}; // w, x, y, z
    uint16_t raw[9] = {};
    float group2[3] = {};
    float group3[3] = {};
    float group4[3] = {};
    float group5[3] = {};
    float group6 = 0;
    float position[3] = {};
    uint8_t battery = 0;
    uint32_t version = 0;
};

class SimulatedSuit {
public:
    // Quaternion, group 2, battery and firmware version: what a body node sends while streaming.
    static constexpr uint16_t DefaultFlags = 0x0001 | 0x0004 | 0x2000 | 0x4000;

    explicit SimulatedSuit(uint32_t package, std::vector<uint8_t> nodeBytes = bodyNodes(17),
                           uint16_t flags = DefaultFlags, uint16_t firstCounter = 0);

    // Node bytes 0..count-1 (body nodes) and 0x40 | 0..count-1 (finger nodes).
    static std::vector<uint8_t> bodyNodes(int count);
    static std::vector<uint8_t> fingerNodes(int count);

    uint32_t package() const { return package_; }
    size_t nodeCount() const { return nodes_.size(); }
    uint32_t nodeAddress(size_t node) const;
    uint16_t counter() const { return counter_; }
    uint64_t tick() const { return tick_; }

    // The values and the packet of one node at the current tick.
    SimulatedPacketValues values(size_t node) const;
    std::vector<uint8_t> packet(size_t node) const { return encode(values(node)); }
    // Next 10 ms sample: the counter steps by one and wraps at 16 bits.
    void advance();

    static std::vector<uint8_t> encode(const SimulatedPacketValues& values);

private:
    uint32_t package_;
    std::vector<uint8_t> nodes_;
    uint16_t flags_;
    uint16_t counter_;
    uint64_t tick_ = 0;
};
