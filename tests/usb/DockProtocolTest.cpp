/*
 * Unit tests of the DockProtocol helpers. They cover the readers that accept a status, presence,
 * node-info, block-acknowledge or close reply only when its length and letter are right (and, for
 * status, its echoed slot and sub-index), and the builders that produce each host message byte for
 * byte. Each reply is copied into a vector of its exact size, and an empty one is passed as
 * nullptr, so a reader that looks past the length it was given trips AddressSanitizer.
 */
#include "DockProtocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace DockProtocol;
using Bytes = std::vector<uint8_t>;

// Turns the fixed-size arrays the builders return into vectors so they compare with Bytes
// literals.
template <size_t N> Bytes bytes(const std::array<uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// Each reply is handed over in a buffer of exactly its size, so a read past it shows under ASan.
struct ReplyCase {
    const char* what;
    Bytes reply;
    bool valid;
};

// A valid status reply is exactly five bytes: 0x37, the slot, the sub-index, the status and a busy
// byte. Here the query being answered is 3.2.
TEST(DockProtocolTest, StatusReplyMustBeCompleteAndAnswerTheQuery) {
    const std::vector<ReplyCase> cases = {
        {"idle reply for slot 3.2", {0x37, 3, 2, 0x55, 0}, true},
        {"busy reply for slot 3.2", {0x37, 3, 2, 0x55, 9}, true},
        {"letter of another reply", {0x23, 3, 2, 0x55, 0}, false},
        {"right letter, one byte short", {0x37, 3, 2, 0x55}, false},
        {"right letter only", {0x37}, false},
        {"one byte too many", {0x37, 3, 2, 0x55, 0, 0}, false},
        {"names another slot", {0x37, 4, 2, 0x55, 0}, false},
        {"names another sub-index", {0x37, 3, 1, 0x55, 0}, false},
        {"nothing", {}, false},
    };
    for (const ReplyCase& c : cases) {
        Status s;
        Bytes exact = c.reply;
        // An empty vector is passed as nullptr, so a reader that dereferences without checking the
        // length fails.
        EXPECT_EQ(readStatus(exact.empty() ? nullptr : exact.data(), int(exact.size()), 3, 2, s), c.valid)
            << c.what;
        if (c.valid) {
            EXPECT_EQ(s.status, 0x55);
            // Any non-zero fifth byte counts as busy: 9 gives true.
            EXPECT_EQ(s.busy, c.reply[4] != 0) << c.what;
        }
    }
}

TEST(DockProtocolTest, PresenceAndNodeInfoRepliesMustBeComplete) {
    // 18 bytes: letter 0x21, then one byte per slot, so byte i + 1 gives docked[i].
    Bytes presence(18, 0);
    presence[0] = 0x21;
    presence[5] = 1;
    std::array<uint8_t, SlotCount> docked{};
    EXPECT_TRUE(readPresence(presence.data(), 18, docked));
    EXPECT_EQ(docked[4], 1);
    EXPECT_EQ(docked[3], 0);
    Bytes shortPresence(presence.begin(), presence.end() - 1);
    // One byte short of the 18 is rejected.
    EXPECT_FALSE(readPresence(shortPresence.data(), 17, docked));
    presence[0] = 0x37;
    // The letter of a status reply on a presence-sized buffer is rejected.
    EXPECT_FALSE(readPresence(presence.data(), 18, docked));

    // A 22-byte reply led by 0x23. Bytes 2–3 (0x05, 0x03) are read little-endian as 0x305, and
    // bytes 6–8 (0x04, 0x02, 0x01) as 0x010204. The 0xEE in byte 1 affects neither value.
    Bytes info = {0x23, 0xEE, 0x05, 0x03, 0, 0, 0x04, 0x02, 0x01, 0};
    info.resize(22, 0);
    NodeInfo n;
    ASSERT_TRUE(readNodeInfo(info.data(), 22, n));
    EXPECT_EQ(n.nodeId, 0x305u);
    EXPECT_EQ(n.version, 0x010204u);
    Bytes shortInfo(info.begin(), info.end() - 1);
    EXPECT_FALSE(readNodeInfo(shortInfo.data(), 21, n));
    info[0] = 0x21;
    EXPECT_FALSE(readNodeInfo(info.data(), 22, n));
}

// A block is acknowledged by any three bytes whatever they hold, while a close reply must be
// exactly 0x38 then 0x00 within the length given.
TEST(DockProtocolTest, AnyThreeBytesAcknowledgeABlockAndTheCloseResultIsChecked) {
    const std::vector<ReplyCase> acks = {
        {"'4' and the block index", {0x34, 0x01, 0x02}, true},
        {"'4' and another block index", {0x34, 0x00, 0x00}, true},
        {"the block header echoed", {0x33, 0x01, 0x02}, true},
        {"another reply's letter", {0x37, 0x01, 0x02}, true},
        {"three zeros", {0x00, 0x00, 0x00}, true},
        {"two bytes", {0x34, 0x01}, false},
        {"four bytes", {0x34, 0x01, 0x02, 0x00}, false},
        {"nothing", {}, false},
    };
    for (const ReplyCase& c : acks) {
        Bytes exact = c.reply;
        EXPECT_EQ(isBlockAck(exact.empty() ? nullptr : exact.data(), int(exact.size())), c.valid) << c.what;
    }

    const Bytes ok = {0x38, 0x00}, failed = {0x38, 0xFF}, other = {0x37, 0x00};
    EXPECT_TRUE(isCloseSuccess(ok.data(), 2));
    EXPECT_FALSE(isCloseSuccess(failed.data(), 2));
    EXPECT_FALSE(isCloseSuccess(other.data(), 2));
    // The buffer holds a good reply, but a length of 1 must still fail.
    EXPECT_FALSE(isCloseSuccess(ok.data(), 1));
}

TEST(DockProtocolTest, MessagesHaveTheirExactBytes) {
    EXPECT_EQ(bytes(statusQuery(16, 3)), (Bytes{0x36, 16, 3}));
    EXPECT_EQ(presenceQuery()[0], 0x20);
    EXPECT_EQ(bytes(nodeInfoQuery(4)), (Bytes{0x22, 4}));
    // The block index follows 0x33 little-endian: 0x0102 becomes 0x02, 0x01.
    EXPECT_EQ(bytes(blockHeader(0x0102)), (Bytes{0x33, 0x02, 0x01}));
    EXPECT_EQ(bytes(pushFile(9, 2)), (Bytes{0x35, 9, 2}));
    EXPECT_EQ(closeFile()[0], 0x32);

    uint8_t md5[16];
    for (int i = 0; i < 16; ++i)
        md5[i] = uint8_t(0xA0 + i);
    // 53 bytes = letter 0x30, the size as 4 little-endian bytes, a 32-byte path field holding
    // "/sys/" plus the name and zero-padded, then the 16-byte MD5. "/sys/mcuimg1.bin" takes 16
    // bytes, so bytes 21–36 are zero.
    const Bytes create = createFile(0x00012345, "mcuimg1.bin", md5);
    ASSERT_EQ(create.size(), 53u);
    EXPECT_EQ(create[0], 0x30);
    EXPECT_EQ((Bytes{create.begin() + 1, create.begin() + 5}), (Bytes{0x45, 0x23, 0x01, 0x00}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&create[5])), "/sys/mcuimg1.bin");
    EXPECT_TRUE(std::all_of(create.begin() + 5 + 16, create.begin() + 37, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ((Bytes{create.begin() + 37, create.end()}), Bytes(md5, md5 + 16));
    // "/sys/" plus this 33-character name would need 38 bytes, more than the 32-byte field, so
    // nothing is built. An empty name gives nothing as well.
    EXPECT_TRUE(createFile(1, "a-name-that-does-not-fit-the-path", md5).empty());
    EXPECT_TRUE(createFile(1, "", md5).empty());

    const Bytes data(60, 0x7E);
    // A chunk is a 4-byte header (0x31, the length, two zeros) plus the data, so 60 bytes give 64
    // and 5 give 9. A length of 0 or of more than 60 gives an empty result.
    const Bytes chunk = dataChunk(data.data(), 60);
    ASSERT_EQ(chunk.size(), 64u);
    EXPECT_EQ((Bytes{chunk.begin(), chunk.begin() + 4}), (Bytes{0x31, 60, 0, 0}));
    EXPECT_EQ(dataChunk(data.data(), 5).size(), 9u);
    EXPECT_TRUE(dataChunk(data.data(), 0).empty());
    EXPECT_TRUE(dataChunk(data.data(), 61).empty());
}

} // namespace
