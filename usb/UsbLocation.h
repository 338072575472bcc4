#pragma once
// Where a USB device sits: its bus and the hub ports from the root hub down to it. Receivers behind
// two hubs can share their last port number, so only the whole path tells them apart.

#include <QString>

#include <cstdint>
#include <tuple>
#include <vector>

struct libusb_device;

struct UsbLocation {
    uint8_t bus = 0;
    // When the platform cannot give the path, {0, device address}: no hub numbers a port 0, so this
    // never equals a real path, and the address is unique on its bus while the device is plugged in.
    std::vector<uint8_t> ports;

    static UsbLocation of(libusb_device* device);
    // As Linux names devices: "1-2.4" is port 4 of the hub on port 2 of bus 1's root hub.
    QString text() const;

    bool operator==(const UsbLocation& other) const { return bus == other.bus && ports == other.ports; }
    bool operator!=(const UsbLocation& other) const { return !(*this == other); }
    bool operator<(const UsbLocation& other) const {
        return std::tie(bus, ports) < std::tie(other.bus, other.ports);
    }
};
