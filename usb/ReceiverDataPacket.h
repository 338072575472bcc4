#pragma once
// The data packet a receiver answers a poll with: the newest sample of one node. The packet is
// self-describing (a flag word says which groups follow), so its length is only known after the
// flag word has been read; everything here decodes from the bytes actually received and nothing else.

#include "tvusbRecords.h"
#include "tvusb_global.h"

#include <cstddef>
#include <cstdint>

namespace ReceiverDataPacket {

constexpr uint8_t DataType = 1;  // byte 0 of a data packet
constexpr size_t HeaderSize = 9; // type, counter, address, flag word
constexpr size_t MaxSize = 112;  // every flag bit set
constexpr size_t FlagGroupCount = 16;

// Flag bits with a meaning of their own.
enum FlagBit : uint16_t {
    Quaternion = 1u << 0,
    RawSensors = 1u << 1, // skipped: the frame keeps no place for these values
    Group2 = 1u << 2,
    Group3 = 1u << 3,
    Group4 = 1u << 4,
    Group5 = 1u << 5,
    Group6 = 1u << 6,
    Position = 1u << 7,
    StrongMagneticField = 1u << 8,
    Calibrating = 1u << 9,
    MagCalibrationDoneA = 1u << 10,
    MagCalibrationDoneB = 1u << 11,
    FootPlanted = 1u << 12,
    Battery = 1u << 13,
    Version = 1u << 14,
};

enum class Status {
    Ok,
    Empty,     // nothing was received
    NotData,   // byte 0 is not a data packet
    Truncated, // fewer bytes arrived than the header or the flag word demands
};

// Payload bytes that one flag bit adds to the packet (0 for bits without data).
TVUSB_EXPORT size_t groupLength(unsigned bit);
// Whole packet length (header included) that a flag word implies.
TVUSB_EXPORT size_t packetLength(uint16_t flags);

// Decodes the `size` received bytes at `data` into `frame`. The frame is zero-filled first and
// stays zero-filled unless the result is Ok. Bytes after the packet's implied length are ignored
// (a receiver may pad its reply); `data` needs no alignment.
TVUSB_EXPORT Status decode(const uint8_t* data, size_t size, SensorFrame& frame);

TVUSB_EXPORT const char* statusText(Status status);

} // namespace ReceiverDataPacket
