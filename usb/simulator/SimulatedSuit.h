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

// A wearer scripted for the standard-pose calibration. Each node sits on its bone turned by a
// mounting orientation of its own, as real nodes are strapped on; the wearer faces `yawDeg` about
// the vertical. From a suit's first calibrate command the wearer holds the Z pose for ZPoseMs,
// then the I pose (every bone at rest) for IPoseMs, then moves freely again. In the Z pose the
// bones of the left and right limbs (the standard template's rotation patterns 1 and 2 by node)
// are turned a right angle so that, seen from the bone, up leans away from the pattern's side.
struct WearerScript {
    bool enabled = false;
    double yawDeg = 30.0;
    static constexpr uint64_t ZPoseMs = 4000;
    static constexpr uint64_t IPoseMs = 4000;
};

class SimulatedSuit {
public:
    // Node commands the suit obeys.
    static constexpr uint8_t CalibrateCommand = 1;
    static constexpr uint8_t ClearCalibrationCommand = 4;
    // Flag bits of a node's magnetic state: in a strong field; holding a stored field (both bits).
    static constexpr uint16_t StrongFieldFlag = 0x0100;
    static constexpr uint16_t StoredFieldFlags = 0x0C00;
    // Flag bit of a node that reports it is calibrating, and how long it calibrates.
    static constexpr uint16_t CalibratingFlag = 0x0200;
    // The heading group, which a scripted wearer's nodes always send.
    static constexpr uint16_t Group6Flag = 0x0040;
    static constexpr uint64_t CalibratingMs = 9000;
    // A late node ignores the calibrate commands of the first LateMs of each calibration, so only
    // a re-send reaches it.
    static constexpr uint64_t LateMs = 100;

    // Quaternion, group 2, battery and firmware version: what a body node sends while streaming.
    static constexpr uint16_t DefaultFlags = 0x0001 | 0x0004 | 0x2000 | 0x4000;

    explicit SimulatedSuit(uint32_t package, std::vector<uint8_t> nodeBytes = bodyNodes(17),
                           uint16_t flags = DefaultFlags, uint16_t firstCounter = 0);

    // Node number of a glove's first finger node: the standard template's finger rows take finger
    // nodes 17..32 (sensor types 18..33), numbered on from the body nodes.
    static constexpr int FirstFingerNode = 17;

    // Node bytes 0..count-1 (body nodes) and 0x40 | first..first+count-1 (finger nodes), below
    // node 62, which addresses every node.
    static std::vector<uint8_t> bodyNodes(int count);
    static std::vector<uint8_t> fingerNodes(int count, int first = 0);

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

    void setWearer(const WearerScript& wearer) { wearer_ = wearer; }
    const WearerScript& wearer() const { return wearer_; }
    // Node numbers (body nodes) that answer a calibration only from LateMs after its first command.
    void setLateNodes(std::vector<uint8_t> nodeNumbers) { late_ = std::move(nodeNumbers); }
    // A calibrate command to `target` (a node address, or node 62 for all nodes of the package).
    void calibrate(uint32_t target);
    bool nodeCalibrating(size_t node) const;
    // Magnetic state by node index: a stored field stays until a clear command reaches the node.
    void setStoredField(size_t node, bool stored);
    void setStrongField(size_t node, bool strong);
    bool storedField(size_t node) const;
    // The battery a node reports (0..255; 101 is a node on its charger) in place of its own; -1
    // gives it back its own.
    void setBattery(size_t node, int battery);
    // A clear command (stored calibration and magnetic data) to `target`, a node address or node
    // 62 for all nodes of the package.
    void clearCalibration(uint32_t target);

    // The scripted wearer's ground truth: the node's mounting (bone from node) and the bone's
    // rotation in the wearer's frame at the current tick, as quaternions w, x, y, z.
    void mounting(size_t node, double q[4]) const;
    void bonePose(size_t node, double q[4]) const;
    // Rotation pattern of the template row of the node (0 trunk and legs, 1 left, 2 right limbs).
    static int sidePattern(uint8_t nodeByte);

    static std::vector<uint8_t> encode(const SimulatedPacketValues& values);

private:
    double swingAngle(size_t node) const;

    uint32_t package_;
    std::vector<uint8_t> nodes_;
    uint16_t flags_;
    uint16_t counter_;
    uint64_t tick_ = 0;
    WearerScript wearer_;
    std::vector<uint8_t> late_;
    bool scripted_ = false;                 // a calibration has started the script
    uint64_t scriptStart_ = 0;              // tick of its first calibrate command
    std::vector<int64_t> calibratingSince_; // per node, tick; -1 when not calibrating
    std::vector<bool> storedField_;         // per node
    std::vector<bool> strongField_;         // per node
    std::vector<int> battery_;              // per node; -1: its own
};
