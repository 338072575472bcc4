/*
 * Pins down the byte layout of NodeCommand::make and NodeTran_ST2RT::wrap by reading the objects'
 * memory directly. A command is a 6-byte header followed by a 64-byte payload filled with 1, and
 * an optional 16-byte parameter block overwrites the start of that payload. sameCommandAs compares
 * wrapped commands.
 */
#include "NodeCommand.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(NodeCommandTest, CommandBytes) {
    // targetAddress reads bytes 2–5 as a little-endian value: 0x3E, 0x03, 0, 0 give 0x33E.
    const NodeCommand c = NodeCommand::make(NodeCommand::ShutDown, NodeAddress::allNodesOf(3));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&c);
    EXPECT_EQ(b[0], 64);
    EXPECT_EQ(b[1], 3);
    EXPECT_EQ(b[2], 0x3E);
    EXPECT_EQ(b[3], 0x03);
    EXPECT_EQ(b[4], 0);
    EXPECT_EQ(b[5], 0);
    for (int i = 6; i < 70; ++i)
        EXPECT_EQ(b[i], 1) << i;
    EXPECT_EQ(c.targetAddress(), 0x33Eu);
}

TEST(NodeCommandTest, ParameterBlockReplacesTheFirstSixteenPayloadBytes) {
    // The block's fields lie little-endian as 2, 2, 2, 2, 4 and 4 bytes. For example 3000 = 0x0BB8
    // is stored as B8 0B, as the le table expects.
    _cali_TypeDef p{0x0102, 3000, 1000, 9000, 0x11223344, 0x55667788};
    const NodeCommand c = NodeCommand::make(NodeCommand::Calibrate, 0xFFFFFF41, &p);
    EXPECT_EQ(c.length, 16);
    EXPECT_EQ(c.command, 1);
    EXPECT_EQ(c.targetAddress(), 0xFFFFFF41u);
    EXPECT_EQ(std::memcmp(c.payload, &p, 16), 0);
    const uint8_t le[16] = {0x02, 0x01, 0xB8, 0x0B, 0xE8, 0x03, 0x28, 0x23,
                            0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    EXPECT_EQ(std::memcmp(c.payload, le, 16), 0);
    // Only the first 16 bytes are replaced; the rest of the payload keeps its fill of 1.
    for (int i = 16; i < 64; ++i)
        EXPECT_EQ(c.payload[i], 1) << i;
}

TEST(NodeCommandTest, FrameAroundTheCommand) {
    const NodeCommand c = NodeCommand::make(NodeCommand::ClearCalibrationData, 0x305);
    // The frame is 134 bytes: 0x73, four zero bytes, 0x46 (70, the command's size), the 70 command
    // bytes at 6–75, and zeros up to 133.
    const NodeTran_ST2RT t = NodeTran_ST2RT::wrap(c);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&t);
    EXPECT_EQ(b[0], 0x73);
    EXPECT_EQ(b[1] | b[2] | b[3] | b[4], 0);
    EXPECT_EQ(b[5], 0x46);
    EXPECT_EQ(std::memcmp(b + 6, &c, 70), 0);
    for (int i = 76; i < 134; ++i)
        EXPECT_EQ(b[i], 0) << i;
}

// Only the command and the target are compared. A parameter block does not change the match, but
// another target or another command does.
TEST(NodeCommandTest, TwinsAreTheSameCommandToTheSameTarget) {
    _cali_TypeDef p{};
    const auto a = NodeTran_ST2RT::wrap(NodeCommand::make(NodeCommand::Calibrate, 0x305));
    EXPECT_TRUE(a.sameCommandAs(NodeTran_ST2RT::wrap(NodeCommand::make(NodeCommand::Calibrate, 0x305, &p))));
    EXPECT_FALSE(a.sameCommandAs(NodeTran_ST2RT::wrap(NodeCommand::make(NodeCommand::Calibrate, 0x306))));
    EXPECT_FALSE(a.sameCommandAs(NodeTran_ST2RT::wrap(NodeCommand::make(NodeCommand::ShutDown, 0x305))));
}

} // namespace
