#pragma once
// The device library's central object: finds the receivers and the charging dock, keeps both
// current through hot-plug notices, and runs one reader per receiver on its thread pool.

#include "UsbLocation.h"
#include "tvusbRecords.h"
#include "tvusb_global.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>

struct libusb_device;
struct libusb_device_handle;
class ChargeManager;
class UsbDeviceWatcher;
class usbReadWorker;

class TVUSB_EXPORT USBManager : public QObject {
    Q_OBJECT
public:
    // The udev rule that gives the users at the seat the receivers and the dock.
    static constexpr const char* AccessRuleName = "60-brindlewave.rules";

    explicit USBManager(QObject* parent = nullptr);
    ~USBManager() override;

    // Initialises the USB library, opens every receiver and the dock, and starts the readers.
    // Runs once; later calls do nothing.
    void initUSB();
    // Ends every reader and waits for it, closes every handle and stops the hot-plug watcher.
    // No frame is delivered once this returns. Call it before deleting what receives the frames.
    void stopUSB();

    int receiverCount() const { return receivers_.size(); }
    bool dockOpen() const { return dockOpen_; }
    libusb_device_handle* dockHandle() const { return dockHandle_; }
    // The dock's traffic: queries, firmware upload.
    ChargeManager* chargeManager() const { return chargeManager_; }

    // Guards the readers with data and their packages. Lock order: this before a reader's command lock.
    QMutex& mutex() { return mutex_; }
    // The first reader with data whose frames included `package`; call with mutex() held.
    usbReadWorker* findWorker(uint package);

    // Called by a reader in its own thread for every decoded frame.
    void onWorkerData(usbReadWorker* worker, const SensorFrame& frame);
    // Called by a reader in its own thread when its loop has ended.
    void onWorkerEnded(usbReadWorker* worker);

signals:
    void newDataReaded(SensorFrame dataFrame);
    void deviceLinkStatusChanged(int which, int count);
    // A receiver (0) or the dock (1) is plugged in but this user may not open it; `rule` names
    // the udev rule that would allow it. Also written to the log.
    void deviceAccessDenied(int which, QString rule);

public slots:
    void slotDeviceChanged(QString text);

private:
    struct ReceiverEntry {
        UsbLocation location; // bus and full port path
        libusb_device* device = nullptr;
        libusb_device_handle* handle = nullptr;
        usbReadWorker* reader = nullptr;
        quint64 readerId = 0;
    };

    bool openReceiver(libusb_device* device);
    void startReader(ReceiverEntry& entry);
    void stopReader(ReceiverEntry& entry);
    void onReaderEnded(quint64 readerId);
    // Opens the dock and hands the handle (null when opening failed) to the dock manager.
    void openDock(bool reportFailure);
    void reportOpenFailure(int which, libusb_device* device, int error);
    void closeDock();

    ChargeManager* chargeManager_ = nullptr;
    UsbDeviceWatcher* watcher_ = nullptr;
    QThreadPool* pool_ = nullptr;
    QList<ReceiverEntry> receivers_;
    libusb_device_handle* dockHandle_ = nullptr;
    bool dockOpen_ = false;
    bool initialised_ = false;
    bool stopped_ = false;
    quint64 nextReaderId_ = 1;
    QMutex mutex_;
    QList<usbReadWorker*> workersWithData_;
};
