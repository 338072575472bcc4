/*
 * Owns libusb for the library: it lists receivers and the dock, opens them, and runs one reader
 * task per receiver on a thread pool, whose frames come back through onWorkerData. Hot-plug
 * notices make it re-list the bus and reconcile that list with the open entries. A reader that
 * quits on its own is dropped through a queued call back to this object's thread. Notices are
 * ignored until initUSB has succeeded. Once stopUSB has run, initUSB, notices and reader ends all
 * return at once.
 */
#include "USBManager.h"

#include "ChargeManager.h"
#include "ReceiverProtocol.h"
#include "UsbDeviceWatcher.h"
#include "usbReadWorker.h"

#include <QDebug>
#include <QMutexLocker>

#include <libusb.h>

#include <algorithm>

namespace {

// Also false when the descriptor cannot be read, so such a device counts as neither a receiver nor
// a dock.
bool isDevice(libusb_device* device, uint16_t product) {
    libusb_device_descriptor descriptor;
    return libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS &&
           descriptor.idVendor == ReceiverProtocol::VendorId && descriptor.idProduct == product;
}

} // namespace

// The watcher starts at once, but slotDeviceChanged ignores its notices until initUSB has
// succeeded.
USBManager::USBManager(QObject* parent) : QObject(parent) {
    chargeManager_ = new ChargeManager;
    pool_ = new QThreadPool;
    watcher_ = new UsbDeviceWatcher;
    connect(watcher_, &UsbDeviceWatcher::deviceChanged, this, &USBManager::slotDeviceChanged);
    watcher_->start();
}

// Readers and handles are ended in stopUSB before the watcher is deleted. The pool drains before
// it is deleted. libusb_exit runs last, and only after a successful libusb_init.
USBManager::~USBManager() {
    stopUSB();
    delete watcher_;
    pool_->waitForDone();
    delete pool_;
    delete chargeManager_;
    if (initialised_)
        libusb_exit(nullptr);
}

void USBManager::initUSB() {
    // After stopUSB this returns at once, so a stopped manager never reopens devices. A failed
    // libusb_init leaves initialised_ false, so a later call tries again.
    if (initialised_ || stopped_)
        return;
    if (libusb_init(nullptr) != LIBUSB_SUCCESS) {
        qDebug() << "USB library could not be initialised";
        return;
    }
    initialised_ = true;

    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    bool dockListed = false;
    const int before = receivers_.size();
    for (ssize_t i = 0; i < count; ++i) {
        if (isDevice(list[i], ReceiverProtocol::ReceiverProductId))
            openReceiver(list[i]);
        else if (isDevice(list[i], ReceiverProtocol::DockProductId))
            dockListed = true;
    }
    // A negative count is an error and leaves no list to free.
    if (count >= 0)
        libusb_free_device_list(list, 1);

    // Readers start only after the whole list has been opened. The count is emitted only when a
    // receiver was added.
    if (receivers_.size() > before) {
        for (int i = before; i < receivers_.size(); ++i)
            startReader(receivers_[i]);
        emit deviceLinkStatusChanged(0, receivers_.size());
    }
    // Passing true lets a failed open still reach the dock manager as a null device.
    if (dockListed)
        openDock(true);
}

void USBManager::stopUSB() {
    if (stopped_)
        return;
    stopped_ = true;
    watcher_->stop();
    // Tell every reader first so they wind down together, then wait for each.
    for (ReceiverEntry& entry : receivers_)
        if (entry.reader)
            entry.reader->exitReadWorker();
    for (ReceiverEntry& entry : receivers_) {
        stopReader(entry);
        libusb_close(entry.handle);
    }
    receivers_.clear();
    closeDock();
}

bool USBManager::openReceiver(libusb_device* device) {
    // No two entries share a bus and port path, so opening the same place twice returns false
    // without opening it.
    const UsbLocation location = UsbLocation::of(device);
    for (const ReceiverEntry& entry : receivers_)
        if (entry.location == location)
            return false;
    libusb_device_handle* handle = nullptr;
    const int result = libusb_open(device, &handle);
    if (result != LIBUSB_SUCCESS || !handle) {
        reportOpenFailure(0, device, result);
        return false;
    }
    ReceiverEntry entry;
    entry.location = location;
    entry.device = device; // kept alive by the open handle
    entry.handle = handle;
    receivers_.append(entry);
    return true;
}

// The pool's limit grows to one above its active threads when needed. For example, with a limit of
// 4 and 4 threads active it becomes 5, so no reader waits in the queue.
void USBManager::startReader(ReceiverEntry& entry) {
    auto* reader = new usbReadWorker(this, entry.handle);
    // Ids only grow, so a queued end notice from an earlier reader cannot match a later entry.
    const quint64 id = nextReaderId_++;
    entry.reader = reader;
    entry.readerId = id;
    connect(
        reader, &usbReadWorker::resultReady, this, [this, id] { onReaderEnded(id); }, Qt::QueuedConnection);
    // Every receiver gets a thread of its own, however many there are.
    pool_->setMaxThreadCount(std::max(pool_->maxThreadCount(), pool_->activeThreadCount() + 1));
    std::shared_ptr<usbReadWorker::Life> life = reader->life();
    // The task, not the reader, belongs to the pool: the reader is deleted in this thread once
    // its loop has returned, never in the pool thread while events for it may still be queued.
    pool_->start([reader, life] {
        reader->run();
        life->finish();
    });
}

void USBManager::stopReader(ReceiverEntry& entry) {
    if (!entry.reader)
        return;
    entry.reader->exitReadWorker();
    entry.reader->life()->wait(); // at most one poll cycle
    // The reader is deleted only after its loop has finished, so no pool thread still uses it.
    delete entry.reader;
    entry.reader = nullptr;
}

void USBManager::onWorkerData(usbReadWorker* worker, const SensorFrame& frame) {
    // The flag means the lock and the list are touched once per reader, not once per frame.
    if (!worker->listedWithData.load(std::memory_order_acquire)) {
        QMutexLocker lock(&mutex_);
        if (!workersWithData_.contains(worker))
            workersWithData_.append(worker);
        worker->listedWithData.store(true, std::memory_order_release);
    }
    emit newDataReaded(frame);
}

void USBManager::onWorkerEnded(usbReadWorker* worker) {
    QMutexLocker lock(&mutex_);
    // Taken off the list under the lock, so findWorker can no longer return this reader.
    workersWithData_.removeAll(worker);
}

usbReadWorker* USBManager::findWorker(uint package) {
    // Returns the first match in the order readers first delivered data, so a package heard by two
    // receivers goes to the earlier one.
    for (usbReadWorker* worker : workersWithData_)
        if (worker->packagesSeen().contains(package))
            return worker;
    return nullptr;
}

void USBManager::onReaderEnded(quint64 readerId) {
    // stopUSB stops and deletes the readers itself, so an end notice queued before that is
    // ignored.
    if (stopped_)
        return;
    for (int i = 0; i < receivers_.size(); ++i) {
        ReceiverEntry& entry = receivers_[i];
        if (entry.readerId != readerId || !entry.reader)
            continue;
        // A reader that ended on its own lost its receiver: count the receiver as gone, so the
        // hot-plug notice of its return opens it again.
        qDebug() << "receiver at" << entry.location.text() << "stopped answering";
        stopReader(entry);
        libusb_close(entry.handle);
        receivers_.removeAt(i);
        emit deviceLinkStatusChanged(0, receivers_.size());
        return;
    }
}

// Only the first dock listed is tried: if its open is refused, the search ends there rather than
// trying a second dock.
void USBManager::openDock(bool reportFailure) {
    // The first dock listed, as libusb_open_device_with_vid_pid finds it, but opened here so
    // that a refusal tells why.
    libusb_device_handle* handle = nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    for (ssize_t i = 0; i < count; ++i) {
        if (!isDevice(list[i], ReceiverProtocol::DockProductId))
            continue;
        const int result = libusb_open(list[i], &handle);
        if (result != LIBUSB_SUCCESS) {
            handle = nullptr;
            reportOpenFailure(1, list[i], result);
        }
        break;
    }
    if (count >= 0)
        libusb_free_device_list(list, 1);
    // When reportFailure is false, as on a hot-plug notice, a failed open leaves the dock manager
    // as it was.
    if (!handle) {
        if (reportFailure)
            chargeManager_->setDevice(nullptr);
        return;
    }
    dockHandle_ = handle;
    emit deviceLinkStatusChanged(1, 1);
    dockOpen_ = true;
    chargeManager_->setDevice(handle);
}

void USBManager::reportOpenFailure(int which, libusb_device* device, int error) {
    // Only access refusals are logged and signalled; any other open error returns quietly.
    if (error != LIBUSB_ERROR_ACCESS)
        return;
    qWarning().noquote() << QStringLiteral(
                                "No permission to open the %1 at %2: the udev rule %3 gives it to the "
                                "users at the seat (scripts/run.sh installs it when run as root)")
                                .arg(which == 0 ? QStringLiteral("receiver")
                                                : QStringLiteral("charging dock"),
                                     UsbLocation::of(device).text(), QLatin1String(AccessRuleName));
    emit deviceAccessDenied(which, QLatin1String(AccessRuleName));
}

void USBManager::closeDock() {
    if (!dockOpen_)
        return;
    // The dock manager lets go of the handle before it is closed.
    chargeManager_->setDevice(nullptr);
    libusb_close(dockHandle_);
    dockHandle_ = nullptr;
    dockOpen_ = false;
}

void USBManager::slotDeviceChanged(QString) {
    if (!initialised_ || stopped_)
        return;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &list);
    // A failed listing leaves every entry as it was until the next notice.
    if (count < 0)
        return;

    // Dock.
    bool dockListed = false;
    for (ssize_t i = 0; i < count; ++i)
        dockListed = dockListed || isDevice(list[i], ReceiverProtocol::DockProductId);
    // (1, 0) is emitted here on removal, while openDock emits (1, 1) only when its open succeeds.
    if (dockOpen_ && !dockListed) {
        closeDock();
        emit deviceLinkStatusChanged(1, 0);
    } else if (!dockOpen_ && dockListed) {
        openDock(false);
    }

    // Receivers: at most one removal per notice; additions only when nothing was removed.
    QList<libusb_device*> current;
    for (ssize_t i = 0; i < count; ++i)
        if (isDevice(list[i], ReceiverProtocol::ReceiverProductId))
            current.append(list[i]);
    bool removed = false;
    for (int i = 0; i < receivers_.size(); ++i) {
        // Entries are matched by libusb_device pointer, not by location.
        if (current.contains(receivers_[i].device))
            continue;
        stopReader(receivers_[i]);
        libusb_close(receivers_[i].handle);
        receivers_.removeAt(i);
        removed = true;
        // If two receivers are unplugged at once, the second is removed on a later notice. Any new
        // receivers also wait until no removal is left.
        break;
    }
    if (!removed) {
        for (libusb_device* device : current) {
            const bool known = std::any_of(receivers_.begin(), receivers_.end(),
                                           [device](const ReceiverEntry& e) { return e.device == device; });
            // openReceiver also skips a device whose location is already open, and reports access
            // refusals itself.
            if (known || !openReceiver(device))
                continue;
            startReader(receivers_.last());
            qDebug() << "add one device ......: " << static_cast<void*>(device);
        }
    }
    libusb_free_device_list(list, 1);
    // Emitted on every handled notice, even when the count did not change.
    emit deviceLinkStatusChanged(0, receivers_.size());
}
