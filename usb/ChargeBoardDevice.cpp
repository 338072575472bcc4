/*
 * Drives the charging dock over libusb bulk endpoints 0x01 (out) and 0x81 (in), building and
 * parsing each message with DockProtocol functions. Every transfer first claims interface 0, and
 * every reply lands in the single buffer reply_. The slot, status and firmware arrays are the
 * state that the queries fill and the update reads. checkReady must run before queryNodeInfo or
 * updateNodes, because those act only on slots that its presence reply marked docked. An update
 * stages both images, waits for the dock to go idle, uploads each one as a created file, data
 * blocks and a close, then pushes them node by node, taking its time from clock_.
 */
#include "ChargeBoardDevice.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using namespace DockProtocol;

// The dock's messages print a full-width exclamation mark, stored in GBK.
constexpr const char* ReadError = "Read ERROR\xA3\xA1%d\r\n";
constexpr const char* SendError = "ERROR\xA3\xA1%d\r\n";

const char* const FirmwareNames[ChargeBoardDevice::FirmwareSlotCount] = {"mcuimg1.bin", "servicepack.ucf",
                                                                         "slave.bin", "nodedesc.bin"};

// Prints 16 bytes per row: the offset, the hex columns, then the printable ASCII with dots for the
// rest. A short last row pads each missing hex column with three spaces so the text column lines
// up. For 20 bytes, the second row is at offset 00000010 and shows 4 hex bytes and 12 blank
// columns.
void hexDump(const uint8_t* data, size_t length) {
    for (size_t row = 0; row < length; row += 16) {
        std::printf("\n  %08zx  ", row);
        for (size_t col = 0; col < 16; ++col) {
            if (row + col < length)
                std::printf("%02x ", data[row + col]);
            else
                std::printf("   ");
        }
        std::printf(" ");
        for (size_t col = 0; col < 16 && row + col < length; ++col) {
            const uint8_t c = data[row + col];
            std::putchar(c >= 0x20 && c <= 0x7E ? c : '.');
        }
    }
    std::printf("\n");
}

// Gives the value of one hexadecimal digit in either case, or -1 for anything else, which stage
// treats as a malformed md5.
int hexValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

ChargeBoardDevice::ChargeBoardDevice() {
    // name is zero-initialised and strncpy copies at most one byte less than its size, so each
    // name stays terminated.
    for (int i = 0; i < FirmwareSlotCount; ++i)
        std::strncpy(firmware_[size_t(i)].name, FirmwareNames[i], sizeof firmware_[size_t(i)].name - 1);
    // The default clock is the steady clock, so deadlines do not move when the wall clock is set.
    clock_.nowMs = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    };
    clock_.sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void ChargeBoardDevice::setClock(Clock clock) {
    clock_ = std::move(clock);
}

void ChargeBoardDevice::setHandle(libusb_device_handle* handle) {
    handle_ = handle;
    clearSlots();
}

void ChargeBoardDevice::clearSlots() {
    // Resets docked, identifier, version and infoValid of every slot and every status byte; staged
    // firmware is kept.
    slots_.fill(DockSlot{});
    for (auto& s : status_)
        s.fill(0);
}

bool ChargeBoardDevice::claim() {
    // Called before every transfer. With no handle the error is LIBUSB_ERROR_NO_DEVICE, so a
    // missing dock prints the same message and the transfer moves no byte.
    const int err = handle_ ? libusb_claim_interface(handle_, 0) : int(LIBUSB_ERROR_NO_DEVICE);
    if (err == LIBUSB_SUCCESS)
        return true;
    // libusb reports through its return code; errno says nothing about this call.
    std::fprintf(stderr, "Cannot Claim Interface\n%s\n", libusb_strerror(err));
    return false;
}

int ChargeBoardDevice::send(const uint8_t* data, int length, unsigned timeoutMs) {
    if (!claim())
        return 0;
    int written = 0;
    // Judged by the bytes written: a message counts only when all of it went out.
    libusb_bulk_transfer(handle_, 0x01, const_cast<uint8_t*>(data), length, &written, timeoutMs);
    return written;
}

int ChargeBoardDevice::receive(unsigned timeoutMs) {
    // The buffer is zeroed first, so bytes past this reply never hold an earlier one's, and a
    // failed claim leaves it all zero.
    reply_.fill(0);
    if (!claim())
        return 0;
    int received = 0;
    const int result =
        libusb_bulk_transfer(handle_, 0x81, reply_.data(), int(reply_.size()), &received, timeoutMs);
    // A failed transfer that still moved bytes returns -1, which callers tell apart from silence
    // (0). queryNodeInfo and refreshStatus keep asking after -1 but stop after 0.
    if (result != LIBUSB_SUCCESS && received > 0)
        return -1;
    return result == LIBUSB_SUCCESS ? received : 0;
}

void ChargeBoardDevice::printReadError(int received) {
    std::printf(ReadError, std::max(received, 0));
}

ChargeBoardDevice::Idle ChargeBoardDevice::waitIdle(int64_t deadlineMs) {
    // Scans slot by slot and sub-index by sub-index, one query and one reply per pair. Status
    // bytes are stored as they arrive, so a scan cut short by a busy pair or a failure leaves the
    // later pairs with their previous values.
    for (int slot = 0; slot < SlotCount; ++slot) {
        for (int sub = 0; sub < SubIndexCount; ++sub) {
            // A negative deadline, which is the default, never expires. The check comes before
            // each pair, so an expired deadline sends nothing more.
            if (deadlineMs >= 0 && clock_.nowMs() >= deadlineMs)
                return Idle::Busy;
            if (!sendAll(statusQuery(uint8_t(slot), uint8_t(sub)), QueryWriteTimeoutMs))
                return Idle::Failed;
            const int received = receive(ReplyTimeoutMs);
            Status status;
            if (!readStatus(reply_.data(), received, uint8_t(slot), uint8_t(sub), status)) {
                printReadError(received);
                return Idle::Failed;
            }
            status_[slot][sub] = status.status;
            if (status.busy)
                return Idle::Busy;
        }
    }
    return Idle::AllIdle;
}

bool ChargeBoardDevice::waitUntilIdle() {
    // One deadline covers every scan. A scan stopped by that deadline reports Busy, and the check
    // below then ends the wait.
    const int64_t deadline = clock_.nowMs() + IdleWaitLimitMs;
    for (;;) {
        switch (waitIdle(deadline)) {
        case Idle::AllIdle:
            return true;
        case Idle::Failed:
            std::printf("[ERROR]The dock did not answer its status query\r\n");
            return false;
        case Idle::Busy:
            break;
        }
        if (clock_.nowMs() >= deadline) {
            std::printf("[ERROR]The dock stayed busy for %d s\r\n", int(IdleWaitLimitMs / 1000));
            return false;
        }
        // Pauses only after a busy scan; an idle or failed scan returns at once.
        clock_.sleepMs(IdleWaitPauseMs);
    }
}

bool ChargeBoardDevice::checkReady() {
    // Cleared up front, so any check that fails reports not empty.
    foundEmpty_ = false;
    if (!handle_)
        return false;
    const Idle idle = waitIdle();
    // Docked flags are cleared before any early return, so after a failed check no slot counts as
    // docked and both queryNodeInfo and updateNodes skip every slot.
    for (DockSlot& s : slots_)
        s.docked = 0;
    if (idle != Idle::AllIdle)
        return false;
    if (!sendAll(presenceQuery(), QueryWriteTimeoutMs))
        return false;
    const int received = receive(ReplyTimeoutMs);
    std::array<uint8_t, SlotCount> docked{};
    if (!readPresence(reply_.data(), received, docked)) {
        printReadError(received);
        return false;
    }
    bool any = false;
    for (int i = 0; i < SlotCount; ++i) {
        slots_[size_t(i)].docked = docked[size_t(i)];
        // Only the value 1 marks a docked node, although each slot keeps whatever byte the reply
        // gave. Example: all zero bytes leave any false, so the check returns false and foundEmpty
        // becomes true; a single 1 makes it return true.
        any = any || docked[size_t(i)] == 1;
    }
    std::printf("\r\n");
    foundEmpty_ = !any;
    return any;
}

int ChargeBoardDevice::queryNodeInfo(NodeLinkInfo* records) {
    int count = 0;
    // Once this is false no more queries go out, but the remaining docked slots are still counted
    // and reported with identifier and version 0.
    bool answering = handle_ != nullptr;
    for (int i = 0; i < SlotCount; ++i) {
        DockSlot& s = slots_[size_t(i)];
        // Slots without a node are reported as all zero. records must hold SlotCount entries,
        // because every index is written.
        NodeLinkInfo record{0, 0, 0};
        if (s.docked == 1) {
            bool valid = false;
            if (answering) {
                const auto query = nodeInfoQuery(uint8_t(i));
                const int written = send(query.data(), int(query.size()), NodeInfoWriteTimeoutMs);
                // Only a query that was written whole is followed by a read.
                if (written == int(query.size())) {
                    std::printf("Send CheckInformation Success!\r\n");
                    const int received = receive(ReplyTimeoutMs);
                    NodeInfo info;
                    if (readNodeInfo(reply_.data(), received, info)) {
                        s.nodeId = info.nodeId;
                        s.version = info.version;
                        valid = true;
                    } else {
                        printReadError(received);
                        // A reply that never came may still arrive and be read as the next
                        // slot's: ask nothing more of a dock that went quiet.
                        answering = received != 0;
                    }
                } else {
                    std::printf(SendError, written);
                    answering = false;
                }
            }
            if (!valid) {
                s.nodeId = 0;
                s.version = 0;
            }
            s.infoValid = valid;
            // The first field is 1 for any docked slot, whether or not its query was answered;
            // infoValid keeps that difference.
            record = {1, s.nodeId, s.version};
            ++count;
        }
        // With a null records pointer, only slots_ and the count are updated.
        if (records)
            records[i] = record;
    }
    return count;
}

void ChargeBoardDevice::refreshStatus() {
    if (!handle_)
        return;
    for (int slot = 0; slot < SlotCount; ++slot) {
        for (int sub = 0; sub < SubIndexCount; ++sub) {
            // A query that is not sent whole ends the refresh.
            if (!sendAll(statusQuery(uint8_t(slot), uint8_t(sub)), QueryWriteTimeoutMs))
                return;
            const int received = receive(ReplyTimeoutMs);
            Status status;
            if (readStatus(reply_.data(), received, uint8_t(slot), uint8_t(sub), status)) {
                status_[slot][sub] = status.status;
                continue;
            }
            // A short or malformed reply, or -1, keeps the pair's old status and the scan goes on;
            // only 0 bytes stop it.
            printReadError(received);
            if (received == 0)
                return; // the dock went quiet
        }
    }
}

bool ChargeBoardDevice::stage(int firmwareSlot, const FirmwareInfo& image) {
    if (firmwareSlot < 0 || firmwareSlot >= FirmwareSlotCount)
        return false;
    const char* name = firmware_[size_t(firmwareSlot)].name;
    bool isNumber = false;
    // The size must be the decimal text of the length. A failed parse refuses the image before any
    // data is read.
    const uint length = image.size.toUInt(&isNumber, 10);
    if (!isNumber) {
        std::printf("[ERROR]%s: size \"%s\" is not a number\r\n", name,
                    image.size.left(20).toLatin1().constData());
        return false;
    }
    // Both the declared size and the data's own length must lie in range before anything is
    // allocated.
    if (length < MinImageSize || length > MaxImageSize || image.data.size() > int(MaxImageSize)) {
        std::printf("[ERROR]File too large or too small!\r\n");
        return false;
    }
    if (uint(image.data.size()) != length) {
        std::printf("[ERROR]%s: size %u does not match its %d data bytes\r\n", name, length,
                    int(image.data.size()));
        return false;
    }
    std::array<uint8_t, Md5Size> md5{};
    if (image.md5.size() != 2 * Md5Size) {
        std::printf("[ERROR]%s: md5 is not 32 hexadecimal digits\r\n", name);
        return false;
    }
    // Two digits make one byte, high digit first: "a3" gives hi 10 and lo 3, so the byte is 163.
    for (int i = 0; i < Md5Size; ++i) {
        const int hi = hexValue(image.md5[2 * i]);
        const int lo = hexValue(image.md5[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            std::printf("[ERROR]%s: md5 is not 32 hexadecimal digits\r\n", name);
            return false;
        }
        md5[size_t(i)] = uint8_t(hi * 16 + lo);
    }
    std::vector<uint8_t> data(length);
    // Each character of the data carries one byte as its code point. Anything above 0xFF cannot be
    // a byte, so it refuses the image.
    for (uint i = 0; i < length; ++i) {
        const ushort c = image.data[int(i)].unicode();
        if (c > 0xFF) {
            std::printf("[ERROR]%s: data byte %u is not a Latin-1 character\r\n", name, i);
            return false;
        }
        data[i] = uint8_t(c);
    }
    // fromRawData wraps the decoded bytes without copying them; data outlives the call, and the
    // digest is taken over those bytes, not the characters.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), int(data.size())),
        QCryptographicHash::Md5);
    if (digest.size() != Md5Size || std::memcmp(digest.constData(), md5.data(), Md5Size) != 0) {
        std::printf("[ERROR]%s: data does not match its md5\r\n", name);
        return false;
    }
    // The slot is written only after every check has passed.
    FirmwareSlot& f = firmware_[size_t(firmwareSlot)];
    f.length = length;
    f.md5 = md5;
    f.data = std::move(data);
    return true;
}

bool ChargeBoardDevice::awaitBlockAck(uint16_t block) {
    // Whatever three bytes the dock sends are its acknowledgement; anything else, or nothing yet,
    // costs one of the reads.
    for (int attempt = 0; attempt < BlockAckReads; ++attempt) {
        const int received = receive(ReplyTimeoutMs);
        if (isBlockAck(reply_.data(), received))
            return true;
        if (received > 0) {
            std::printf("Block %u: the dock answered", unsigned(block));
            hexDump(reply_.data(), size_t(received));
        }
    }
    std::printf("[ERROR]Block %u was not acknowledged\r\n", unsigned(block));
    return false;
}

bool ChargeBoardDevice::upload(int firmwareSlot) {
    if (firmwareSlot < 0 || firmwareSlot >= FirmwareSlotCount)
        return false;
    const FirmwareSlot& f = firmware_[size_t(firmwareSlot)];
    // Checked again because upload can be called on a slot that was never staged, whose length is
    // 0.
    if (f.length < MinImageSize || f.length > MaxImageSize || f.data.size() != f.length) {
        std::printf("[ERROR]File too large or too small!\r\n");
        return false;
    }
    // The file is announced by its length, name and md5 before any data is sent, and the message
    // is dumped to stdout.
    const std::vector<uint8_t> create = createFile(f.length, f.name, f.md5.data());
    hexDump(create.data(), create.size());
    if (!sendAll(create, CreateFileTimeoutMs))
        return false;

    uint32_t offset = 0;
    // Each block is a header, then its bytes in ChunkData pieces, then a wait for the
    // acknowledgement. A length of two and a half blocks gives blocks 0 and 1 of BlockSize bytes
    // and block 2 of the remaining half. offset advances only after an acknowledgement.
    for (uint16_t block = 0; offset < f.length; ++block) {
        const int blockLength = int(std::min<uint32_t>(BlockSize, f.length - offset));
        bool sent = sendAll(blockHeader(block), QueryWriteTimeoutMs);
        // The inner loop stops at the first chunk that is not sent whole.
        for (int done = 0; sent && done < blockLength; done += ChunkData) {
            const int n = std::min(ChunkData, blockLength - done);
            sent = sendAll(dataChunk(&f.data[offset + uint32_t(done)], n), QueryWriteTimeoutMs);
        }
        // A block that did not go out whole is not waited for.
        if (!sent || !awaitBlockAck(block))
            return false;
        offset += uint32_t(blockLength);
    }

    if (!sendAll(closeFile(), QueryWriteTimeoutMs))
        return false;
    // One reply after the close decides whether the whole upload counts.
    const int received = receive(ReplyTimeoutMs);
    if (!isCloseSuccess(reply_.data(), received)) {
        std::printf("[ERROR]The dock did not keep %s\r\n", f.name);
        return false;
    }
    return true;
}

bool ChargeBoardDevice::updateNodes(const FirmwareInfo* images) {
    // images must hold at least two entries: [0] goes to MainImageSlot and [1] to SecondImageSlot.
    if (!images || !stage(MainImageSlot, images[0]) || !stage(SecondImageSlot, images[1]))
        return false;
    if (!handle_)
        return false;
    if (!waitUntilIdle())
        return false;
    // Both uploads come before any push, so a failed second upload pushes nothing.
    if (!upload(MainImageSlot) || !upload(SecondImageSlot))
        return false;
    bool result = true;
    for (int dockSlot = 0; dockSlot < SlotCount; ++dockSlot) {
        if (slots_[size_t(dockSlot)].docked != 1)
            continue;
        // Runs over firmware slots 0, 1 and 2 and waits for idle on each one, so every docked node
        // costs three waits even though slot 1 pushes nothing.
        for (int firmwareSlot = 0; firmwareSlot <= SecondImageSlot; ++firmwareSlot) {
            // The dock is flashing the node after each push: wait for it before the next.
            if (!waitUntilIdle())
                return false;
            if (firmwareSlot != MainImageSlot && firmwareSlot != SecondImageSlot)
                continue;
            // A push that is not sent whole skips this node's remaining push. The update goes on
            // to the next node, but the result is false.
            if (!sendAll(pushFile(uint8_t(dockSlot), uint8_t(firmwareSlot)), PushFileTimeoutMs)) {
                std::printf("[ERROR]Push of %s to slot %d was not sent\r\n",
                            firmware_[size_t(firmwareSlot)].name, dockSlot);
                result = false;
                break;
            }
        }
    }
    return result;
}
