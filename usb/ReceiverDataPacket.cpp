/*
 * Decodes a receiver's data packet by walking its flag word. Each set bit adds one group, laid out
 * in bit order, with its length taken from one table. packetLength and decode share that table, so
 * changing a group length changes both the truncation check and every later offset.
 */
#include "ReceiverDataPacket.h"

#include "LittleEndian.h"

#include <cstring>

namespace ReceiverDataPacket {

namespace {

// Group lengths by flag bit; bits 8..12 and 15 carry no data.
constexpr uint8_t GroupLengths[FlagGroupCount] = {16, 18, 12, 12, 12, 12, 4, 12, 0, 0, 0, 0, 0, 1, 4, 0};

// A raw value of 2^30 decodes to 1.0 with QuatScale, and a raw 65536 decodes to 1.0 with VecScale.
constexpr float QuatScale = 9.313226e-10f; // 2^-30
constexpr float VecScale = 1.5258789e-05f; // 2^-16

// Signed 32-bit fixed-point values; the packet sits at any offset of the reply buffer.
inline void scaled(const uint8_t* p, float* out, int count, float scale) {
    // Each value is cast to signed before scaling, so a raw 0xFFFF0000 with VecScale gives -65536
    // × 2^-16 = -1.0.
    for (int i = 0; i < count; ++i)
        out[i] = float(int32_t(LittleEndian::load32(p + 4 * i))) * scale;
}

} // namespace

size_t groupLength(unsigned bit) {
    return bit < FlagGroupCount ? GroupLengths[bit] : 0;
}

// Flags 0x0001 give 9 + 16 = 25 bytes, and 0x2001 give 26. With every bit set the sum is 9 + 103 =
// 112, which is MaxSize.
size_t packetLength(uint16_t flags) {
    size_t length = HeaderSize;
    for (unsigned bit = 0; bit < FlagGroupCount; ++bit)
        if (flags & (1u << bit))
            length += GroupLengths[bit];
    return length;
}

Status decode(const uint8_t* data, size_t size, SensorFrame& frame) {
    std::memset(&frame, 0, sizeof frame);
    if (!data || size == 0)
        return Status::Empty;
    if (data[0] != DataType)
        return Status::NotData;
    LittleEndian::Reader in(data, size);
    const uint8_t* header = in.take(HeaderSize);
    if (!header)
        return Status::Truncated;
    // The flags sit at header bytes 7..8. They follow the type byte, the counter at 1..2 and the
    // address at 3..6.
    const uint16_t flags = LittleEndian::load16(header + 7);
    // A packet whose flags promise more than arrived is rejected whole rather than decoded
    // from whatever an earlier read left in the buffer. The groups are read from these bytes.
    const uint8_t* p = in.take(packetLength(flags) - HeaderSize);
    if (!p)
        return Status::Truncated;

    frame.id = LittleEndian::load32(header + 3);
    frame.packetCounter = LittleEndian::load16(header + 1);
    frame.flags = flags;

    // Groups are consumed in bit order. Each set bit advances p by its table length, even when
    // nothing is kept, as with RawSensors.
    if (flags & Quaternion) {
        scaled(p, frame.quat, 4, QuatScale);
        p += GroupLengths[0];
    }
    if (flags & RawSensors)
        p += GroupLengths[1];
    float* const vectors[] = {frame.group2, frame.group3, frame.group4, frame.group5};
    for (unsigned bit = 2; bit <= 5; ++bit) {
        if (flags & (1u << bit)) {
            scaled(p, vectors[bit - 2], 3, VecScale);
            p += GroupLengths[bit];
        }
    }
    if (flags & Group6) {
        scaled(p, &frame.group6, 1, VecScale);
        p += GroupLengths[6];
    }
    if (flags & Position) {
        scaled(p, frame.position, 3, VecScale);
        p += GroupLengths[7];
    }
    // These bits are stored inverted: a set StrongMagneticField gives magneticNormal 0, and a set
    // FootPlanted gives contact 0.
    frame.magneticNormal = (flags & StrongMagneticField) ? 0 : 1;
    frame.calibrating = (flags & Calibrating) ? 1 : 0;
    frame.contact = (flags & FootPlanted) ? 0 : 1;
    if (flags & Battery) {
        frame.battery = *p;
        p += GroupLengths[13];
    }
    if (flags & Version)
        frame.version = LittleEndian::load32(p);
    return Status::Ok;
}

const char* statusText(Status status) {
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::Empty:
        return "empty reply";
    case Status::NotData:
        return "not a data packet";
    case Status::Truncated:
        return "packet shorter than its flag word demands";
    }
    return "unknown";
}

} // namespace ReceiverDataPacket
