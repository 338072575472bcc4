/*
 * Builds node commands and wraps each one in the zero-filled frame that is sent to a receiver.
 */
#include "NodeCommand.h"

#include "LittleEndian.h"

#include <cstring>

NodeCommand NodeCommand::make(Code code, uint32_t targetAddress, const _cali_TypeDef* params) {
    NodeCommand c;
    // With a parameter block, that block overwrites the front of the 0x01 filler. Without one, all
    // 64 payload bytes stay 0x01.
    c.length = params ? 16 : 64;
    c.command = code;
    LittleEndian::store32(c.target, targetAddress);
    std::memset(c.payload, 0x01, sizeof c.payload);
    if (params) // copied unread: the block's meaning belongs to the node
        std::memcpy(c.payload, params, sizeof(_cali_TypeDef));
    return c;
}

uint32_t NodeCommand::targetAddress() const {
    return LittleEndian::load32(target);
}

NodeTran_ST2RT NodeTran_ST2RT::wrap(const NodeCommand& command) {
    NodeTran_ST2RT t;
    std::memset(&t, 0, sizeof t);
    t.start = 0x73;
    t.tag = 0x46;
    t.command = command;
    return t;
}

// Payloads are not compared, so two calibrations of one target with different parameter blocks
// count as the same command.
bool NodeTran_ST2RT::sameCommandAs(const NodeTran_ST2RT& other) const {
    return command.command == other.command.command &&
           command.targetAddress() == other.command.targetAddress();
}
