/*
 * Tests decode, which turns a receiver's data packet into a SensorFrame. A packet has a 9-byte
 * header (type byte, 16-bit counter, 32-bit address, 16-bit flag word), then the groups whose flag
 * bits are set, in ascending bit order, all little-endian. packet() builds such packets with
 * values unique to each group, and expectFrame checks every frame field against them, so a group
 * read at the wrong offset or a field filled for an absent group shows. Short, garbage, null, long
 * and unaligned inputs check that decode reads only the length given and leaves an all-zero frame
 * when it fails.
 */
#include "ReceiverDataPacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace ReceiverDataPacket;

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian, low byte first, as the receiver sends it.
void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A packet as a receiver sends it: the groups of the set bits, in ascending bit order. Each group
// carries values that tell it apart from every other group.
Bytes packet(uint16_t flags, uint16_t counter = 0x1234, uint32_t address = 0x00000305) {
    Bytes b;
    b.push_back(DataType);
    put16(b, counter);
    put32(b, address);
    put16(b, flags);
    // Four 32-bit values that decode to 1, -1, 0.5 and -0.25, so 0x40000000 stands for 1.0.
    if (flags & Quaternion)
        for (int32_t v : {0x40000000, -0x40000000, 0x20000000, -0x10000000})
            put32(b, uint32_t(v));
    // Nine 16-bit values, 18 bytes, that decode skips; no frame field is checked against them.
    if (flags & RawSensors)
        for (int i = 0; i < 9; ++i)
            put16(b, uint16_t(0xEE00 + i));
    // Groups of bits 2–7 are 32-bit values scaled by 2^-16: three values each, but one for bit 6.
    // For example, bit 7 value 2 is 0x70000 + 0x8000, which is 7.5.
    for (unsigned bit = 2; bit <= 7; ++bit) {
        if (!(flags & (1u << bit)))
            continue;
        const int count = bit == 6 ? 1 : 3;
        for (int i = 0; i < count; ++i) // bit + i / 4, negative for odd components
            put32(b, uint32_t(int32_t((bit << 16) + (i << 14)) * (i % 2 ? -1 : 1)));
    }
    // The battery is a single byte and the version four bytes; they come after all the scaled
    // groups.
    if (flags & Battery)
        b.push_back(87);
    if (flags & Version)
        put32(b, 0x00020105);
    return b;
}

// The expected decoded form of the values packet() writes: bit 3 value 1 gives -3.25.
float groupValue(unsigned bit, int i) {
    return (float(bit) + float(i) / 4.f) * (i % 2 ? -1.f : 1.f);
}

SensorFrame decoded(const Bytes& b, Status expected = Status::Ok) {
    SensorFrame f;
    // The 0xAB fill makes any field that decode does not set show as wrong.
    std::memset(&f, 0xAB, sizeof f);
    EXPECT_EQ(decode(b.data(), b.size(), f), expected);
    return f;
}

bool allZero(const SensorFrame& f) {
    // A value-initialised frame, so the byte comparison also needs decode to have zeroed every
    // byte.
    static const SensorFrame zero{};
    return std::memcmp(&f, &zero, sizeof f) == 0;
}

void expectGroup(const float* values, int count, unsigned bit, bool present) {
    for (int i = 0; i < count; ++i)
        EXPECT_FLOAT_EQ(values[i], present ? groupValue(bit, i) : 0.f) << "group " << bit << " value " << i;
}

// Checks every field of a frame decoded from packet(flags).
void expectFrame(const SensorFrame& f, uint16_t flags) {
    EXPECT_EQ(f.id, 0x305u);
    EXPECT_EQ(f.packetCounter, 0x1234u);
    EXPECT_EQ(f.flags, flags);
    // These fields do not come from the packet, so decode must leave them zero.
    EXPECT_EQ(f.sequence, 0u);
    EXPECT_EQ(f.receiveTimeMs, 0);
    const bool q = flags & Quaternion;
    EXPECT_FLOAT_EQ(f.quat[0], q ? 1.f : 0.f);
    EXPECT_FLOAT_EQ(f.quat[1], q ? -1.f : 0.f);
    EXPECT_FLOAT_EQ(f.quat[2], q ? 0.5f : 0.f);
    EXPECT_FLOAT_EQ(f.quat[3], q ? -0.25f : 0.f);
    expectGroup(f.group2, 3, 2, flags & Group2);
    expectGroup(f.group3, 3, 3, flags & Group3);
    expectGroup(f.group4, 3, 4, flags & Group4);
    expectGroup(f.group5, 3, 5, flags & Group5);
    expectGroup(&f.group6, 1, 6, flags & Group6);
    expectGroup(f.position, 3, 7, flags & Position);
    // Both fields are set by the absence of their flag: no StrongMagneticField bit gives 1, and no
    // FootPlanted bit gives contact 1.
    EXPECT_EQ(f.magneticNormal, (flags & StrongMagneticField) ? 0 : 1);
    EXPECT_EQ(f.calibrating, (flags & Calibrating) ? 1 : 0);
    EXPECT_EQ(f.contact, (flags & FootPlanted) ? 0 : 1);
    EXPECT_EQ(f.battery, (flags & Battery) ? 87 : 0);
    EXPECT_EQ(f.version, (flags & Version) ? 0x00020105u : 0u);
}

TEST(ReceiverDataPacketTest, PacketLengths) {
    EXPECT_EQ(packetLength(0), HeaderSize);
    EXPECT_EQ(packetLength(0xFFFF), MaxSize);
    // Quaternion plus version: 9 + 16 + 4 = 29. For 0x0082, group 1 plus position: 9 + 18 + 12 =
    // 39.
    EXPECT_EQ(packetLength(0x4001), 29u);
    EXPECT_EQ(packetLength(0x0082), 39u);
    // Bits 8–12 and 15 only set flags and add no bytes.
    EXPECT_EQ(packetLength(0x9F00), HeaderSize); // bits without data
    // Keeps packet() and packetLength in step for every single bit, so the other tests build
    // packets of the right size.
    for (unsigned bit = 0; bit < 16; ++bit)
        EXPECT_EQ(packet(uint16_t(1u << bit)).size(), packetLength(uint16_t(1u << bit))) << bit;
}

TEST(ReceiverDataPacketTest, FlagWordZeroCarriesOnlyTheHeader) {
    // Type 1, counter 0x1234, address 0x305 and flags 0, nine bytes in all.
    const SensorFrame f = decoded({1, 0x34, 0x12, 0x05, 0x03, 0x00, 0x00, 0x00, 0x00});
    expectFrame(f, 0);
    EXPECT_EQ(f.magneticNormal, 1);
    EXPECT_EQ(f.contact, 1);
}

TEST(ReceiverDataPacketTest, ExactByteOffsets) {
    // 0x4001: quaternion from bytes 9..24, version from 25..28.
    Bytes b(29, 0);
    b[0] = 1;
    b[7] = 0x01;
    b[8] = 0x40;
    // 0x40000000 decodes to 1.0 and 0xC0000000 to -1.0; the last two values stay zero.
    const uint8_t quat[16] = {0, 0, 0, 0x40, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(&b[9], quat, 16);
    // 03 02 01 00 little-endian gives version 0x010203.
    b[25] = 0x03;
    b[26] = 0x02;
    b[27] = 0x01;
    SensorFrame f = decoded(b);
    EXPECT_FLOAT_EQ(f.quat[0], 1.f);
    EXPECT_FLOAT_EQ(f.quat[1], -1.f);
    EXPECT_EQ(f.version, 0x010203u);

    // 0x0082: position from bytes 27..38 after the 18 skipped bytes of group 1.
    Bytes p(39, 0x55);
    p[0] = 1;
    p[7] = 0x82;
    p[8] = 0x00;
    // 0x00010000 is 1.0, 0xFFFF0000 is -1.0 and 0x00008000 is 0.5 at scale 2^-16.
    const uint8_t pos[12] = {0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0x80, 0, 0};
    std::memcpy(&p[27], pos, 12);
    f = decoded(p);
    EXPECT_FLOAT_EQ(f.position[0], 1.f);
    EXPECT_FLOAT_EQ(f.position[1], -1.f);
    EXPECT_FLOAT_EQ(f.position[2], 0.5f);
    EXPECT_FLOAT_EQ(f.group2[0], 0.f);
}

TEST(ReceiverDataPacketTest, EachFlagGroupPresentAndAbsent) {
    // Each bit alone, and all bits but that one, so both a missing group and a wrongly skipped one
    // shift the later offsets and show.
    for (unsigned bit = 0; bit < 16; ++bit) {
        SCOPED_TRACE(testing::Message() << "bit " << bit);
        const uint16_t only = uint16_t(1u << bit);
        expectFrame(decoded(packet(only)), only);
        const uint16_t allBut = uint16_t(0xFFFF & ~only);
        expectFrame(decoded(packet(allBut)), allBut);
    }
    expectFrame(decoded(packet(0xFFFF)), 0xFFFF);
}

TEST(ReceiverDataPacketTest, MixedFlagWords) {
    for (uint16_t flags : {0x6001, 0x20A5, 0x1F00, 0x5443, 0x0C00, 0x7FFF, 0xA0D2}) {
        SCOPED_TRACE(flags);
        expectFrame(decoded(packet(flags)), flags);
    }
}

// Bits 10 and 11 (0x0C00) carry no data, so the two frames must match byte for byte once their
// flags are made equal.
TEST(ReceiverDataPacketTest, MagneticCalibrationBitsChangeOnlyTheFlagWord) {
    SensorFrame plain = decoded(packet(0x4001));
    SensorFrame done = decoded(packet(0x4C01));
    EXPECT_EQ(done.flags, 0x4C01);
    done.flags = plain.flags;
    EXPECT_EQ(std::memcmp(&plain, &done, sizeof plain), 0);
}

TEST(ReceiverDataPacketTest, CounterKeepsSixteenBitsAcrossTheWrap) {
    // The counter is kept as its 16 bits, with no unwrapping: 0xFFFF is followed by 0x0000.
    for (uint32_t counter : {0xFFFDu, 0xFFFEu, 0xFFFFu, 0x0000u, 0x0001u}) {
        SensorFrame f = decoded(packet(0x0001, uint16_t(counter)));
        EXPECT_EQ(f.packetCounter, counter);
    }
}

TEST(ReceiverDataPacketTest, FingerAndBodyNodeAddresses) {
    struct Case {
        uint32_t address;
        uint32_t package;
        uint32_t node;
        bool finger;
    };
    // The expected values split an address into a package from bit 8 up, a node number in the low
    // 6 bits and a kind in bits 6–7. For 0x345, the low byte 0x45 is kind 01 and node 5, a finger
    // node. For 0x12C1, the low byte 0xC1 is kind 11 and node 1, not a finger.
    const Case cases[] = {
        {0x00000305, 3, 5, false},    // body node 5 of package 3
        {0x00000345, 3, 5, true},     // finger node 5 (kind 01)
        {0x0003E73E, 999, 62, false}, // every node of the placeholder package
        {0xFFFFFF7F, 0xFFFFFF, 63, true}, {0x000012C1, 0x12, 1, false}, // kind 11 is not a finger node
    };
    for (const Case& c : cases) {
        SensorFrame f = decoded(packet(0x0001, 7, c.address));
        EXPECT_EQ(f.id, c.address);
        EXPECT_EQ(NodeAddress::package(f.id), c.package);
        EXPECT_EQ(NodeAddress::nodeNumber(f.id), c.node);
        EXPECT_EQ(NodeAddress::isFinger(f.id), c.finger);
    }
}

TEST(ReceiverDataPacketTest, ShortPacketsAreRejectedAtEveryLength) {
    for (uint16_t flags : {0x0000, 0x0001, 0x4001, 0x0082, 0x2000, 0xFFFF}) {
        const Bytes full = packet(flags);
        // Every length from 0 up to one byte short, including cuts inside the header.
        for (size_t n = 0; n < full.size(); ++n) {
            // An exact-size copy, so an over-read shows up under AddressSanitizer.
            std::vector<uint8_t> cut(full.begin(), full.begin() + n);
            SensorFrame f;
            std::memset(&f, 0xAB, sizeof f);
            const Status s = decode(cut.empty() ? nullptr : cut.data(), n, f);
            // Only a length of 0 is Empty; any partial packet is Truncated, and the frame must
            // come back all zero.
            EXPECT_EQ(s, n == 0 ? Status::Empty : Status::Truncated) << "flags " << flags << " length " << n;
            EXPECT_TRUE(allZero(f));
        }
    }
}

TEST(ReceiverDataPacketTest, LeftoverBytesOfAnEarlierReadNeverCompleteAPacket) {
    // The reply buffer still holds a full packet from an earlier read; the new reply is shorter
    // than its own flags demand. Only the received bytes count.
    Bytes buffer(5120, 0);
    const Bytes earlier = packet(0xFFFF, 1);
    std::copy(earlier.begin(), earlier.end(), buffer.begin());
    Bytes now = packet(0x4001, 2);
    now.resize(20);
    std::copy(now.begin(), now.end(), buffer.begin());
    SensorFrame f;
    // The 20 new bytes are short of the 29 that flag word 0x4001 needs, so the earlier packet's
    // bytes further on must not fill the gap.
    EXPECT_EQ(decode(buffer.data(), now.size(), f), Status::Truncated);
    EXPECT_TRUE(allZero(f));
    // The same bytes with the length the reader really received decode from the new packet only.
    EXPECT_EQ(decode(buffer.data(), earlier.size(), f), Status::Ok);
    EXPECT_EQ(f.packetCounter, 2u);
}

// Whatever follows the first packet, even a second packet or 0xCC filler, is ignored.
TEST(ReceiverDataPacketTest, LongRepliesDecodeTheFirstPacketOnly) {
    for (uint16_t flags : {0x0000, 0x4001, 0xFFFF}) {
        Bytes b = packet(flags);
        const Bytes second = packet(0x0001, 9, 0x999);
        b.insert(b.end(), second.begin(), second.end());
        b.resize(512, 0xCC);
        expectFrame(decoded(b), flags);
    }
}

TEST(ReceiverDataPacketTest, UnalignedPacketsDecodeAlike) {
    const Bytes p = packet(0xFFFF);
    // Offsets 1–7 put every multi-byte value at an unaligned address, so decode must not rely on
    // aligned loads.
    for (size_t offset = 1; offset < 8; ++offset) {
        Bytes buffer(offset, 0x77);
        buffer.insert(buffer.end(), p.begin(), p.end());
        SensorFrame f;
        ASSERT_EQ(decode(buffer.data() + offset, p.size(), f), Status::Ok);
        expectFrame(f, 0xFFFF);
    }
}

TEST(ReceiverDataPacketTest, GarbageIsNotAFrame) {
    struct Case {
        Bytes bytes;
        Status status;
    };
    const Case cases[] = {
        {{0x74, 0x01}, Status::NotData}, // an acknowledgement
        {{0x00}, Status::NotData},
        {Bytes(512, 0xFF), Status::NotData},
        {{0x02, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00}, Status::NotData},
        {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Status::Truncated},
        {{0x01, 0x00}, Status::Truncated},
    };
    for (const Case& c : cases) {
        SensorFrame f;
        EXPECT_EQ(decode(c.bytes.data(), c.bytes.size(), f), c.status);
        EXPECT_TRUE(allZero(f));
    }
    SensorFrame f;
    EXPECT_EQ(decode(nullptr, 0, f), Status::Empty);
    // A null pointer is Empty even with a non-zero length, so decode never reads from it.
    EXPECT_EQ(decode(nullptr, 10, f), Status::Empty);
}

TEST(ReceiverDataPacketTest, ScaleIsAppliedInSinglePrecision) {
    Bytes b = packet(0x0001);
    // 0x7FFFFFFF becomes 2147483648.0f before scaling, so exactly 2.0.
    for (int i = 0; i < 4; ++i)
        std::memcpy(&b[9 + 4 * i], "\xff\xff\xff\x7f", 4);
    const SensorFrame f = decoded(b);
    EXPECT_EQ(f.quat[0], 2.f);
    EXPECT_EQ(f.quat[3], 2.f);
}

} // namespace
