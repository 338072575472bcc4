/*
 * Tests the charge board's firmware update against a simulated USB dock. readyDock plugs a dock,
 * docks nodes in the given slots, opens it through tvusb and clears the host writes recorded so
 * far, so later checks see only the update's own traffic. Each test then gives updateNode two
 * images and reads back what the dock recorded: the files it received, its pushes by dock slot and
 * firmware slot, and its raw writes and transfers. Looping tests unplug their dock from
 * SimulatedUsb::instance() at the end of each pass, so the next pass plugs a fresh one.
 */
#include "DockTestSupport.h"

#include <QSignalSpy>

#include <libusb.h>

namespace {

class ChargeBoardDeviceTest : public DockTest {
protected:
    // A dock with nodes in `docked`, opened, with its docked flags read.
    std::shared_ptr<SimulatedDock> readyDock(tvusb& usb, const std::vector<int>& docked) {
        auto dock = plugDock();
        for (int s : docked)
            dock->dockNode(s, 0x700u + unsigned(s), 0x010000);
        usb.initUSB();
        // A dock with no docked node still opens but is expected not to be ready, so readiness
        // must track `docked` exactly.
        EXPECT_EQ(usb.deviceReady(), !docked.empty());
        // Clearing here drops the writes initUSB made, so hostWrites() and writesOf() later hold
        // only the update's messages.
        dock->clearHostWrites();
        return dock;
    }
};

TEST_F(ChargeBoardDeviceTest, FullUpdateOfSeveralDockedNodes) {
    tvusb usb;
    auto dock = readyDock(usb, {2, 9, 16});
    dock->setBusy(5, 1, 3); // busy before the upload: the update waits
    const FirmwareInfo images[2] = {firmwareImage(9000, 11, true), firmwareImage(4097, 12)};
    ASSERT_TRUE(usb.updateNode(images));

    // What the dock received and checked.
    EXPECT_TRUE(dock->protocolErrors().empty()) << dock->protocolErrors().front();
    const auto files = dock->files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "/sys/mcuimg1.bin");
    EXPECT_EQ(files[1].path, "/sys/slave.bin");
    EXPECT_EQ(files[0].data, imageBytes(images[0]));
    EXPECT_EQ(files[1].data, imageBytes(images[1]));
    EXPECT_TRUE(files[0].intact && files[1].intact);

    const auto pushes = dock->pushes();
    // Pushes go slot by slot in ascending dock order, and each slot gets firmware slot 0 and then
    // firmware slot 2.
    const std::vector<std::pair<int, int>> expected = {{2, 0}, {2, 2}, {9, 0}, {9, 2}, {16, 0}, {16, 2}};
    ASSERT_EQ(pushes.size(), expected.size());
    for (size_t i = 0; i < pushes.size(); ++i) {
        EXPECT_EQ(std::make_pair(pushes[i].dockSlot, pushes[i].firmwareSlot), expected[i]);
        EXPECT_TRUE(pushes[i].accepted);
    }
    for (int slot : {2, 9, 16})
        EXPECT_EQ(dock->flashed(slot), (std::vector<std::string>{"/sys/mcuimg1.bin", "/sys/slave.bin"}));

    // Each upload and each push came right after a status scan that found every slot idle.
    const auto writes = dock->hostWrites();
    size_t creates = 0, pushed = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        // A write beginning 0x35 is counted as a push. The post-increment in `creates++ == 0`
        // means that only the first 0x30 write has to follow a whole scan; later ones are not
        // checked.
        if (writes[i][0] == 0x35) {
            EXPECT_TRUE(wholeScanBefore(writes, i)) << "push " << pushed;
            ++pushed;
        } else if (writes[i][0] == 0x30 && creates++ == 0) {
            EXPECT_TRUE(wholeScanBefore(writes, i));
        }
    }
    // Blocks hold 4096 bytes. 9000 bytes need three blocks (4096 + 4096 + 808), and 4097 bytes
    // need two (4096 + 1).
    EXPECT_EQ(writesOf(*dock, 0x33).size(), 3u + 2u) << "9000 bytes are three blocks, 4097 two";
    expectDocumentedTimeouts(*dock);
}

TEST_F(ChargeBoardDeviceTest, BlocksAndChunksFollowTheImageLength) {
    struct Case {
        size_t length;
        size_t blocks;
        std::vector<size_t> lastChunkSizes; // size of the last chunk message of each block
        size_t chunks;
    };
    // A chunk message is four bytes longer than the data it carries. In the 4096 case, 68 full
    // chunks of 60 bytes carry 4080 bytes and a 69th carries the last 16 in a 20-byte message. In
    // the 4097 case, the second block's single byte gives a 5-byte message. 0x80000 is 128 full
    // blocks.
    const std::vector<Case> cases = {
        {40, 1, {44}, 1},
        {4096, 1, {20}, 69},
        {4097, 2, {20, 5}, 70},
        {0x80000, 128, {}, 128 * 69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        tvusb usb;
        auto dock = readyDock(usb, {});
        // The second image is fixed at 40 bytes, so the counts below depend only on the first
        // image.
        const FirmwareInfo images[2] = {firmwareImage(c.length, unsigned(c.length)), firmwareImage(40, 3)};
        EXPECT_TRUE(usb.updateNode(images)) << "no docked node: both files go up, nothing is pushed";
        EXPECT_TRUE(dock->pushes().empty());
        const auto files = dock->files();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_TRUE(files[0].intact);
        EXPECT_EQ(files[0].length, c.length);

        // The main image's messages: everything before the first close.
        const auto writes = dock->hostWrites();
        size_t blocks = 0, chunks = 0;
        std::vector<size_t> lastChunks;
        for (const Bytes& w : writes) {
            // The loop stops at the first write beginning 0x32, so only the first image's blocks
            // and chunks are counted.
            if (w[0] == 0x32)
                break;
            if (w[0] == 0x33) {
                // The block header is 0x33 followed by the block index, low byte first. For
                // example, block 300 (0x12C) gives {0x33, 0x2C, 0x01}.
                EXPECT_EQ(w, (Bytes{0x33, uint8_t(blocks & 0xFF), uint8_t(blocks >> 8)}));
                ++blocks;
                lastChunks.push_back(0);
            } else if (w[0] == 0x31) {
                ++chunks;
                // Each chunk overwrites the last entry, so when the next block starts the entry
                // holds the size of that block's final chunk.
                lastChunks.back() = w.size();
            }
        }
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(chunks, c.chunks);
        // The 0x80000 case leaves its list empty, so its 128 last-chunk sizes are not compared.
        if (!c.lastChunkSizes.empty()) {
            EXPECT_EQ(lastChunks, c.lastChunkSizes);
        }
        SimulatedUsb::instance().unplug(dock);
    }
}

// Images are checked whole before anything is sent to the dock.
TEST_F(ChargeBoardDeviceTest, BadImagesAreRefusedBeforeAnyTransfer) {
    const FirmwareInfo good = firmwareImage(500, 21);
    // Each case is the sound image with exactly one change applied, so the refusal can be traced
    // to that one field.
    auto with = [&](auto change) {
        FirmwareInfo image = good;
        change(image);
        return image;
    };
    struct Case {
        const char* what;
        FirmwareInfo image;
    };
    const std::vector<Case> cases = {
        {"size not a number", with([](FirmwareInfo& i) { i.size = "5OO"; })},
        {"empty size", with([](FirmwareInfo& i) { i.size.clear(); })},
        {"size larger than the data", with([](FirmwareInfo& i) { i.size = "600"; })},
        {"size smaller than the data", with([](FirmwareInfo& i) { i.size = "499"; })},
        {"data shorter than its size", with([](FirmwareInfo& i) { i.data.chop(1); })},
        {"digest of other data",
         with([](FirmwareInfo& i) { i.data[100] = QChar(i.data[100].unicode() ^ 1); })},
        {"digest one digit off", with([](FirmwareInfo& i) { i.md5[31] = i.md5[31] == '0' ? '1' : '0'; })},
        {"digest not hexadecimal", with([](FirmwareInfo& i) { i.md5[0] = 'g'; })},
        {"digest too short", with([](FirmwareInfo& i) { i.md5.chop(2); })},
        {"empty digest", with([](FirmwareInfo& i) { i.md5.clear(); })},
        {"data not Latin-1", with([](FirmwareInfo& i) { i.data[7] = QChar(0x4E2D); })},
        {"39 bytes", firmwareImage(39, 4)},
        {"524289 bytes", firmwareImage(0x80001, 5)},
        {"empty image", FirmwareInfo{}},
    };
    tvusb usb;
    auto dock = readyDock(usb, {3});
    for (const Case& c : cases) {
        // Each bad image is tried first in entry 0 and then in entry 1, with a sound image in the
        // other entry, so both entries are validated before sending.
        for (int entry = 0; entry < 2; ++entry) {
            FirmwareInfo images[2] = {good, good};
            images[entry] = c.image;
            EXPECT_FALSE(usb.updateNode(images)) << c.what << ", entry " << entry;
            EXPECT_TRUE(dock->transfers().empty()) << c.what << ", entry " << entry;
        }
    }
    // A null image array is refused in the same way, with nothing sent.
    EXPECT_FALSE(usb.updateNode(nullptr));
    EXPECT_TRUE(dock->transfers().empty());
    // The same images, sound, do go through.
    const FirmwareInfo images[2] = {good, good};
    // The sound pair succeeds on the same dock, so the refusals above came from the changed fields
    // and not from the dock's state.
    EXPECT_TRUE(usb.updateNode(images));
}

// Any failure of the upload ends the update at once with false, and nothing is pushed.
TEST_F(ChargeBoardDeviceTest, UploadFaultsFailTheUpdate) {
    using Fault = SimulatedDock::Fault;
    struct Case {
        const char* what;
        Fault fault;
        uint8_t request;
        int skip;
        // `skip` is the number of matching requests served normally before the fault. For example,
        // CloseFails with skip 1 spares the first image's close, so two files are recorded as
        // closed.
        size_t filesClosed; // files the dock saw closed
    };
    const std::vector<Case> cases = {
        {"short block acknowledgement", Fault::ShortReply, 0x33, 2, 0},
        {"no block acknowledgement", Fault::Silent, 0x33, 0, 0},
        {"close result 0xFF", Fault::CloseFails, 0x32, 0, 1},
        {"close result of the second image 0xFF", Fault::CloseFails, 0x32, 1, 2},
        {"short close result", Fault::ShortReply, 0x32, 0, 1},
        {"no close result", Fault::Silent, 0x32, 0, 1},
        {"dock pulled mid-upload", Fault::UnplugMidUpload, 0, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvusb usb;
        auto dock = readyDock(usb, {4, 5});
        dock->setFault(c.fault, c.request, c.skip);
        const FirmwareInfo images[2] = {firmwareImage(10000, 31), firmwareImage(5000, 32)};
        EXPECT_FALSE(usb.updateNode(images));
        EXPECT_TRUE(dock->pushes().empty());
        EXPECT_TRUE(writesOf(*dock, 0x35).empty());
        EXPECT_EQ(dock->files().size(), c.filesClosed);
        if (c.fault == Fault::Silent && c.request == 0x33) {
            EXPECT_EQ(writesOf(*dock, 0x33).size(), 1u) << "the first block was never acknowledged";
            size_t reads = 0;
            for (const auto& t : dock->transfers())
                reads += (t.endpoint & 0x80) && t.timeoutMs == 1000 ? 1 : 0;
            EXPECT_EQ(reads, 68u + 5u) << "one idle scan, then five acknowledgement reads";
        }
        if (c.fault == Fault::UnplugMidUpload) {
            // With skip 100, exactly 101 chunk writes are recorded. After the unplug, no further
            // chunk is written.
            EXPECT_EQ(writesOf(*dock, 0x31).size(), 101u) << "nothing is sent once the dock is gone";
            // The spy is created before the unplug below so that it records the link-status change
            // the unplug causes.
            QSignalSpy links(usb.getUsbManager(), &USBManager::deviceLinkStatusChanged);
            SimulatedUsb::instance().unplug(dock);
            EXPECT_TRUE(waitUntil([&] { return links.contains(QList<QVariant>{1, 0}); }));
            EXPECT_FALSE(usb.updateNode(images));
        }
        SimulatedUsb::instance().unplug(dock);
    }
}

// A dock may acknowledge a block with any three bytes, within five reads; the update only fails
// when no read of three bytes comes.
TEST_F(ChargeBoardDeviceTest, BlocksAreAcknowledgedByAnyThreeBytes) {
    using Form = SimulatedDock::BlockAckForm;
    const auto index = [](uint16_t b) { return Bytes{uint8_t(b & 0xFF), uint8_t(b >> 8)}; };
    const auto withIndex = [&](uint8_t letter) {
        return Form([=](uint16_t b) {
            Bytes r = index(b);
            r.insert(r.begin(), letter);
            return std::vector<Bytes>{r};
        });
    };
    const auto fixed = [](std::vector<Bytes> replies) { return Form([=](uint16_t) { return replies; }); };
    const Bytes ack = {0x34, 0, 0};
    struct Case {
        const char* what;
        Form form;
        bool updated;
    };
    const std::vector<Case> cases = {
        {"'4' and the block index", withIndex(0x34), true},
        {"the block header echoed", withIndex(0x33), true},
        {"another reply's letter and the block index", withIndex(0x37), true},
        {"'4' and block 0 for every block", fixed({ack}), true},
        {"three zeros", fixed({{0, 0, 0}}), true},
        {"a longer reply first", fixed({{0x37, 1, 2, 3, 4}, ack}), true},
        {"a short reply first", fixed({{0x34, 0}, ack}), true},
        {"at the fifth read", fixed({{}, {}, {}, {}, ack}), true},
        {"at the sixth read", fixed({{}, {}, {}, {}, {}, ack}), false},
        {"two bytes only", fixed({{0x34, 0}}), false},
        {"four bytes only", fixed({{0x34, 0, 0, 0}}), false},
        {"nothing", fixed({}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvusb usb;
        auto dock = readyDock(usb, {3});
        dock->setBlockAck(c.form);
        // Three blocks and two: acknowledgements for blocks past the first count too.
        const FirmwareInfo images[2] = {firmwareImage(9000, 51), firmwareImage(5000, 52)};
        EXPECT_EQ(usb.updateNode(images), c.updated);
        EXPECT_TRUE(dock->protocolErrors().empty()) << dock->protocolErrors().front();
        if (c.updated) {
            ASSERT_EQ(dock->files().size(), 2u);
            EXPECT_TRUE(dock->files()[0].intact && dock->files()[1].intact);
            EXPECT_EQ(dock->flashed(3), (std::vector<std::string>{"/sys/mcuimg1.bin", "/sys/slave.bin"}));
        } else {
            EXPECT_EQ(writesOf(*dock, 0x33).size(), 1u) << "the first block was never acknowledged";
            EXPECT_TRUE(dock->pushes().empty());
        }
        SimulatedUsb::instance().unplug(dock);
    }
}

// The idle wait is bounded, and a failed status transfer ends it as a failure.
TEST_F(ChargeBoardDeviceTest, IdleWaitsAreBounded) {
    const FirmwareInfo images[2] = {firmwareImage(200, 41), firmwareImage(100, 42)};
    // The bound is the idle-wait limit plus 1100 ms of slack.
    const int64_t bound = ChargeBoardDevice::IdleWaitLimitMs + 1100;
    {
        SCOPED_TRACE("busy for ever before the upload");
        tvusb usb;
        auto dock = readyDock(usb, {1});
        WorstCaseClock clock(*dock);
        // board(usb) is given the clock's time source, so clock.now() and clock.slept() below
        // measure the time spent waiting.
        board(usb).setClock(clock.clock());
        dock->setFault(SimulatedDock::Fault::BusyForever);
        EXPECT_FALSE(usb.updateNode(images));
        EXPECT_LE(clock.now(), bound);
        EXPECT_GE(clock.now(), ChargeBoardDevice::IdleWaitLimitMs) << "it waited its whole limit";
        // More than ten 0x36 requests show the dock was polled repeatedly until the limit ran out.
        EXPECT_GT(dock->requestCount(0x36), 10u);
        EXPECT_EQ(dock->requestCount(0x30), 0u) << "nothing uploaded";
        SimulatedUsb::instance().unplug(dock);
    }
    {
        SCOPED_TRACE("a node that never finishes flashing");
        tvusb usb;
        auto dock = readyDock(usb, {1, 2});
        WorstCaseClock clock(*dock);
        board(usb).setClock(clock.clock());
        dock->setBusyAfterPush(1 << 30);
        EXPECT_FALSE(usb.updateNode(images));
        ASSERT_EQ(dock->pushes().size(), 1u) << "the update stops at the wait that failed";
        // The wait after the push: every transfer after it, and every pause (the wait before the
        // upload found the dock idle at once and paused for nothing).
        const auto transfers = dock->transfers();
        const auto push =
            std::find_if(transfers.begin(), transfers.end(), [](const SimulatedDevice::Transfer& t) {
                // The push is located as the first transfer to endpoint 0x01 with a 1000 ms
                // timeout. Every transfer after it is counted at its full timeout, on top of all
                // the sleeps.
                return t.endpoint == 0x01 && t.timeoutMs == 1000;
            });
        ASSERT_NE(push, transfers.end());
        int64_t waited = clock.slept();
        for (auto t = push + 1; t != transfers.end(); ++t)
            waited += t->timeoutMs;
        EXPECT_LE(waited, bound);
        EXPECT_GE(waited, ChargeBoardDevice::IdleWaitLimitMs);
        SimulatedUsb::instance().unplug(dock);
    }
    for (auto fault : {SimulatedDock::Fault::Silent, SimulatedDock::Fault::ShortReply}) {
        SCOPED_TRACE("a failed status transfer is no idle dock");
        tvusb usb;
        auto dock = readyDock(usb, {1});
        // The 0x36 request after 40 sound ones fails. Since the count rises by exactly 41, that
        // failure ends the wait at once, with no retry.
        dock->setFault(fault, 0x36, 40);
        const size_t before = dock->requestCount(0x36);
        EXPECT_FALSE(usb.updateNode(images));
        EXPECT_EQ(dock->requestCount(0x36) - before, 41u);
        EXPECT_EQ(dock->requestCount(0x30), 0u);
        SimulatedUsb::instance().unplug(dock);
    }
}

TEST_F(ChargeBoardDeviceTest, APushThatIsNotSentFailsButTheOtherNodesGetTheirs) {
    tvusb usb;
    auto dock = readyDock(usb, {3, 8});
    dock->setFault(SimulatedDock::Fault::WriteTimesOut, 0x35, 0, 1);
    const FirmwareInfo images[2] = {firmwareImage(300, 51), firmwareImage(300, 52)};
    // The update still reports false even though slot 8 receives both of its pushes.
    EXPECT_FALSE(usb.updateNode(images));
    const auto pushes = dock->pushes();
    ASSERT_EQ(pushes.size(), 2u) << "slot 3 lost its first push and is left; slot 8 gets both";
    EXPECT_EQ(std::make_pair(pushes[0].dockSlot, pushes[0].firmwareSlot), std::make_pair(8, 0));
    EXPECT_EQ(std::make_pair(pushes[1].dockSlot, pushes[1].firmwareSlot), std::make_pair(8, 2));
    EXPECT_TRUE(pushes[0].accepted && pushes[1].accepted);
    expectDocumentedTimeouts(*dock);
}

TEST_F(ChargeBoardDeviceTest, AFailedClaimPrintsTheUsbLibrarysReason) {
    for (const int error :
         {LIBUSB_ERROR_BUSY, LIBUSB_ERROR_ACCESS, LIBUSB_ERROR_NOT_FOUND, LIBUSB_ERROR_IO}) {
        SCOPED_TRACE(libusb_error_name(error));
        auto dock = plugDock();
        dock->dockNode(4, 0x704, 0x010000);
        // The claim of the dock's interface returns this libusb error code.
        dock->setClaimError(error);
        std::string printed;
        {
            tvusb usb;
            // The capture lives only inside this block, so the text is read out before the block
            // closes.
            StderrCapture capture;
            ASSERT_TRUE(capture.capturing());
            usb.initUSB();
            EXPECT_FALSE(usb.deviceReady()) << "a dock that cannot be claimed is not ready";
            printed = capture.text();
        }
        // A dock that could not be claimed receives no write at all.
        EXPECT_EQ(dock->hostWriteCount(), 0u);
        const std::vector<std::string> reasons = claimFailureReasons(printed);
        ASSERT_FALSE(reasons.empty()) << printed;
        // Every reason printed must equal libusb's own description of the error code.
        for (const std::string& reason : reasons)
            EXPECT_EQ(reason, libusb_strerror(error));
        SimulatedUsb::instance().unplug(dock);
    }
}

} // namespace
