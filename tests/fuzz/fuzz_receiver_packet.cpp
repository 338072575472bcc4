// Feeds arbitrary receiver replies to the packet decoder. The input is copied into a buffer of
// exactly its size so AddressSanitizer catches any read past the received bytes.
#include "ReceiverDataPacket.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> exact(data, data + size);
    SensorFrame frame;
    const ReceiverDataPacket::Status status =
        ReceiverDataPacket::decode(exact.empty() ? nullptr : exact.data(), exact.size(), frame);

    // Invariants of every result.
    static const SensorFrame zero{};
    if (status != ReceiverDataPacket::Status::Ok) {
        if (std::memcmp(&frame, &zero, sizeof frame) != 0)
            std::abort(); // a rejected packet must leave nothing behind
        return 0;
    }
    const uint16_t flags = uint16_t(exact[7] | (exact[8] << 8));
    if (exact[0] != ReceiverDataPacket::DataType || frame.flags != flags ||
        size < ReceiverDataPacket::packetLength(flags) || frame.sequence != 0 || frame.receiveTimeMs != 0 ||
        frame.packetCounter > 0xFFFF || frame.contact > 1 || frame.magneticNormal > 1 ||
        frame.calibrating > 1)
        std::abort();
    return 0;
}
