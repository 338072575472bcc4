#pragma once
// Identities, endpoints and fixed bytes of the receivers and the charging dock.

#include <cstddef>
#include <cstdint>

namespace ReceiverProtocol {

constexpr uint16_t VendorId = 0x1483;
constexpr uint16_t ReceiverProductId = 0x5751;
constexpr uint16_t DockProductId = 0x5752;
constexpr int Interface = 0;
constexpr uint8_t EndpointOut = 0x01;
constexpr uint8_t EndpointIn = 0x81;

constexpr size_t PollSize = 512;
constexpr size_t ReplySize = 5120;
constexpr unsigned TimeoutMs = 1000;
constexpr uint8_t PollByte = 0x70; // 'p'

// 't', 1: the receiver took the pending node command.
inline bool isAck(const uint8_t* reply, int received) {
    return received >= 2 && reply[0] == 0x74 && reply[1] == 1;
}

} // namespace ReceiverProtocol
