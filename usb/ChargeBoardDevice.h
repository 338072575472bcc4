#pragma once
// The charging dock as the library sees it: the state of its 17 slots, the four firmware slots,
// and the dock protocol spoken over the dock's handle. Runs in the manager's (main) thread only;
// every operation blocks for the length of its transfers.
//
// Bounds (worst cases from the transfer time-outs; a query pair is a 100 ms write and a 1000 ms
// read, 1.1 s):
// - A transfer that moves no byte means the dock is not answering: the operation sends nothing
//   more, so a silent or vanished dock costs a query operation at most one pair (node information:
//   500 ms + 1000 ms).
// - checkReady: at most 68 status pairs and one presence pair.
// - queryNodeInfo: at most 17 node-information pairs (1.5 s each).
// - refreshStatus: at most 68 status pairs.
// - waitUntilIdle: gives up once IdleWaitLimitMs have passed, so it returns within
//   IdleWaitLimitMs + 1.1 s; an update makes at most one such wait before the upload and three per
//   docked node, and stops at the first that fails.

#include "DockProtocol.h"
#include "tvusbRecords.h"
#include "tvusb_global.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct libusb_device_handle;

class TVUSB_EXPORT ChargeBoardDevice {
public:
    static constexpr int SlotCount = DockProtocol::SlotCount;
    static constexpr int SubIndexCount = DockProtocol::SubIndexCount;
    static constexpr int FirmwareSlotCount = 4;
    static constexpr int MainImageSlot = 0;   // "mcuimg1.bin"
    static constexpr int SecondImageSlot = 2; // "slave.bin"
    static constexpr int64_t IdleWaitLimitMs = 120000;
    static constexpr int IdleWaitPauseMs = 100;

    struct DockSlot {
        uint8_t docked = 0;  // 1 = a node sits here, as the last presence reply said
        uint32_t nodeId = 0; // from the last node-information reply; 0 when that query failed
        uint32_t version = 0;
        bool infoValid = false; // nodeId and version come from a reply to the last query
    };

    struct FirmwareSlot {
        char name[100] = {};
        std::vector<uint8_t> data; // `length` bytes once staged
        uint32_t length = 0;
        std::array<uint8_t, DockProtocol::Md5Size> md5{};
    };

    enum class Idle { Busy = 0, AllIdle = 1, Failed = 2 };

    // Where the waits read the time and how they pause. Tests give a clock of their own.
    struct Clock {
        std::function<int64_t()> nowMs;
        std::function<void(int)> sleepMs;
    };

    ChargeBoardDevice();

    // The handle belongs to the USB manager; this object only uses it. A new handle (or none)
    // starts from empty slot state: another dock may hold other nodes.
    void setHandle(libusb_device_handle* handle);
    libusb_device_handle* handle() const { return handle_; }

    // One status scan of every slot and sub-index: AllIdle, Busy at the first busy pair (or when
    // `deadlineMs` has passed before a pair), Failed when a query is not sent or its reply is not
    // valid.
    Idle waitIdle(int64_t deadlineMs = -1);
    // Repeats the scan while the dock is busy, pausing between scans, for at most IdleWaitLimitMs.
    // True only when a scan found every slot idle.
    bool waitUntilIdle();

    // deviceReady: every pair idle, a valid presence reply, and at least one node docked.
    bool checkReady();
    // The last checkReady found every pair idle and a valid presence reply with no node docked.
    bool foundEmpty() const { return foundEmpty_; }
    // Fills 17 records, returns the number of docked nodes. A docked slot whose query failed is
    // reported as linked with identifier and version 0, never with the values of an older reply.
    int queryNodeInfo(NodeLinkInfo* records);
    // Status query of all 68 pairs; stops when the dock stops answering.
    void refreshStatus();

    // Checks one image and stages it into a firmware slot. Refused, with a printed reason, when
    // its size is not a decimal number, differs from its data's length or lies outside
    // 40..524288 bytes, when its data holds a character above 0xFF, or when its md5 is not 32
    // hexadecimal digits or not the digest of its data. A refused image leaves the slot as it was.
    bool stage(int firmwareSlot, const FirmwareInfo& image);
    // Uploads one staged firmware slot to the dock as "/sys/<name>".
    bool upload(int firmwareSlot);
    // The whole update: stage both images, upload both, push both to every docked node.
    bool updateNodes(const FirmwareInfo* images);

    const DockSlot& slot(int index) const { return slots_[size_t(index)]; }
    uint8_t slotStatus(int slot, int subIndex) const { return status_[size_t(slot)][size_t(subIndex)]; }
    const FirmwareSlot& firmware(int index) const { return firmware_[size_t(index)]; }

    void setClock(Clock clock);

private:
    bool claim();
    // Writes one message; returns the bytes written.
    int send(const uint8_t* data, int length, unsigned timeoutMs);
    template <size_t N> bool sendAll(const std::array<uint8_t, N>& m, unsigned timeoutMs) {
        return send(m.data(), int(N), timeoutMs) == int(N);
    }
    bool sendAll(const std::vector<uint8_t>& m, unsigned timeoutMs) {
        return !m.empty() && send(m.data(), int(m.size()), timeoutMs) == int(m.size());
    }
    // Reads one reply into reply_; returns the bytes received, or -1 when the transfer failed
    // although bytes arrived (an over-long reply).
    int receive(unsigned timeoutMs);
    void printReadError(int received);
    bool awaitBlockAck(uint16_t block);
    void clearSlots();

    libusb_device_handle* handle_ = nullptr;
    std::array<DockSlot, SlotCount> slots_{};
    bool foundEmpty_ = false;
    std::array<std::array<uint8_t, SubIndexCount>, SlotCount> status_{};
    std::array<FirmwareSlot, FirmwareSlotCount> firmware_{};
    std::array<uint8_t, DockProtocol::ReplyBufferSize> reply_{};
    Clock clock_;
};
