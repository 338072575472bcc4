#pragma once
// Records that cross the tvusb boundary. Their byte layout is part of the interface:
// frames are block-copied by the frame hub and queued between threads, so no pointers
// and no Qt values live in them.

#include <QString>
#include <cstddef>
#include <cstdint>

// One sample of one node. Quaternion order w, x, y, z.
struct SensorFrame {
    uint32_t id;   // node address: package << 8 | node byte
    float quat[4]; // w, x, y, z
    float group5[3];
    float position[3];
    float group2[3];
    float group6;
    float group3[3];
    float group4[3];
    uint8_t contact;        // 0 = planted foot (flag bit 12 set)
    uint32_t packetCounter; // one step per 10 ms of sampling
    uint32_t sequence;      // set by the frame hub; 0 as the library delivers it
    uint32_t version;       // firmware version, bytes 2.1.0
    int64_t receiveTimeMs;  // set by the frame hub; 0 as the library delivers it
    uint8_t battery;
    uint8_t magneticNormal; // 1 = no strong magnetic field
    uint8_t calibrating;
    uint16_t flags; // raw flag word of the packet
};
static_assert(sizeof(SensorFrame) == 120, "SensorFrame must stay 120 bytes");
static_assert(offsetof(SensorFrame, contact) == 84, "SensorFrame layout");
static_assert(offsetof(SensorFrame, packetCounter) == 88, "SensorFrame layout");
static_assert(offsetof(SensorFrame, receiveTimeMs) == 104, "SensorFrame layout");
static_assert(offsetof(SensorFrame, flags) == 116, "SensorFrame layout");

// Bit 0 of SensorFrame::flags: the packet carried the quaternion group. Without it the frame's
// quaternion is all zeros, not an orientation.
constexpr uint16_t QuaternionGroupFlag = 0x0001;
inline bool carriesQuaternion(const SensorFrame& frame) {
    return (frame.flags & QuaternionGroupFlag) != 0;
}

// One charging-dock slot.
struct NodeLinkInfo {
    uint32_t linked;  // 1 when a node sits in the slot
    uint32_t id;      // node identifier as the dock reports it
    uint32_t version; // packed as in SensorFrame
};
static_assert(sizeof(NodeLinkInfo) == 12, "NodeLinkInfo must stay 12 bytes");

// One firmware image: MD5 as 32 hex digits, bytes as Latin-1 (one character per byte),
// length as a decimal number.
struct FirmwareInfo {
    QString md5;
    QString data;
    QString size;
};

// Parameter block of the calibrate command, copied unread into the command payload.
struct _cali_TypeDef {
    uint16_t tick;
    uint16_t p1;
    uint16_t p2;
    uint16_t p3;
    uint32_t t1;
    uint32_t t2;
};
static_assert(sizeof(_cali_TypeDef) == 16, "_cali_TypeDef must stay 16 bytes");

// Node address helpers.
namespace NodeAddress {
constexpr uint32_t AllNodes = 62;         // node number that addresses every node of a package
constexpr uint32_t NoDevicePackage = 999; // the placeholder actor's package
constexpr uint32_t FingerKind = 1;        // node kind (bits 7..6 of the node byte) of finger nodes

constexpr uint32_t package(uint32_t address) {
    return address >> 8;
}
constexpr uint32_t nodeByte(uint32_t address) {
    return address & 0xFF;
}
constexpr uint32_t nodeNumber(uint32_t address) {
    return address & 0x3F;
}
constexpr uint32_t nodeKind(uint32_t address) {
    return (address >> 6) & 0x3;
}
constexpr bool isFinger(uint32_t address) {
    return nodeKind(address) == FingerKind;
}
constexpr uint32_t make(uint32_t package, uint32_t nodeByte) {
    return (package << 8) | (nodeByte & 0xFF);
}
// The shift is done on the full 32-bit package, so bits 24..31 of the package are lost.
constexpr uint32_t allNodesOf(uint32_t package) {
    return (package << 8) + AllNodes;
}
} // namespace NodeAddress
