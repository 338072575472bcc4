// The simulated dock itself: its MD5 and its checks of an upload must be able to fail, or the
// update tests could not.
#include "DockProtocol.h"
#include "DockTestSupport.h"

#include <libusb.h>

namespace {

// Writes each byte as two lowercase hex digits, high nibble first, so a digest compares with the
// literal strings below; the byte 0xd4 becomes "d4".
std::string hex(const std::array<uint8_t, 16>& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Each input is hashed by the dock's own md5 and compared in hex, and a failure reports the
// input's length. The 55- and 56-byte inputs sit on either side of the padding edge: 55 bytes plus
// the 0x80 pad byte plus the 8-byte length fill exactly 64 bytes, while 56 bytes push the length
// into a second block.
TEST(SimulatedDockMd5, KnownDigests) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"}, // padding fits one block
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"}, // padding needs a second
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(SimulatedDock::md5(reinterpret_cast<const uint8_t*>(c.first.data()), c.first.size())),
                  c.second)
            << c.first.size();
}

// The marker by which a test image tells the simulated node which version it becomes.
TEST(SimulatedDockVersionMarker, ReadsAWellFormedVersionOnly) {
    const std::string m = SimulatedDock::VersionMarker;
    const struct {
        std::string image;
        bool found;
        uint32_t version;
    } cases[] = {
        {m + "1.3.0;", true, 0x010300},    {"xx" + m + "2.10.255 and more", true, 0x020AFF},
        {m + "0.0.7", true, 0x000007}, // at the very end
        {"no marker here", false, 0},      {m + "1.3", false, 0},
        {m + "1.256.0", false, 0},         {m + "a.b.c", false, 0},
        {m.substr(1) + "1.2.3", false, 0},
    };
    // The version reads as major << 16 | minor << 8 | patch, so "2.10.255" gives 0x020AFF. Two
    // parts, a part over 255, letters, or a marker missing its first character all count as not
    // found.
    for (const auto& c : cases) {
        // The sentinel 0xDEAD shows whether a lookup that finds nothing leaves the output
        // untouched, which the second expectation requires.
        uint32_t version = 0xDEAD;
        EXPECT_EQ(
            SimulatedDock::versionMarker(std::vector<uint8_t>(c.image.begin(), c.image.end()), &version),
            c.found)
            << c.image;
        EXPECT_EQ(version, c.found ? c.version : 0xDEADu) << c.image;
    }
}

class SimulatedDockTest : public DockTest {
protected:
    // The dock is plugged before libusb_init and then opened by the vendor and product ids it
    // presents; a null handle stops the test here.
    void SetUp() override {
        DockTest::SetUp();
        dock = plugDock();
        ASSERT_EQ(libusb_init(nullptr), 0);
        handle = libusb_open_device_with_vid_pid(nullptr, 0x1483, 0x5752);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override {
        libusb_close(handle);
        libusb_exit(nullptr);
        DockTest::TearDown();
    }
    // Writes to OUT endpoint 0x01 with a 100 ms limit; neither the result nor the count sent is
    // checked.
    void send(const Bytes& m) {
        int n = 0;
        libusb_bulk_transfer(handle, 0x01, const_cast<uint8_t*>(m.data()), int(m.size()), &n, 100);
    }
    // Reads at most 64 bytes from IN endpoint 0x81 and returns only the bytes transferred, so a
    // read that gets nothing within a second comes back empty.
    Bytes receive() {
        uint8_t buffer[64];
        int n = 0;
        libusb_bulk_transfer(handle, 0x81, buffer, sizeof buffer, &n, 1000);
        return Bytes(buffer, buffer + n);
    }
    // Announces a file of data's size named "slave.bin" together with the MD5 of the data, which
    // is the digest the dock later checks the upload against.
    void create(const Bytes& data) {
        const auto digest = SimulatedDock::md5(data.data(), data.size());
        send(DockProtocol::createFile(uint32_t(data.size()), "slave.bin", digest.data()));
    }
    std::shared_ptr<SimulatedDock> dock;
    libusb_device_handle* handle = nullptr;
};

// Block 0 is sent as a 60-byte and a 40-byte chunk, 100 bytes in all. The dock answers 0x34, 0, 0
// only after both chunks, and answers the close command 0x32 with status 0x00.
TEST_F(SimulatedDockTest, ASoundUploadIsKeptIntact) {
    const Bytes data(100, 0x5A);
    create(data);
    send({0x33, 0, 0});
    send(DockProtocol::dataChunk(data.data(), 60));
    send(DockProtocol::dataChunk(data.data() + 60, 40));
    EXPECT_EQ(receive(), (Bytes{0x34, 0, 0}));
    send({0x32});
    EXPECT_EQ(receive(), (Bytes{0x38, 0x00}));
    ASSERT_EQ(dock->files().size(), 1u);
    EXPECT_TRUE(dock->files()[0].intact);
    // The name given in create is stored under /sys.
    EXPECT_EQ(dock->files()[0].path, "/sys/slave.bin");
    EXPECT_TRUE(dock->protocolErrors().empty());
}

TEST_F(SimulatedDockTest, ADamagedUploadIsRefusedAtClose) {
    const Bytes data(100, 0x5A);
    struct Case {
        const char* what;
        std::function<void()> body;
    };
    // Each case breaks one thing: the block index, the chunk sizes (50 and 50 instead of 60 and
    // 40, with the same total), one flipped bit in the last byte, or 40 bytes never sent.
    const std::vector<Case> cases = {
        {"wrong block index",
         [&] {
             send({0x33, 1, 0});
             send(DockProtocol::dataChunk(data.data(), 60));
             send(DockProtocol::dataChunk(data.data() + 60, 40));
         }},
        {"short chunk in the middle",
         [&] {
             send({0x33, 0, 0});
             send(DockProtocol::dataChunk(data.data(), 50));
             send(DockProtocol::dataChunk(data.data() + 50, 50));
         }},
        {"data that does not match the digest",
         [&] {
             Bytes other = data;
             other[99] ^= 1;
             send({0x33, 0, 0});
             send(DockProtocol::dataChunk(other.data(), 60));
             send(DockProtocol::dataChunk(other.data() + 60, 40));
         }},
        {"missing bytes",
         [&] {
             send({0x33, 0, 0});
             send(DockProtocol::dataChunk(data.data(), 60));
         }},
    };
    // Every case creates a new file, so back() is the one this case wrote. Replies are drained
    // until a read comes back empty, so the next read is the answer to close, which has status
    // 0xFF.
    for (const Case& c : cases) {
        create(data);
        c.body();
        while (!receive().empty()) {
        }
        send({0x32});
        EXPECT_EQ(receive(), (Bytes{0x38, 0xFF})) << c.what;
        EXPECT_FALSE(dock->files().back().intact) << c.what;
    }
    // A push of a damaged file is refused.
    dock->dockNode(1, 0x301, 1);
    send({0x35, 1, 2});
    ASSERT_EQ(dock->pushes().size(), 1u);
    EXPECT_FALSE(dock->pushes()[0].accepted);
    EXPECT_TRUE(dock->flashed(1).empty());
}

} // namespace
