// Feeds arbitrary dock replies to every reply reader. The input is copied into a buffer of exactly
// its size so AddressSanitizer catches any read past the received bytes. The first input byte picks
// the slot and sub-index the reply is read for.
#include "DockProtocol.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    std::vector<uint8_t> exact(data + 1, data + size);
    const uint8_t* reply = exact.empty() ? nullptr : exact.data();
    const int received = int(exact.size());

    using namespace DockProtocol;
    Status status;
    if (readStatus(reply, received, pick % SlotCount, pick % SubIndexCount, status) &&
        (received != StatusReplySize || status.slot != pick % SlotCount ||
         status.subIndex != pick % SubIndexCount))
        std::abort();
    std::array<uint8_t, SlotCount> docked{};
    if (readPresence(reply, received, docked) && received != PresenceReplySize)
        std::abort();
    NodeInfo info;
    if (readNodeInfo(reply, received, info) && received != NodeInfoReplySize)
        std::abort();
    if (isBlockAck(reply, received) != (received == BlockAckSize))
        std::abort();
    if (isCloseSuccess(reply, received) && (received != CloseResultSize || exact[1] == CloseFailure))
        std::abort();
    return 0;
}
