/*
 * Pins the binary layout of the records tvusb exchanges, and the arithmetic of NodeAddress.
 * SensorFrame must be trivially copyable, standard layout and 120 bytes, with each field at a
 * fixed offset. NodeLinkInfo and _cali_TypeDef must be 12 and 16 bytes.
 */
#include "tvusbRecords.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

TEST(tvusbRecordsTest, SensorFrameByteLayout) {
    static_assert(std::is_trivially_copyable<SensorFrame>::value, "frames are block-copied");
    static_assert(std::is_standard_layout<SensorFrame>::value, "frames cross the library boundary");
    struct Field {
        size_t offset;
        size_t expected;
        const char* name;
    };
    // A failure names the field that moved. The gaps between offsets give the spans, such as 16
    // bytes for quat (4 to 20) and 8 for version (96 to 104).
    const Field fields[] = {
        {offsetof(SensorFrame, id), 0, "id"},
        {offsetof(SensorFrame, quat), 4, "quat"},
        {offsetof(SensorFrame, group5), 20, "group5"},
        {offsetof(SensorFrame, position), 32, "position"},
        {offsetof(SensorFrame, group2), 44, "group2"},
        {offsetof(SensorFrame, group6), 56, "group6"},
        {offsetof(SensorFrame, group3), 60, "group3"},
        {offsetof(SensorFrame, group4), 72, "group4"},
        {offsetof(SensorFrame, contact), 84, "contact"},
        {offsetof(SensorFrame, packetCounter), 88, "packetCounter"},
        {offsetof(SensorFrame, sequence), 92, "sequence"},
        {offsetof(SensorFrame, version), 96, "version"},
        {offsetof(SensorFrame, receiveTimeMs), 104, "receiveTimeMs"},
        {offsetof(SensorFrame, battery), 112, "battery"},
        {offsetof(SensorFrame, magneticNormal), 113, "magneticNormal"},
        {offsetof(SensorFrame, calibrating), 114, "calibrating"},
        {offsetof(SensorFrame, flags), 116, "flags"},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.offset, f.expected) << f.name;
    EXPECT_EQ(sizeof(SensorFrame), 120u);
}

TEST(tvusbRecordsTest, ParameterRecordLayouts) {
    EXPECT_EQ(sizeof(NodeLinkInfo), 12u);
    EXPECT_EQ(offsetof(NodeLinkInfo, id), 4u);
    EXPECT_EQ(offsetof(NodeLinkInfo, version), 8u);
    // These 16 bytes are what the command tests copy whole into a frame at byte 12.
    EXPECT_EQ(sizeof(_cali_TypeDef), 16u);
    EXPECT_EQ(offsetof(_cali_TypeDef, t1), 8u);
    EXPECT_EQ(offsetof(_cali_TypeDef, t2), 12u);
}

TEST(tvusbRecordsTest, NodeAddressHelpers) {
    // The package is shifted left 8 with the node byte below it. For example, allNodesOf(999) is
    // 0x3E7 << 8 | 0x3E = 0x3E73E.
    EXPECT_EQ(NodeAddress::allNodesOf(5), 0x53Eu);
    EXPECT_EQ(NodeAddress::allNodesOf(999), 0x3E73Eu);
    // The shift works on the whole 32-bit package: its top byte is lost.
    EXPECT_EQ(NodeAddress::allNodesOf(0x12345678), 0x3456783Eu);
    EXPECT_EQ(NodeAddress::make(3, 0x45), 0x345u);
    EXPECT_EQ(NodeAddress::package(0x345), 3u);
    EXPECT_EQ(NodeAddress::nodeByte(0x345), 0x45u);
    EXPECT_EQ(NodeAddress::nodeNumber(0x345), 5u);
    // With node byte 0x45 this is a finger, but 0x05 and 0x85 are not.
    EXPECT_TRUE(NodeAddress::isFinger(0x345));
    EXPECT_FALSE(NodeAddress::isFinger(0x305));
    EXPECT_FALSE(NodeAddress::isFinger(0x385));
    EXPECT_EQ(NodeAddress::nodeKind(0x3C5), 3u);
}

} // namespace
