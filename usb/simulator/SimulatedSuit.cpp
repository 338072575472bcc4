#include "SimulatedSuit.h"

#include <cmath>

namespace {

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void putFixed(std::vector<uint8_t>& b, const float* v, int count, double scale) {
    for (int i = 0; i < count; ++i) {
        double x = std::round(double(v[i]) * scale);
        x = std::fmax(-2147483648.0, std::fmin(2147483647.0, x));
        put32(b, uint32_t(int32_t(x)));
    }
}

} // namespace

SimulatedSuit::SimulatedSuit(uint32_t package, std::vector<uint8_t> nodeBytes, uint16_t flags,
                             uint16_t firstCounter)
    : package_(package), nodes_(std::move(nodeBytes)), flags_(flags), counter_(firstCounter) {}

std::vector<uint8_t> SimulatedSuit::bodyNodes(int count) {
    std::vector<uint8_t> nodes;
    for (int i = 0; i < count && i < 62; ++i)
        nodes.push_back(uint8_t(i));
    return nodes;
}

std::vector<uint8_t> SimulatedSuit::fingerNodes(int count) {
    std::vector<uint8_t> nodes;
    for (int i = 0; i < count && i < 62; ++i)
        nodes.push_back(uint8_t(0x40 | i));
    return nodes;
}

uint32_t SimulatedSuit::nodeAddress(size_t node) const {
    return (package_ << 8) | nodes_.at(node);
}

SimulatedPacketValues SimulatedSuit::values(size_t node) const {
    SimulatedPacketValues v;
    v.counter = counter_;
    v.address = nodeAddress(node);
    v.flags = flags_;
    // Each node swings about its own axis with its own phase: a gentle, always valid rotation.
    const double t = double(tick_) * 0.01;
    const double angle = 0.6 * std::sin(2.0 * M_PI * 0.25 * t + 0.5 * double(node));
    const int axis = int(node % 3);
    v.quat[0] = float(std::cos(angle / 2));
    v.quat[1 + axis] = float(std::sin(angle / 2));
    // Group 2 is a direction vector; keep it a unit vector that follows the rotation.
    v.group2[0] = float(std::cos(angle));
    v.group2[1] = float(std::sin(angle));
    v.group2[2] = 0.f;
    v.group6 = float(angle * 180.0 / M_PI);
    v.battery = uint8_t(90 - node % 20);
    v.version = 0x00010203;
    return v;
}

void SimulatedSuit::advance() {
    ++tick_;
    ++counter_; // wraps at 16 bits like the nodes' own counter
}

std::vector<uint8_t> SimulatedSuit::encode(const SimulatedPacketValues& v) {
    std::vector<uint8_t> b;
    b.reserve(112);
    b.push_back(1);
    put16(b, v.counter);
    put32(b, v.address);
    put16(b, v.flags);
    const double q = 1073741824.0; // 2^30
    const double s = 65536.0;      // 2^16
    if (v.flags & 0x0001)
        putFixed(b, v.quat, 4, q);
    if (v.flags & 0x0002)
        for (uint16_t r : v.raw)
            put16(b, r);
    if (v.flags & 0x0004)
        putFixed(b, v.group2, 3, s);
    if (v.flags & 0x0008)
        putFixed(b, v.group3, 3, s);
    if (v.flags & 0x0010)
        putFixed(b, v.group4, 3, s);
    if (v.flags & 0x0020)
        putFixed(b, v.group5, 3, s);
    if (v.flags & 0x0040)
        putFixed(b, &v.group6, 1, s);
    if (v.flags & 0x0080)
        putFixed(b, v.position, 3, s);
    if (v.flags & 0x2000)
        b.push_back(v.battery);
    if (v.flags & 0x4000)
        put32(b, v.version);
    return b;
}
