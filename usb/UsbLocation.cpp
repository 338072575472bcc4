/*
 * Describes where a USB device sits. of() reads its bus and hub-port path from libusb, and text()
 * renders that as a Linux-style name, for example "1-2.4".
 */
#include "UsbLocation.h"

#include <QStringList>

#include <libusb.h>

UsbLocation UsbLocation::of(libusb_device* device) {
    UsbLocation where;
    where.bus = libusb_get_bus_number(device);
    uint8_t ports[8]; // USB allows seven tiers below the root hub
    const int depth = libusb_get_port_numbers(device, ports, int(sizeof ports));
    if (depth >= 0)
        where.ports.assign(ports, ports + depth);
    else
        where.ports = {0, libusb_get_device_address(device)};
    return where;
}

QString UsbLocation::text() const {
    // The fallback form prints as, for example, "1 address 5" rather than a port path.
    if (ports.size() == 2 && ports[0] == 0)
        return QStringLiteral("%1 address %2").arg(bus).arg(ports[1]);
    QStringList path;
    for (uint8_t p : ports)
        path << QString::number(p);
    return QString::number(bus) + QLatin1Char('-') +
           (path.isEmpty() ? QStringLiteral("0") : path.join(QLatin1Char('.')));
}
