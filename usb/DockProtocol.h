#pragma once
// Messages of the charging dock: the queries and their replies, and the firmware upload. Builders
// produce the exact bytes the dock expects; readers accept a query's reply only when it is complete
// (its exact length) and answers the request it was read for (its letter, and the slot or
// sub-index it echoes). A block is acknowledged by any three bytes: docks differ in what they put
// there. Everything here is plain data: no USB, no Qt.

#include "tvusb_global.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace DockProtocol {

constexpr int SlotCount = 17;    // node slots 0..16
constexpr int SubIndexCount = 4; // sub-units 0..3 of each slot

// Request and reply letters.
constexpr uint8_t StatusQuery = 0x36;   // '6'
constexpr uint8_t StatusReply = 0x37;   // '7'
constexpr uint8_t PresenceQuery = 0x20; // ' '
constexpr uint8_t PresenceReply = 0x21; // '!'
constexpr uint8_t NodeInfoQuery = 0x22; // '"'
constexpr uint8_t NodeInfoReply = 0x23; // '#'
constexpr uint8_t CreateFile = 0x30;    // '0'
constexpr uint8_t DataChunk = 0x31;     // '1'
constexpr uint8_t CloseFile = 0x32;     // '2'
constexpr uint8_t BlockHeader = 0x33;   // '3'
constexpr uint8_t PushFile = 0x35;      // '5'
constexpr uint8_t CloseResult = 0x38;   // '8'
constexpr uint8_t CloseFailure = 0xFF;  // close result byte of a failed file

// Lengths of the fixed messages.
constexpr int StatusQuerySize = 3;
constexpr int StatusReplySize = 5;
constexpr int PresenceQuerySize = 1;
constexpr int PresenceReplySize = 1 + SlotCount;
constexpr int NodeInfoQuerySize = 2;
constexpr int NodeInfoReplySize = 22;
constexpr int CreateFileSize = 53;
constexpr int PathSize = 32;
constexpr int Md5Size = 16;
constexpr int BlockHeaderSize = 3;
constexpr int ChunkHeaderSize = 4;
constexpr int ChunkData = 60; // data bytes of a full chunk
constexpr int BlockAckSize = 3;
constexpr int CloseFileSize = 1;
constexpr int CloseResultSize = 2;
constexpr int PushFileSize = 3;
constexpr int BlockSize = 4096;
// Every reply is read into one buffer of a full-speed bulk packet, so a longer reply shows as one.
constexpr int ReplyBufferSize = 64;

// Transfer time-outs in milliseconds.
constexpr unsigned QueryWriteTimeoutMs = 100;    // status and presence queries, block header, chunks, close
constexpr unsigned NodeInfoWriteTimeoutMs = 500; // node-information query
constexpr unsigned ReplyTimeoutMs = 1000;        // every reply read
constexpr unsigned CreateFileTimeoutMs = 4000;
constexpr unsigned PushFileTimeoutMs = 1000;
constexpr int BlockAckReads = 5;

// Accepted firmware image length.
constexpr uint32_t MinImageSize = 40;
constexpr uint32_t MaxImageSize = 0x80000;

struct Status {
    uint8_t slot = 0;
    uint8_t subIndex = 0;
    uint8_t status = 0;
    bool busy = false;
};

struct NodeInfo {
    uint32_t nodeId = 0;
    uint32_t version = 0;
};

TVUSB_EXPORT std::array<uint8_t, StatusQuerySize> statusQuery(uint8_t slot, uint8_t subIndex);
TVUSB_EXPORT std::array<uint8_t, PresenceQuerySize> presenceQuery();
TVUSB_EXPORT std::array<uint8_t, NodeInfoQuerySize> nodeInfoQuery(uint8_t slot);
// Fails (empty result) when "/sys/" + name does not fit the 32-byte path with a closing zero.
TVUSB_EXPORT std::vector<uint8_t> createFile(uint32_t length, const char* name, const uint8_t* md5);
TVUSB_EXPORT std::array<uint8_t, BlockHeaderSize> blockHeader(uint16_t block);
// One chunk of `n` (1..60) data bytes.
TVUSB_EXPORT std::vector<uint8_t> dataChunk(const uint8_t* data, int n);
TVUSB_EXPORT std::array<uint8_t, CloseFileSize> closeFile();
TVUSB_EXPORT std::array<uint8_t, PushFileSize> pushFile(uint8_t dockSlot, uint8_t firmwareSlot);

// Reply readers: `reply` holds the `received` bytes of one read. Each query's reader returns false
// unless the reply has exactly its length, starts with its letter and echoes what was asked.
TVUSB_EXPORT bool readStatus(const uint8_t* reply, int received, uint8_t slot, uint8_t subIndex, Status& out);
TVUSB_EXPORT bool readPresence(const uint8_t* reply, int received, std::array<uint8_t, SlotCount>& docked);
TVUSB_EXPORT bool readNodeInfo(const uint8_t* reply, int received, NodeInfo& out);
// Any read of exactly three bytes, whatever they hold.
TVUSB_EXPORT bool isBlockAck(const uint8_t* reply, int received);
// '8' and a result byte other than 0xFF.
TVUSB_EXPORT bool isCloseSuccess(const uint8_t* reply, int received);

} // namespace DockProtocol
