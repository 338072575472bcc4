/*
 * Watches for this program's USB devices, those with ReceiverProtocol::VendorId, arriving and
 * leaving, and reports each change as a deviceChanged text. start() opens a libusb context of its
 * own. It then picks one of two bodies for a single background thread: watchEvents() pumps libusb
 * hot-plug events into onHotplug(), and pollList() diffs successive listDevices() snapshots.
 * stop() sets the shared atomic stopRequested_ flag, wakes and joins that thread, and only then
 * releases the context, so no thread ever touches a freed context.
 */
#include "UsbDeviceWatcher.h"

#include "ReceiverProtocol.h"

#include <QDebug>

#include <libusb.h>

#include <chrono>

UsbDeviceWatcher::UsbDeviceWatcher(QObject* parent) : QObject(parent) {}

UsbDeviceWatcher::~UsbDeviceWatcher() {
    stop();
}

bool UsbDeviceWatcher::start() {
    // A running thread means start() already succeeded, so a second call changes nothing and
    // reports success.
    if (thread_.joinable())
        return true;
    // On failure context_ is reset so that stop() sees nothing to release.
    if (libusb_init(&context_) != LIBUSB_SUCCESS) {
        context_ = nullptr;
        qDebug() << "hot-plug watcher: USB library could not be initialised";
        return false;
    }
    stopRequested_ = false;
    // Falls back to polling when the platform lacks hot-plug support or registration fails; only
    // the vendor is filtered, any product or class matches.
    hotplug_ = libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) &&
               libusb_hotplug_register_callback(
                   context_, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                   LIBUSB_HOTPLUG_NO_FLAGS, ReceiverProtocol::VendorId, LIBUSB_HOTPLUG_MATCH_ANY,
                   LIBUSB_HOTPLUG_MATCH_ANY,
                   [](libusb_context* c, libusb_device* d, libusb_hotplug_event e, void* self) {
                       // The lambda captures nothing, so it converts to the plain function pointer
                       // libusb expects, and `self` carries the watcher back.
                       return onHotplug(c, d, int(e), self);
                   },
                   this, &callback_) == LIBUSB_SUCCESS;
    // hotplug_ is set before the thread starts, so stop() knows which kind of thread it must wake.
    if (hotplug_)
        thread_ = std::thread([this] { watchEvents(); });
    else
        thread_ = std::thread([this] { pollList(); });
    return true;
}

void UsbDeviceWatcher::stop() {
    // Nothing to do when start() never succeeded or stop() already ran, which also makes the
    // destructor's call harmless.
    if (!context_)
        return;
    stopRequested_ = true;
    // Wakes libusb_handle_events_timeout_completed at once instead of letting it run out its 250
    // ms timeout.
    if (hotplug_)
        libusb_interrupt_event_handler(context_);
    // Joined before deregistering and libusb_exit, because the thread may still be inside libusb
    // with this context.
    if (thread_.joinable())
        thread_.join();
    if (hotplug_)
        libusb_hotplug_deregister_callback(context_, callback_);
    libusb_exit(context_);
    context_ = nullptr;
    hotplug_ = false;
}

// Runs in the watcher thread, from libusb's event handling.
int UsbDeviceWatcher::onHotplug(libusb_context*, libusb_device* device, int event, void* self) {
    // A zeroed descriptor prints as 0000:0000 when the descriptor is not filled in.
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(device, &descriptor);
    const QString text = QStringLiteral("%1 %2:%3 at %4")
                             .arg(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? "arrived" : "left")
                             .arg(descriptor.idVendor, 4, 16, QLatin1Char('0'))
                             .arg(descriptor.idProduct, 4, 16, QLatin1Char('0'))
                             .arg(UsbLocation::of(device).text());
    emit static_cast<UsbDeviceWatcher*>(self)->deviceChanged(text);
    return 0; // stay registered
}

// Runs in the watcher thread.
void UsbDeviceWatcher::watchEvents() {
    while (!stopRequested_) {
        // The 250 ms timeout bounds how long the loop can go without seeing stopRequested_.
        timeval tv{0, 250000};
        int completed = 0;
        libusb_handle_events_timeout_completed(context_, &tv, &completed);
    }
}

// Each key pairs location, bus address and product, so a device re-enumerated at the same port
// under a new address counts as one leaving and one arriving.
std::set<UsbDeviceWatcher::DeviceKey> UsbDeviceWatcher::listDevices() {
    std::set<DeviceKey> keys;
    libusb_device** list = nullptr;
    // A negative count is a libusb error: the loop is skipped and an empty set comes back.
    const ssize_t count = libusb_get_device_list(context_, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor;
        if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS ||
            descriptor.idVendor != ReceiverProtocol::VendorId)
            continue;
        keys.emplace(UsbLocation::of(list[i]), libusb_get_device_address(list[i]), descriptor.idProduct);
    }
    // The list exists only on success, and the 1 also drops libusb's reference to every device in
    // it.
    if (count >= 0)
        libusb_free_device_list(list, 1);
    return keys;
}

// Runs in the watcher thread when the platform has no hot-plug events.
void UsbDeviceWatcher::pollList() {
    // The first snapshot is the baseline, so devices already plugged in at start produce no
    // notice.
    std::set<DeviceKey> known = listDevices();
    while (!stopRequested_) {
        // Ten 50 ms sleeps give the half-second period while letting stop() be noticed within
        // about 50 ms.
        for (int i = 0; i < 10 && !stopRequested_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (stopRequested_)
            break;
        const std::set<DeviceKey> now = listDevices();
        // Keys present before but absent now left, and keys present now but absent before arrived;
        // the polling text carries only the location, not vendor and product.
        for (const DeviceKey& k : known)
            if (!now.count(k))
                emit deviceChanged(QStringLiteral("left ") + std::get<0>(k).text());
        for (const DeviceKey& k : now)
            if (!known.count(k))
                emit deviceChanged(QStringLiteral("arrived ") + std::get<0>(k).text());
        known = now;
    }
}
