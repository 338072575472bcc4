/*
 * Simulates one suit's sensor nodes tick by tick and packs their samples as receiver data packets.
 * Each advance moves the shared tick and the wrapping counter. values then derives a node's flags,
 * battery and orientation from that tick: a plain swing, or, with a scripted wearer, heading times
 * bone pose times mounting. Calibrate and clear commands change per-node state vectors that are
 * sized lazily to the node count, and that state appears as flag bits in later samples. encode
 * writes a nine-byte header followed only by the groups whose flag bits are set.
 */
#include "SimulatedSuit.h"

#include "LittleEndian.h"

#include <algorithm>
#include <cmath>

namespace {

// Grows the buffer by two bytes and writes the value little-endian into them, so fields land in
// call order.
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.resize(b.size() + 2);
    LittleEndian::store16(b.data() + b.size() - 2, v);
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    b.resize(b.size() + 4);
    LittleEndian::store32(b.data() + b.size() - 4, v);
}

// Fixed point: each value is multiplied by scale, rounded, clamped to the int32 range and stored
// as its two's-complement bits. A quaternion part of 0.5 at 2^30 becomes 536870912; 2.0 would give
// 2^31, which clamps to 2147483647.
void putFixed(std::vector<uint8_t>& b, const float* v, int count, double scale) {
    for (int i = 0; i < count; ++i) {
        double x = std::round(double(v[i]) * scale);
        x = std::fmax(-2147483648.0, std::fmin(2147483647.0, x));
        put32(b, uint32_t(int32_t(x)));
    }
}

// Quaternions w, x, y, z (Hamilton products: a * b turns by b first, then by a).
void quatMul(const double a[4], const double b[4], double out[4]) {
    // Computed into a temporary first, so out may be the same array as a or b.
    const double r[4] = {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
                         a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
                         a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
                         a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
    for (int i = 0; i < 4; ++i)
        out[i] = r[i];
}

void quatAxisAngle(double x, double y, double z, double angle, double out[4]) {
    // The axis need not be unit length; dividing the sine by its length normalises it.
    const double n = std::sqrt(x * x + y * y + z * z);
    const double s = std::sin(angle / 2) / n;
    out[0] = std::cos(angle / 2);
    out[1] = x * s;
    out[2] = y * s;
    out[3] = z * s;
}

// v turned by q.
void quatRotate(const double q[4], const double v[3], double out[3]) {
    const double p[4] = {0, v[0], v[1], v[2]};
    // The conjugate serves as the inverse, which holds for the unit quaternions built here; the
    // result is q p q* with its vector part read out.
    const double c[4] = {q[0], -q[1], -q[2], -q[3]};
    double t[4], r[4];
    quatMul(q, p, t);
    quatMul(t, c, r);
    out[0] = r[1];
    out[1] = r[2];
    out[2] = r[3];
}

// One sample per tick; millisecond durations become ticks through this, e.g. ZPoseMs 4000 is 400
// ticks.
constexpr uint64_t TickMs = 10;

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

std::vector<uint8_t> SimulatedSuit::fingerNodes(int count, int first) {
    std::vector<uint8_t> nodes;
    // The top bits 01 mark a finger node: fingerNodes(2, 17) gives 0x51 and 0x52, and the cap at
    // 62 applies to the node number, not the count.
    for (int i = 0; i < count && first + i < 62; ++i)
        nodes.push_back(uint8_t(0x40 | (first + i)));
    return nodes;
}

uint32_t SimulatedSuit::nodeAddress(size_t node) const {
    // Package 1 with node byte 0x51 gives 0x151; at throws on a node index past the list.
    return (package_ << 8) | nodes_.at(node);
}

// Each node swings about its own axis with its own phase: a gentle, always valid rotation.
double SimulatedSuit::swingAngle(size_t node) const {
    // Ticks are 10 ms, so t is in seconds: a 0.6 rad swing at 0.25 Hz (4 s period), each node
    // index shifted half a radian in phase.
    const double t = double(tick_) * 0.01;
    return 0.6 * std::sin(2.0 * M_PI * 0.25 * t + 0.5 * double(node));
}

int SimulatedSuit::sidePattern(uint8_t nodeByte) {
    // The low six bits are the node number and the top two the node kind (1 for finger). Finger
    // 17..24 is pattern 1 and 25..32 is pattern 2; body 3..6 is pattern 1 and 7..10 is pattern 2;
    // all else is 0. For example, 0x51 is finger 17, pattern 1.
    const int number = nodeByte & 0x3F;
    if ((nodeByte >> 6) == 1)
        return number >= 17 && number <= 24 ? 1 : number >= 25 && number <= 32 ? 2 : 0;
    return number >= 3 && number <= 6 ? 1 : number >= 7 && number <= 10 ? 2 : 0;
}

void SimulatedSuit::mounting(size_t node, double q[4]) const {
    // Varied and never the identity: each node strapped on its own way.
    const double n = double(node);
    // Axis parts cycle with node modulo 3, 2 and 5; the angle adds 11 degrees per node modulo 7
    // and 3 per index, so node 0 turns 25 degrees about (1, 2, 0.5).
    quatAxisAngle(1.0 + double(node % 3), 2.0 - double(node % 2), 0.5 + 0.3 * double(node % 5),
                  (25.0 + 11.0 * double(node % 7) + 3.0 * n) * M_PI / 180.0, q);
}

void SimulatedSuit::bonePose(size_t node, double q[4]) const {
    // The held window spans 800 ticks from the script's start, and exists only once a calibrate
    // command has started the script with the wearer enabled.
    const bool held = wearer_.enabled && scripted_ && tick_ >= scriptStart_ &&
                      tick_ < scriptStart_ + (WearerScript::ZPoseMs + WearerScript::IPoseMs) / TickMs;
    if (held) {
        const int pattern = sidePattern(nodes_.at(node));
        if (tick_ >= scriptStart_ + WearerScript::ZPoseMs / TickMs || pattern == 0) {
            q[0] = 1, q[1] = q[2] = q[3] = 0;
            return;
        }
        // Side of the pattern as the calibration takes it; the limb turns a right angle about
        // (-side) x up, so that up, seen from the bone, points to -side.
        const double side[3] = {pattern == 3                   ? 1.0
                                : pattern == 1 || pattern == 2 ? 0.0
                                                               : -1.0,
                                pattern == 1   ? -1.0
                                : pattern == 2 ? 1.0
                                               : 0.0,
                                0.0};
        // Pattern 1 has side (0, -1, 0), giving a quarter turn about +x; pattern 2 turns about -x.
        quatAxisAngle(-side[1], side[0], 0.0, M_PI / 2, q);
        return;
    }
    // Outside the held window the bone swings about x, y or z by node index modulo 3, the same
    // motion that values reports without a wearer.
    const double angle = swingAngle(node);
    const int axis = int(node % 3);
    q[0] = std::cos(angle / 2);
    q[1] = q[2] = q[3] = 0;
    q[1 + axis] = std::sin(angle / 2);
}

bool SimulatedSuit::nodeCalibrating(size_t node) const {
    if (node >= calibratingSince_.size() || calibratingSince_[node] < 0)
        return false;
    // A node is calibrating for 900 ticks from its recorded start.
    return tick_ < uint64_t(calibratingSince_[node]) + CalibratingMs / TickMs;
}

void SimulatedSuit::calibrate(uint32_t target) {
    if ((target >> 8) != package_)
        return;
    // Sized here on first use; new entries start as not calibrating.
    calibratingSince_.resize(nodes_.size(), -1);
    // A command after the script has run its course starts a new calibration.
    if (!scripted_ || tick_ >= scriptStart_ + (WearerScript::ZPoseMs + WearerScript::IPoseMs) / TickMs) {
        scripted_ = true;
        scriptStart_ = tick_;
    }
    for (size_t n = 0; n < nodes_.size(); ++n) {
        // Node byte 62 matches every node of the package; otherwise only the one address matches.
        if ((target & 0xFF) != 62 && nodeAddress(n) != target)
            continue;
        // Only body nodes (top bits 0) can be late, so their byte equals the listed number; such a
        // node skips commands in the first 10 ticks of the script.
        const bool late =
            (nodes_[n] >> 6) == 0 && std::find(late_.begin(), late_.end(), nodes_[n]) != late_.end();
        if (late && tick_ < scriptStart_ + LateMs / TickMs)
            continue;
        // A node already calibrating keeps its start, so a repeated command does not lengthen its
        // 900 ticks.
        if (!nodeCalibrating(n))
            calibratingSince_[n] = int64_t(tick_);
    }
}

void SimulatedSuit::setStoredField(size_t node, bool stored) {
    // Resized lazily; an index past the node count is ignored.
    storedField_.resize(nodes_.size(), false);
    if (node < storedField_.size())
        storedField_[node] = stored;
}

void SimulatedSuit::setStrongField(size_t node, bool strong) {
    strongField_.resize(nodes_.size(), false);
    if (node < strongField_.size())
        strongField_[node] = strong;
}

void SimulatedSuit::setBattery(size_t node, int battery) {
    battery_.resize(nodes_.size(), -1);
    if (node < battery_.size())
        battery_[node] = battery < 0 ? -1 : std::min(battery, 255);
}

bool SimulatedSuit::storedField(size_t node) const {
    return node < storedField_.size() && storedField_[node];
}

void SimulatedSuit::clearCalibration(uint32_t target) {
    if ((target >> 8) != package_)
        return;
    // Loops over storedField_ only, so a suit whose stored fields were never set has nothing to
    // clear; a calibration in progress keeps running.
    for (size_t n = 0; n < storedField_.size(); ++n)
        if ((target & 0xFF) == 62 || nodeAddress(n) == target)
            storedField_[n] = false;
}

SimulatedPacketValues SimulatedSuit::values(size_t node) const {
    SimulatedPacketValues v;
    v.counter = counter_;
    v.address = nodeAddress(node);
    v.flags = flags_;
    if (storedField(node))
        v.flags |= StoredFieldFlags;
    if (node < strongField_.size() && strongField_[node])
        v.flags |= StrongFieldFlag;
    if (nodeCalibrating(node))
        v.flags |= CalibratingFlag;
    double bone[4];
    bonePose(node, bone);
    // Without an override, the battery steps down with the node index and repeats every 20: node 0
    // reports 90, node 19 reports 71, and node 20 reports 90 again.
    v.battery = node < battery_.size() && battery_[node] >= 0 ? uint8_t(battery_[node]) : uint8_t(90 - node % 20);
    v.version = 0x00010203;
    if (!wearer_.enabled) {
        const double angle = swingAngle(node);
        const int axis = int(node % 3);
        v.quat[0] = float(std::cos(angle / 2));
        v.quat[1 + axis] = float(std::sin(angle / 2));
        // Group 2 is a direction vector; keep it a unit vector that follows the rotation.
        v.group2[0] = float(std::cos(angle));
        v.group2[1] = float(std::sin(angle));
        v.group2[2] = 0.f;
        v.group6 = float(angle * 180.0 / M_PI);
        return v;
    }
    // The node's orientation: the wearer's heading, the bone's pose, the node's mounting.
    double yaw[4], mount[4], t[4], q[4];
    quatAxisAngle(0, 0, 1, wearer_.yawDeg * M_PI / 180.0, yaw);
    mounting(node, mount);
    // Hamilton order turns by the mounting first, then the bone pose, then the heading about the
    // vertical.
    quatMul(yaw, bone, t);
    quatMul(t, mount, q);
    for (int i = 0; i < 4; ++i)
        v.quat[i] = float(q[i]);
    // Group 2: the vertical as the node sees it; group 6: the heading the node reports.
    const double up[3] = {0, 0, 1};
    const double inverse[4] = {q[0], -q[1], -q[2], -q[3]};
    double seen[3];
    // Turning world up by the inverse expresses it in the node's frame; an untilted node sees (0,
    // 0, 1).
    quatRotate(inverse, up, seen);
    for (int i = 0; i < 3; ++i)
        v.group2[i] = float(seen[i]);
    // Yaw 30 reports 150; the flag is set here so encode writes the group even when the suit's
    // flags leave it out.
    v.group6 = float(180.0 - wearer_.yawDeg);
    v.flags |= Group6Flag;
    return v;
}

void SimulatedSuit::advance() {
    ++tick_;
    // uint16 arithmetic: 65535 steps to 0.
    ++counter_; // wraps at 16 bits like the nodes' own counter
}

std::vector<uint8_t> SimulatedSuit::encode(const SimulatedPacketValues& v) {
    std::vector<uint8_t> b;
    // 112 bytes is the packet with every group: 9 header, 16 quaternion, 18 raw, 12 each for
    // groups 2 to 5 and position, 4 for group 6, 1 battery, 4 version.
    b.reserve(112);
    b.push_back(1);
    put16(b, v.counter);
    put32(b, v.address);
    put16(b, v.flags);
    // Quaternion parts use 2^30, which leaves a range of about plus or minus 2; the other groups
    // use 2^16.
    const double q = 1073741824.0; // 2^30
    const double s = 65536.0;      // 2^16
    // The state bits (strong field, calibrating, stored field) add no bytes; with DefaultFlags a
    // packet is 9 + 16 + 12 + 1 + 4 = 42 bytes.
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
