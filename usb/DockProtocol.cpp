/*
 * Turns dock requests into their exact bytes and checks the dock's replies, with no I/O of its
 * own. The two variable-length builders return an empty vector when their input is rejected, so a
 * caller can test for that before sending. Each reader returns false before writing its output
 * when any check fails.
 */
#include "DockProtocol.h"

#include "LittleEndian.h"

#include <cstring>

namespace DockProtocol {

std::array<uint8_t, StatusQuerySize> statusQuery(uint8_t slot, uint8_t subIndex) {
    return {StatusQuery, slot, subIndex};
}

std::array<uint8_t, PresenceQuerySize> presenceQuery() {
    return {PresenceQuery};
}

std::array<uint8_t, NodeInfoQuerySize> nodeInfoQuery(uint8_t slot) {
    return {NodeInfoQuery, slot};
}

// Layout is letter, 32-bit length, 32-byte path, 16-byte digest: 1 + 4 + 32 + 16 = 53 bytes. With
// the 5-character prefix a name may have up to 26 characters, since 5 + 26 = 31 leaves the closing
// zero; 27 is rejected, and so is a null or empty name.
std::vector<uint8_t> createFile(uint32_t length, const char* name, const uint8_t* md5) {
    static const char prefix[] = "/sys/";
    const size_t prefixLength = sizeof prefix - 1;
    const size_t nameLength = name ? std::strlen(name) : 0;
    if (nameLength == 0 || prefixLength + nameLength >= size_t(PathSize))
        return {};
    std::vector<uint8_t> m(CreateFileSize, 0);
    LittleEndian::Writer out(m.data(), m.size());
    out.write8(CreateFile);
    out.write32(length);
    uint8_t* path = out.take(PathSize); // zero-padded
    std::memcpy(path, prefix, prefixLength);
    std::memcpy(path + prefixLength, name, nameLength);
    out.writeBytes(md5, Md5Size);
    return m;
}

std::array<uint8_t, BlockHeaderSize> blockHeader(uint16_t block) {
    std::array<uint8_t, BlockHeaderSize> m{BlockHeader};
    LittleEndian::store16(&m[1], block);
    return m;
}

// The layout is letter, data count, two zero bytes, then the data. A full chunk of 60 is 64 bytes,
// the size of one full-speed bulk packet.
std::vector<uint8_t> dataChunk(const uint8_t* data, int n) {
    if (n < 1 || n > ChunkData)
        return {};
    std::vector<uint8_t> m(size_t(ChunkHeaderSize + n), 0);
    m[0] = DataChunk;
    m[1] = uint8_t(n);
    std::memcpy(&m[ChunkHeaderSize], data, size_t(n));
    return m;
}

std::array<uint8_t, CloseFileSize> closeFile() {
    return {CloseFile};
}

std::array<uint8_t, PushFileSize> pushFile(uint8_t dockSlot, uint8_t firmwareSlot) {
    return {PushFile, dockSlot, firmwareSlot};
}

// The echoed slot and sub-index are copied only after they matched the request. Any nonzero byte 4
// counts as busy.
bool readStatus(const uint8_t* reply, int received, uint8_t slot, uint8_t subIndex, Status& out) {
    if (!reply || received != StatusReplySize || reply[0] != StatusReply || reply[1] != slot ||
        reply[2] != subIndex)
        return false;
    out.slot = reply[1];
    out.subIndex = reply[2];
    out.status = reply[3];
    out.busy = reply[4] != 0;
    return true;
}

bool readPresence(const uint8_t* reply, int received, std::array<uint8_t, SlotCount>& docked) {
    if (!reply || received != PresenceReplySize || reply[0] != PresenceReply)
        return false;
    std::memcpy(docked.data(), reply + 1, SlotCount);
    return true;
}

// The node id is read from bytes 2..5 and the version from 6..9. The other bytes of the 22 are
// never read.
bool readNodeInfo(const uint8_t* reply, int received, NodeInfo& out) {
    if (!reply || received != NodeInfoReplySize || reply[0] != NodeInfoReply)
        return false;
    LittleEndian::Reader in(reply, size_t(received));
    in.skip(2); // the letter and the slot
    in.read32(out.nodeId);
    in.read32(out.version);
    return true;
}

bool isBlockAck(const uint8_t* reply, int received) {
    return reply && received == BlockAckSize;
}

bool isCloseSuccess(const uint8_t* reply, int received) {
    return reply && received == CloseResultSize && reply[0] == CloseResult && reply[1] != CloseFailure;
}

} // namespace DockProtocol
