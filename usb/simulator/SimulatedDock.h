#pragma once
// A simulated charging dock with 17 slots. It answers the status, presence and node-information
// queries, takes firmware files in blocks and checks what it received (block order, chunk sizes,
// length and MD5 digest), and pushes stored files into docked nodes, after which the slot reports
// busy for a while as the real dock does while it flashes. A block is acknowledged in the form a
// test chooses (by default '4' and the block index). Faults on request: busy for ever,
// silent, a wrong reply letter, a short reply, a reply that echoes another slot or block, a failed
// close, and a pull of the cable in the middle of an upload.
// A node flashed with a main image ("mcuimg1.bin") that carries the text VersionMarker followed by
// a version "a.b.c" (three decimal numbers 0..255) reports that version afterwards, as a real node
// reports the firmware it runs; an image without the marker leaves the version as it was. Only the
// simulator reads the marker: the program hands images on unread.

#include "SimulatedDevice.h"

#include <array>
#include <deque>
#include <functional>
#include <string>

class SimulatedDock : public SimulatedDevice {
public:
    static constexpr uint16_t VendorId = 0x1483;
    static constexpr uint16_t ProductId = 0x5752;
    static constexpr int SlotCount = 17;
    static constexpr int SubIndexCount = 4;

    enum class Fault {
        None,
        BusyForever,     // every status reply says busy
        Silent,          // the reply never comes
        WrongLetter,     // the reply starts with another reply's letter
        ShortReply,      // the reply lacks its last byte
        WrongEcho,       // a status reply names the next slot, a block acknowledgement the next block
        CloseFails,      // the close result is 0xFF whatever arrived
        UnplugMidUpload, // after `skip` data chunks the dock drops off the wire
        WriteTimesOut,   // the request itself is not taken (the write times out)
    };

    explicit SimulatedDock(uint8_t bus = 1, uint8_t port = 9);

    void dockNode(int slot, uint32_t nodeId, uint32_t version);
    void removeNode(int slot);
    void setStatus(int slot, int subIndex, uint8_t status);
    // The pair answers busy to its next `queries` status queries.
    void setBusy(int slot, int subIndex, int queries);
    // After a push, each sub-index of the slot answers busy to this many status queries (default 2).
    void setBusyAfterPush(int queries);
    // A fault for the replies to one request letter (0: every reply): the first `skip` replies it
    // would hit stay sound, then `times` replies are hit (-1: every one from then on). Block
    // acknowledgements are the replies to '3', close results to '2'. For UnplugMidUpload, `skip`
    // counts data chunks.
    void setFault(Fault fault, uint8_t request = 0, int skip = 0, int times = -1);
    // What the dock sends once a block has arrived whole: the replies, in order, for the block
    // index (an empty reply is a read that delivers nothing).
    using BlockAckForm = std::function<std::vector<Bytes>(uint16_t block)>;
    void setBlockAck(BlockAckForm form);

    struct File {
        std::string path;
        uint32_t length = 0;
        std::array<uint8_t, 16> md5{};
        std::vector<uint8_t> data;
        bool intact = false; // every block in order, `length` bytes, and their MD5 is `md5`
    };
    // Files the host closed, in order of closing.
    std::vector<File> files() const;
    struct Push {
        int dockSlot;
        int firmwareSlot;
        bool accepted; // a node sat in the slot and the file was stored intact
    };
    std::vector<Push> pushes() const;
    // Paths of the files flashed into the node of a slot, in order.
    std::vector<std::string> flashed(int slot) const;
    // Everything the host sent that the protocol does not allow, in words.
    std::vector<std::string> protocolErrors() const;
    // Requests received, by letter.
    size_t requestCount(uint8_t letter) const;

    static constexpr const char* VersionMarker = "SIMULATED-NODE-VERSION=";
    // The version that an image's marker names; false when it has none (or a malformed one).
    static bool versionMarker(const std::vector<uint8_t>& image, uint32_t* version);

    // The MD5 digest of `length` bytes (the dock's own check of what it received).
    static std::array<uint8_t, 16> md5(const uint8_t* data, size_t length);

protected:
    int refuseWrite(const uint8_t* data, int length) override;
    void onHostWrite(const uint8_t* data, int length) override;
    int onHostRead(std::unique_lock<std::mutex>& lock, uint8_t* data, int length, int* transferred,
                   std::chrono::steady_clock::time_point deadline) override;

private:
    struct Slot {
        bool docked = false;
        uint32_t nodeId = 0;
        uint32_t version = 0;
        std::array<uint8_t, SubIndexCount> status{};
        std::array<int, SubIndexCount> busy{};
        std::vector<std::string> flashed;
    };
    struct Upload {
        bool open = false;
        bool inBlock = false;
        bool bad = false;
        uint16_t nextBlock = 0;
        uint32_t blockLength = 0;
        uint32_t blockReceived = 0;
        File file;
    };

    bool faultHits(uint8_t request);
    void reply(uint8_t request, Bytes bytes);
    void error(const std::string& what);
    void onStatusQuery(const uint8_t* data);
    void onNodeInfoQuery(const uint8_t* data);
    void onCreateFile(const uint8_t* data);
    void onBlockHeader(const uint8_t* data);
    void onDataChunk(const uint8_t* data, int length);
    void onCloseFile();
    void onPushFile(const uint8_t* data);

    std::array<Slot, SlotCount> slots_;
    int busyAfterPush_ = 2;
    Fault fault_ = Fault::None;
    uint8_t faultRequest_ = 0;
    int faultSkip_ = 0;
    int faultTimes_ = -1;
    int chunksReceived_ = 0;
    BlockAckForm blockAck_;
    std::deque<Bytes> replies_;
    Upload upload_;
    std::vector<File> files_;
    std::vector<Push> pushes_;
    std::vector<std::string> errors_;
    std::array<size_t, 256> requests_{};
};
