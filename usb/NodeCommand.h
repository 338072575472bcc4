#pragma once
// Node commands and the frame that carries one to a receiver at the start of its poll.
// Byte arrays only, so the layout is exact on every compiler; multi-byte values are little-endian.

#include "tvusbRecords.h"

#include <cstdint>

struct NodeCommand {
    uint8_t length;      // payload length: 64, or 16 with a calibration parameter block
    uint8_t command;     // NodeCommand::Code
    uint8_t target[4];   // node address; package << 8 plus 62 for all nodes of a package
    uint8_t payload[64]; // 0x01 bytes, or the parameter block followed by 0x01 bytes

    enum Code : uint8_t { Calibrate = 1, ShutDown = 3, ClearCalibrationData = 4 };

    static NodeCommand make(Code code, uint32_t targetAddress, const _cali_TypeDef* params = nullptr);
    uint32_t targetAddress() const;
};
static_assert(sizeof(NodeCommand) == 70, "NodeCommand is 70 bytes on the wire");

struct NodeTran_ST2RT {
    uint8_t start;       // 's'
    uint8_t reserved[4]; // 0
    uint8_t tag;         // 'F'
    NodeCommand command;
    uint8_t tail[58]; // 0

    static NodeTran_ST2RT wrap(const NodeCommand& command);
    // Same command to the same target: a later one may replace its pending twin.
    bool sameCommandAs(const NodeTran_ST2RT& other) const;
};
static_assert(sizeof(NodeTran_ST2RT) == 134, "NodeTran_ST2RT is 134 bytes on the wire");
