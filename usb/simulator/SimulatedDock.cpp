/*
 * Simulates the dock's request and reply protocol on top of SimulatedDevice. Each host write is
 * checked against a table of letters and lengths and then dispatched to a handler. Queries produce
 * replies through reply(), which may damage them according to the active fault. The replies then
 * wait in replies_ until onHostRead() hands them out one per read. An upload runs as create file,
 * then for each block a header and data chunks, then close. Upload tracks that sequence and
 * collects the bytes. Closed files are kept in files_, and a push checks the newest file for its
 * path before marking a slot flashed and busy.
 */
#include "SimulatedDock.h"

#include "LittleEndian.h"
#include "Md5.h"

#include <libusb.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr uint8_t StatusQuery = 0x36, StatusReply = 0x37, PresenceQuery = 0x20, PresenceReply = 0x21,
                  NodeInfoQuery = 0x22, NodeInfoReply = 0x23, CreateFile = 0x30, DataChunk = 0x31,
                  CloseFile = 0x32, BlockHeader = 0x33, BlockAck = 0x34, PushFile = 0x35, CloseResult = 0x38;
// Every block carries this many bytes except the last, which carries what remains of the file.
constexpr uint32_t BlockSize = 4096;
// The most data bytes one chunk may carry after its 4-byte header.
constexpr uint32_t ChunkData = 60;
// Indexed by the firmware number of a push request, 0 to 3; only entry 0 has its version marker
// read.
const char* const FirmwareFiles[4] = {"/sys/mcuimg1.bin", "/sys/servicepack.ucf", "/sys/slave.bin",
                                      "/sys/nodedesc.bin"};

// Grows the vector first, then stores the value little-endian into its last four bytes.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    LittleEndian::store32(out.data() + out.size() - 4, v);
}

} // namespace

std::array<uint8_t, 16> SimulatedDock::md5(const uint8_t* data, size_t length) {
    Md5Context context;
    md5Init(&context);
    md5Update(&context, data, length);
    std::array<uint8_t, 16> digest;
    md5Final(digest.data(), &context);
    return digest;
}

SimulatedDock::SimulatedDock(uint8_t bus, uint8_t port)
    : SimulatedDevice(VendorId, ProductId, bus, port), blockAck_([](uint16_t block) {
          Bytes ack{BlockAck, 0, 0};
          LittleEndian::store16(&ack[1], block);
          return std::vector<Bytes>{ack};
      }) {}

void SimulatedDock::dockNode(int slot, uint32_t nodeId, uint32_t version) {
    std::lock_guard<std::mutex> lock(mutex_);
    // at() throws std::out_of_range for a slot outside 0..16 rather than writing past the array.
    Slot& s = slots_.at(size_t(slot));
    s.docked = true;
    s.nodeId = nodeId;
    s.version = version;
}

void SimulatedDock::removeNode(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& s = slots_.at(size_t(slot));
    s.docked = false;
    s.nodeId = 0;
    s.version = 0;
}

void SimulatedDock::setStatus(int slot, int subIndex, uint8_t status) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.at(size_t(slot)).status.at(size_t(subIndex)) = status;
}

void SimulatedDock::setBusy(int slot, int subIndex, int queries) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.at(size_t(slot)).busy.at(size_t(subIndex)) = queries;
}

void SimulatedDock::setBusyAfterPush(int queries) {
    std::lock_guard<std::mutex> lock(mutex_);
    busyAfterPush_ = queries;
}

void SimulatedDock::setBlockAck(BlockAckForm form) {
    std::lock_guard<std::mutex> lock(mutex_);
    blockAck_ = std::move(form);
}

void SimulatedDock::setFault(Fault fault, uint8_t request, int skip, int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
    faultRequest_ = request;
    faultSkip_ = skip;
    faultTimes_ = times;
    // Restarts the data-chunk count, so the `skip` of UnplugMidUpload counts chunks from this call
    // on.
    chunksReceived_ = 0;
}

std::vector<SimulatedDock::File> SimulatedDock::files() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_;
}

std::vector<SimulatedDock::Push> SimulatedDock::pushes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pushes_;
}

std::vector<std::string> SimulatedDock::flashed(int slot) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.at(size_t(slot)).flashed;
}

std::vector<std::string> SimulatedDock::protocolErrors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

size_t SimulatedDock::requestCount(uint8_t letter) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A uint8_t letter always indexes inside the 256 counters.
    return requests_[letter];
}

void SimulatedDock::error(const std::string& what) {
    // Capped at 1000 messages so a runaway host cannot grow the list without bound.
    if (errors_.size() < 1000)
        errors_.push_back(what);
}

// Only replies to the chosen letter use up the counters. With skip 2 and times 1, the first two
// matching calls return false, the third returns true and brings times to 0, and every later call
// returns false; times -1 never runs out.
bool SimulatedDock::faultHits(uint8_t request) {
    if (faultRequest_ != 0 && faultRequest_ != request)
        return false;
    if (faultSkip_ > 0) {
        --faultSkip_;
        return false;
    }
    if (faultTimes_ == 0)
        return false;
    if (faultTimes_ > 0)
        --faultTimes_;
    return true;
}

int SimulatedDock::refuseWrite(const uint8_t* data, int length) {
    // The letter of the request decides whether the fault applies, and a refused write is neither
    // recorded nor answered.
    if (fault_ == Fault::WriteTimesOut && length > 0 && faultHits(data[0]))
        return LIBUSB_ERROR_TIMEOUT;
    return LIBUSB_SUCCESS;
}

void SimulatedDock::reply(uint8_t request, Bytes bytes) {
    // Faults that do not damage replies are excluded before faultHits() is called, so their skip
    // and times are not used up here.
    const bool hit = fault_ != Fault::None && fault_ != Fault::BusyForever &&
                     fault_ != Fault::UnplugMidUpload && fault_ != Fault::WriteTimesOut && faultHits(request);
    if (hit) {
        switch (fault_) {
        case Fault::Silent:
            return;
        case Fault::WrongLetter:
            if (!bytes.empty())
                bytes[0] = bytes[0] == NodeInfoReply ? PresenceReply : NodeInfoReply;
            break;
        case Fault::ShortReply:
            if (!bytes.empty())
                bytes.pop_back();
            break;
        case Fault::WrongEcho:
            if (request == StatusQuery)
                bytes[1] = uint8_t((bytes[1] + 1) % SlotCount);
            else if (request == BlockHeader && bytes.size() > 1)
                ++bytes[1];
            break;
        case Fault::CloseFails:
            if (!bytes.empty() && bytes[0] == CloseResult)
                bytes[1] = 0xFF;
            break;
        default:
            break;
        }
    }
    // Replies are queued in order and each read takes the front one.
    replies_.push_back(std::move(bytes));
}

void SimulatedDock::onHostWrite(const uint8_t* data, int length) {
    if (length < 1)
        return;
    // Every write with at least one byte is counted, including those then rejected as malformed.
    ++requests_[data[0]];
    struct Expect {
        uint8_t letter;
        int length; // 0: checked by the handler
    };
    // The create-file length of 53 is the letter plus a 4-byte length, a 32-byte path and a
    // 16-byte MD5 digest; data chunks vary in length and are checked in onDataChunk().
    static const Expect fixed[] = {{StatusQuery, 3}, {PresenceQuery, 1}, {NodeInfoQuery, 2}, {CreateFile, 53},
                                   {BlockHeader, 3}, {DataChunk, 0},     {CloseFile, 1},     {PushFile, 3}};
    const auto it = std::find_if(std::begin(fixed), std::end(fixed),
                                 [&](const Expect& e) { return e.letter == data[0]; });
    if (it == std::end(fixed)) {
        error("unknown request " + std::to_string(data[0]));
        return;
    }
    if (it->length && length != it->length) {
        error("request " + std::to_string(data[0]) + " of " + std::to_string(length) + " bytes");
        return;
    }
    switch (data[0]) {
    case StatusQuery:
        onStatusQuery(data);
        break;
    case PresenceQuery: {
        Bytes r{PresenceReply};
        // One byte per slot after the letter, 18 bytes in all.
        for (const Slot& s : slots_)
            r.push_back(s.docked ? 1 : 0);
        reply(PresenceQuery, std::move(r));
        break;
    }
    case NodeInfoQuery:
        onNodeInfoQuery(data);
        break;
    case CreateFile:
        onCreateFile(data);
        break;
    case BlockHeader:
        onBlockHeader(data);
        break;
    case DataChunk:
        onDataChunk(data, length);
        break;
    case CloseFile:
        onCloseFile();
        break;
    case PushFile:
        onPushFile(data);
        break;
    }
}

void SimulatedDock::onStatusQuery(const uint8_t* data) {
    // A bad slot or sub-index is logged and gets no reply, so the host's read times out.
    const uint8_t slot = data[1], sub = data[2];
    if (slot >= SlotCount || sub >= SubIndexCount) {
        error("status query of slot " + std::to_string(slot) + "." + std::to_string(sub));
        return;
    }
    Slot& s = slots_[slot];
    // A pending busy count is used up even under BusyForever.
    bool busy = fault_ == Fault::BusyForever;
    if (s.busy[sub] > 0) {
        --s.busy[sub];
        busy = true;
    }
    reply(StatusQuery, {StatusReply, slot, sub, s.status[sub], uint8_t(busy ? 1 : 0)});
}

void SimulatedDock::onNodeInfoQuery(const uint8_t* data) {
    const uint8_t slot = data[1];
    if (slot >= SlotCount) {
        error("node information of slot " + std::to_string(slot));
        return;
    }
    const Slot& s = slots_[slot];
    // The reply is the letter, a zero, the node id and the version as little-endian 32-bit values,
    // padded with zeros to 22 bytes; an empty slot reports 0 for both.
    Bytes r{NodeInfoReply, 0};
    putU32(r, s.docked ? s.nodeId : 0);
    putU32(r, s.docked ? s.version : 0);
    r.resize(22, 0);
    reply(NodeInfoQuery, std::move(r));
}

void SimulatedDock::onCreateFile(const uint8_t* data) {
    // Creating again while a file is open is logged, and the open upload is then dropped unsaved.
    if (upload_.open)
        error("file " + upload_.file.path + " created again before it was closed");
    upload_ = Upload{};
    upload_.open = true;
    upload_.file.length = LittleEndian::load32(data + 1);
    const char* path = reinterpret_cast<const char*>(data + 5);
    // The path occupies bytes 5 to 36; if all 32 bytes are non-zero the path is kept but the
    // upload is marked bad.
    upload_.file.path.assign(path, strnlen(path, 32));
    if (upload_.file.path.size() == 32) {
        error("file path without its closing zero");
        upload_.bad = true;
    }
    std::memcpy(upload_.file.md5.data(), data + 37, 16);
}

void SimulatedDock::onBlockHeader(const uint8_t* data) {
    // A block header gets no reply of its own; the acknowledgement follows the block's last chunk.
    const uint16_t block = LittleEndian::load16(data + 1);
    if (!upload_.open) {
        error("block header without an open file");
        return;
    }
    if (upload_.inBlock)
        error("block " + std::to_string(block) + " began before block " + std::to_string(upload_.nextBlock) +
              " was complete");
    if (block != upload_.nextBlock) {
        error("block " + std::to_string(block) + " where " + std::to_string(upload_.nextBlock) + " was due");
        upload_.bad = true;
    }
    // The block starts where the received data ends: after one full block of a 5000-byte file the
    // offset is 4096.
    const uint32_t offset = uint32_t(upload_.file.data.size());
    if (offset >= upload_.file.length) {
        error("block " + std::to_string(block) + " beyond the file's length");
        upload_.bad = true;
        return;
    }
    upload_.inBlock = true;
    // For that 5000-byte file, block 0 is 4096 bytes and block 1 is 904.
    upload_.blockLength = std::min(BlockSize, upload_.file.length - offset);
    upload_.blockReceived = 0;
}

void SimulatedDock::onDataChunk(const uint8_t* data, int length) {
    // With skip 3 the first three chunks are handled and the fourth detaches the dock. That write
    // itself still succeeds, and the notify after the write ends any waiting read with NO_DEVICE.
    if (fault_ == Fault::UnplugMidUpload && chunksReceived_++ >= faultSkip_) {
        attached_ = false; // the cable is pulled: nothing more goes either way
        return;
    }
    if (!upload_.inBlock) {
        error("data chunk outside a block");
        upload_.bad = true;
        return;
    }
    // A chunk is the letter, a byte count n, two zero bytes and n data bytes.
    const uint32_t n = data[1];
    const uint32_t due = std::min(ChunkData, upload_.blockLength - upload_.blockReceived);
    // n must equal exactly what is due: a 4096-byte block arrives as 68 chunks of 60 and a last
    // chunk of 16.
    if (length < 4 || uint32_t(length) != n + 4 || data[2] != 0 || data[3] != 0 || n != due) {
        error("chunk of " + std::to_string(length) + " bytes announcing " + std::to_string(n) + " where " +
              std::to_string(due) + " were due");
        upload_.bad = true;
        return;
    }
    upload_.file.data.insert(upload_.file.data.end(), data + 4, data + 4 + n);
    upload_.blockReceived += n;
    if (upload_.blockReceived == upload_.blockLength) {
        const uint16_t block = upload_.nextBlock++;
        upload_.inBlock = false;
        // The acknowledgements are filed under the block-header letter, so a fault aimed at that
        // letter hits them.
        for (Bytes& r : blockAck_(block))
            reply(BlockHeader, std::move(r));
    }
}

void SimulatedDock::onCloseFile() {
    // A close with no open file still gets a failure result.
    if (!upload_.open) {
        error("close without an open file");
        reply(CloseFile, {CloseResult, 0xFF});
        return;
    }
    File file = std::move(upload_.file);
    // Intact needs no earlier error, no half-received block, exactly the announced length, and an
    // MD5 digest matching the one sent at creation.
    file.intact = !upload_.bad && !upload_.inBlock && file.data.size() == file.length &&
                  md5(file.data.data(), file.data.size()) == file.md5;
    if (!file.intact)
        error("file " + file.path + " arrived damaged");
    // The upload is reset so the next create starts clean, and the file is kept even when damaged.
    upload_ = Upload{};
    const bool intact = file.intact;
    files_.push_back(std::move(file));
    reply(CloseFile, {CloseResult, uint8_t(intact ? 0x00 : 0xFF)});
}

// Reads up to three dot-separated decimal numbers after the marker: "SIMULATED-NODE-VERSION=1.2.3"
// gives 0x010203.
bool SimulatedDock::versionMarker(const std::vector<uint8_t>& image, uint32_t* version) {
    static const std::string marker = VersionMarker;
    const std::string text(image.begin(), image.end());
    const size_t at = text.find(marker);
    if (at == std::string::npos)
        return false;
    uint32_t parts[3] = {0, 0, 0};
    size_t i = at + marker.size();
    for (int part = 0; part < 3; ++part) {
        if (part > 0 && (i >= text.size() || text[i++] != '.'))
            return false;
        const size_t first = i;
        // Each part takes at most three digits, so "1234" reads as 123 and then fails on the '4'
        // where a dot is due.
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - first < 3)
            parts[part] = parts[part] * 10 + uint32_t(text[i++] - '0');
        if (i == first || parts[part] > 255)
            return false;
    }
    *version = parts[0] << 16 | parts[1] << 8 | parts[2];
    return true;
}

void SimulatedDock::onPushFile(const uint8_t* data) {
    // A push gets no reply; whatever the outcome, it is logged in pushes_.
    const int slot = data[1], firmware = data[2];
    bool accepted = false;
    if (slot >= SlotCount || firmware > 3) {
        error("push of firmware " + std::to_string(firmware) + " to slot " + std::to_string(slot));
    } else if (std::any_of(slots_[size_t(slot)].busy.begin(), slots_[size_t(slot)].busy.end(),
                           [](int b) { return b > 0; })) {
        error("push to slot " + std::to_string(slot) + " while it is busy");
    } else if (!slots_[size_t(slot)].docked) {
        error("push to the empty slot " + std::to_string(slot));
    } else {
        const std::string path = FirmwareFiles[firmware];
        // The newest file under that path counts.
        auto it = std::find_if(files_.rbegin(), files_.rend(), [&](const File& f) { return f.path == path; });
        if (it == files_.rend() || !it->intact) {
            error("push of " + path + ", which the dock does not hold intact");
        } else {
            accepted = true;
            Slot& s = slots_[size_t(slot)];
            s.flashed.push_back(path);
            // Every sub-index of the slot then answers busy to busyAfterPush_ status queries, as
            // while flashing.
            s.busy.fill(busyAfterPush_);
            uint32_t version = 0;
            if (firmware == 0 && versionMarker(it->data, &version))
                s.version = version;
        }
    }
    pushes_.push_back({slot, firmware, accepted});
}

int SimulatedDock::onHostRead(std::unique_lock<std::mutex>& lock, uint8_t* data, int length, int* transferred,
                              std::chrono::steady_clock::time_point deadline) {
    // Waits until the dock is detached or a reply is queued, giving up at the deadline.
    changed_.wait_until(lock, deadline, [this] { return !attached_ || !replies_.empty(); });
    if (!attached_)
        return LIBUSB_ERROR_NO_DEVICE;
    if (replies_.empty())
        return LIBUSB_ERROR_TIMEOUT;
    const Bytes r = std::move(replies_.front());
    replies_.pop_front();
    // A reply longer than the buffer is cut to fit, yet it is still removed from the queue.
    const int n = std::min<int>(length, int(r.size()));
    if (n > 0)
        std::memcpy(data, r.data(), size_t(n));
    *transferred = n;
    // The cut case reports LIBUSB_ERROR_OVERFLOW while the bytes that fit are still delivered.
    return int(r.size()) > length ? LIBUSB_ERROR_OVERFLOW : LIBUSB_SUCCESS;
}
