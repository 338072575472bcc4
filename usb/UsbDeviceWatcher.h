#pragma once
// Tells its owner that the set of our USB devices changed: one deviceChanged notice per device
// that arrived or left. It listens to libusb's hot-plug events on a libusb context of its own;
// where the platform offers none, it compares the device list every half second instead.
// The notice is emitted in the watcher's thread; receivers in other threads get it queued.

#include "UsbLocation.h"
#include "tvusb_global.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <set>
#include <thread>
#include <tuple>

struct libusb_context;
struct libusb_device;

class TVUSB_EXPORT UsbDeviceWatcher : public QObject {
    Q_OBJECT
public:
    explicit UsbDeviceWatcher(QObject* parent = nullptr);
    ~UsbDeviceWatcher() override;

    bool start();
    void stop();
    bool isRunning() const { return thread_.joinable(); }
    // True while listening to hot-plug events, false while comparing device lists.
    bool usesHotplugEvents() const { return hotplug_; }

signals:
    void deviceChanged(QString text);

private:
    using DeviceKey = std::tuple<UsbLocation, int, int>; // where, address, product
    static int onHotplug(libusb_context* context, libusb_device* device, int event, void* self);
    std::set<DeviceKey> listDevices();
    void watchEvents();
    void pollList();

    libusb_context* context_ = nullptr;
    int callback_ = 0;
    bool hotplug_ = false;
    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
};
